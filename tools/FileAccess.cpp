/*
 * Finds out whether a file can be read or a folder written to by trying it with the system's own
 * calls. An empty string means yes; a failure's errno goes through reasonWithFix, which adds
 * advice to the system's reason. No descriptor stays open.
 */
#include "FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FileAccess
{
// The same number can call for different advice: ENOENT on writing means the folder is missing, on
// reading a wrong path.
juce::String reasonWithFix(int errorNumber, bool writing)
{
    const juce::String reason = std::strerror(errorNumber);
    switch (errorNumber)
    {
        case EACCES:
        case EPERM:
            return reason + (writing ? ": you may not write in that folder; choose another folder, or ask for write permission on it"
                                     : ": you may not read it; check its permissions (ls -l) or copy it somewhere you may read");
        case EROFS:
            return reason + ": choose a folder on a disk that can be written to";
        case ENOSPC:
        case EDQUOT:
            return reason + ": make room on the disk or choose another";
        case ENOENT:
        case ENOTDIR:
            return reason + (writing ? ": the folder is not there; create it first or choose another" : ": check the path");
        case ENAMETOOLONG:
            return reason + ": choose a shorter name";
        default:
            return reason;
    }
}

juce::String whyUnreadable(const juce::File& file)
{
    const int descriptor = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return reasonWithFix(errno, false);
    ::close(descriptor);
    return {};
}

juce::String whyUnwritable(const juce::File& target)
{
    const auto probe = target.getParentDirectory().getChildFile(
        ".orvane-probe-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    // O_EXCL makes the call fail if the name is taken, so the unlink below can only remove a file
    // made here.
    const int descriptor = ::open(probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return reasonWithFix(errno, true);
    ::close(descriptor);
    ::unlink(probe.getFullPathName().toRawUTF8());
    return {};
}
} // namespace FileAccess
