#include "SoundFile.h"
#include "FileAccess.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
// What the files this program writes name as their software (libsndfile adds its own after it).
constexpr const char* softwareName = "Orvane Tessel render";

juce::String formatInfoName(int format)
{
    SF_FORMAT_INFO info {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || info.name == nullptr)
        return {};
    return info.name;
}

SoundFile::SampleFormat sampleFormatOf(int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return { 8, false };
        case SF_FORMAT_PCM_16: return { 16, false };
        case SF_FORMAT_PCM_32: return { 32, false };
        case SF_FORMAT_FLOAT: return { 32, true };
        case SF_FORMAT_DOUBLE: return { 64, true };
        default: return { 24, false }; // 24-bit PCM, and compressed encodings, which have no depth of their own
    }
}

int containerFor(const juce::File& file)
{
    if (file.hasFileExtension(".wav"))
        return SF_FORMAT_WAV;
    if (file.hasFileExtension(".aif;.aiff"))
        return SF_FORMAT_AIFF;
    if (file.hasFileExtension(".flac"))
        return SF_FORMAT_FLAC;
    return 0;
}

int subtypeFor(int container, SoundFile::SampleFormat format)
{
    if (format.floating)
        return format.bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    switch (format.bits)
    {
        case 8: return container == SF_FORMAT_AIFF || container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        default: return SF_FORMAT_PCM_32;
    }
}

// What a file libsndfile cannot open really is, from its first bytes, so the refusal names it.
juce::String describeUnreadable(const juce::File& file)
{
    juce::MemoryBlock head;
    if (auto stream = file.createInputStream())
        stream->readIntoMemoryBlock(head, 12);
    const auto* raw = static_cast<const juce::uint8*>(head.getData());
    auto at = [&](size_t offset, const char* tag)
    { return head.getSize() >= offset + std::strlen(tag) && std::memcmp(raw + offset, tag, std::strlen(tag)) == 0; };

    // The smallest header that can describe any audio: a shorter file was cut short.
    const bool shortOfAHeader = file.getSize() < 44;
    const auto tooShort = [&](const char* kind)
    {
        return juce::String(kind) + " too short to hold its header (" + juce::String(file.getSize())
               + " bytes): it is damaged or was cut short";
    };
    if ((at(0, "RIFF") || at(0, "RF64")) && at(8, "WAVE"))
        return shortOfAHeader ? tooShort("a WAV file") : juce::String("a WAV file in an encoding that cannot be read, or a damaged one");
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return shortOfAHeader ? tooShort("an AIFF file") : juce::String("an AIFF file in an encoding that cannot be read, or a damaged one");
    if (at(0, "fLaC"))
        return "a damaged FLAC file";
    if (at(0, "OggS"))
        return "an Ogg file in an encoding that cannot be read";
    if (at(4, "ftyp"))
        return "an MP4/AAC file, which cannot be read: convert it to WAV, AIFF or FLAC";
    if (at(0, "ID3") || (head.getSize() >= 2 && raw[0] == 0xFF && (raw[1] & 0xE0) == 0xE0))
        return "an MP3 file that cannot be read";
    return "not a WAV, AIFF or FLAC file";
}

// A temporary file beside `target` with a short name (so that a target whose name is near the
// longest allowed still has one) and the target's extension (which sets the format written).
juce::File shortTemporarySibling(const juce::File& target)
{
    return target.getSiblingFile(".orvane-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64())
                                 + target.getFileExtension());
}

// libsndfile writes a float WAV's format chunk without the extension size that every non-PCM
// format chunk carries (18 bytes, not 16), and readers such as sox call the header incomplete.
// The file is copied once with the two bytes added; no other chunk needs to move.
bool addFormatExtensionSize(const juce::File& wav)
{
    juce::TemporaryFile fixed(wav, shortTemporarySibling(wav));
    {
        auto in = wav.createInputStream();
        juce::FileOutputStream out(fixed.getFile());
        if (in == nullptr || out.failedToOpen())
            return false;
        char header[36];
        if (in->read(header, 36) != 36 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 12, "fmt ", 4) != 0
            || juce::ByteOrder::littleEndianInt(header + 16) != 16)
            return true; // not the form this mends
        const auto riffSize = juce::ByteOrder::littleEndianInt(header + 4) + 2;
        out.write(header, 4);
        out.writeInt(int(riffSize));
        out.write(header + 8, 8);
        out.writeInt(18);
        out.write(header + 20, 16);
        out.writeShort(0); // no extension
        if (out.writeFromInputStream(*in, -1) < 0 || !out.getStatus().wasOk())
            return false;
        out.flush();
        if (!out.getStatus().wasOk())
            return false;
    }
    return fixed.overwriteTargetFileWithTemporary();
}

// libsndfile reads a file whose data chunk promises more than the file holds up to its real end
// and says so only in its log ("data : 1440000 (should be 99920)"): the bytes the header promises,
// or -1 when the file holds what it promises.
juce::int64 promisedDataBytes(SNDFILE* handle)
{
    std::vector<char> log(65536, '\0');
    sf_command(handle, SFC_GET_LOG_INFO, log.data(), int(log.size()) - 1);
    for (auto line : juce::StringArray::fromLines(juce::String::fromUTF8(log.data())))
    {
        line = line.trim();
        if ((line.startsWith("data :") || line.startsWith("SSND :")) && line.contains("(should be"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    }
    return -1;
}

// Why writing failed, as the system says it ("No space left on device"), else as libsndfile does.
juce::String writeFailure(SNDFILE* handle, int errorNumber)
{
    if (errorNumber != 0)
        return std::strerror(errorNumber);
    return sf_strerror(handle);
}
} // namespace

juce::String SoundFile::SampleFormat::describe() const
{
    return juce::String(bits) + (floating ? "-bit float" : "-bit");
}

std::optional<SoundFile::SampleFormat> SoundFile::SampleFormat::parse(const juce::String& text)
{
    for (const SampleFormat format : { SampleFormat { 8, false }, SampleFormat { 16, false }, SampleFormat { 24, false },
                                       SampleFormat { 32, false }, SampleFormat { 32, true }, SampleFormat { 64, true } })
        if (text == juce::String(format.bits) + (format.floating ? "f" : ""))
            return format;
    return std::nullopt;
}

SoundFile::~SoundFile()
{
    close();
}

std::unique_ptr<SoundFile> SoundFile::openForReading(const juce::File& file, juce::String& problem)
{
    SF_INFO info {};
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
    {
        problem = describeUnreadable(file);
        return nullptr;
    }
    std::unique_ptr<SoundFile> sound(new SoundFile(handle, double(info.samplerate), info.channels,
                                                   sampleFormatOf(info.format & SF_FORMAT_SUBMASK),
                                                   formatInfoName(info.format & SF_FORMAT_TYPEMASK) + ", "
                                                       + formatInfoName(info.format & SF_FORMAT_SUBMASK)));
    sound->frames = juce::int64(info.frames);
    const auto promised = promisedDataBytes(handle);
    // A file written to a pipe cannot go back to fill in its sizes: it leaves a placeholder (all ones,
    // or nearly: 2 GiB or more), and the data runs to the end of the file.
    sound->streamed = promised >= 0x7fff0000;
    sound->truncated = promised >= 0 && !sound->streamed;
    const int bytesPerFrame = info.channels * std::max(1, sound->format.bits / 8);
    sound->promised = promised >= 0 ? promised / bytesPerFrame : sound->frames;
    return sound;
}

bool SoundFile::isWritableExtension(const juce::File& file)
{
    return containerFor(file) != 0;
}

bool SoundFile::isEarlierRender(const juce::File& file)
{
    SF_INFO info {};
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return false;
    const char* software = sf_get_string(handle, SF_STR_SOFTWARE);
    // libsndfile adds its own name and version after ours.
    const bool ours = software != nullptr && std::strncmp(software, softwareName, std::strlen(softwareName)) == 0;
    sf_close(handle);
    return ours;
}

std::unique_ptr<SoundFile> SoundFile::createForWriting(const juce::File& file, double sampleRate, int numChannels,
                                                       SampleFormat format, juce::int64 expectedLength,
                                                       juce::String& problem)
{
    int container = containerFor(file);
    // A WAV's sizes are 32-bit: past 4 GB it becomes RF64. (libsndfile's own switch-over at close
    // would write a plain WAV with a format header that other readers find incomplete.)
    const double bytes = double(expectedLength) * numChannels * format.bits / 8.0;
    if (container == SF_FORMAT_WAV && bytes > 4.0e9)
        container = SF_FORMAT_RF64;

    SF_INFO info {};
    info.samplerate = int(std::lround(sampleRate));
    info.channels = numChannels;
    info.format = container | subtypeFor(container, format);
    if (container == 0 || !sf_format_check(&info))
    {
        const auto containerName = formatInfoName(container);
        problem = (container == 0 ? juce::String("this file type") : containerName) + " cannot hold " + format.describe() + " samples";
        return nullptr;
    }
    errno = 0;
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
    {
        problem = errno != 0 ? FileAccess::reasonWithFix(errno, true) : juce::String(sf_strerror(nullptr));
        return nullptr;
    }

    sf_set_string(handle, SF_STR_SOFTWARE, softwareName); // so a later render may replace it
    std::unique_ptr<SoundFile> sound(new SoundFile(handle, sampleRate, numChannels, format, formatInfoName(container)));
    sound->path = file;
    sound->needsFormatExtensionSize = container == SF_FORMAT_WAV && format.floating;
    return sound;
}

int SoundFile::read(juce::AudioBuffer<float>& into, int count)
{
    interleaved.resize(size_t(count) * size_t(channels));
    const int got = int(sf_readf_float(handle, interleaved.data(), count));
    for (int ch = 0; ch < std::min(channels, into.getNumChannels()); ++ch)
    {
        float* destination = into.getWritePointer(ch);
        for (int i = 0; i < got; ++i)
            destination[i] = interleaved[size_t(i) * size_t(channels) + size_t(ch)];
    }
    return got;
}

bool SoundFile::write(const juce::AudioBuffer<float>& from, int start, int count)
{
    const size_t n = size_t(count) * size_t(channels);
    if (format.floating)
    {
        interleaved.resize(n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                interleaved[size_t(i) * size_t(channels) + size_t(ch)] = from.getSample(ch, start + i);
        errno = 0;
        if (sf_writef_float(handle, interleaved.data(), count) == count)
            return true;
        failure = writeFailure(handle, errno);
        return false;
    }
    // Integers go to libsndfile left-justified in 32 bits, which it shifts down to the file's depth.
    codes.resize(n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < count; ++i)
        {
            const double scaled = std::round(double(from.getSample(ch, start + i)) * 2147483648.0);
            codes[size_t(i) * size_t(channels) + size_t(ch)] = int(juce::jlimit(-2147483648.0, 2147483647.0, scaled));
        }
    errno = 0;
    if (sf_writef_int(handle, codes.data(), count) == count)
        return true;
    failure = writeFailure(handle, errno);
    return false;
}

juce::File SoundFile::temporaryFor(const juce::File& target)
{
    return shortTemporarySibling(target);
}

bool SoundFile::close()
{
    if (handle == nullptr)
        return true;
    errno = 0;
    const bool ok = sf_close(handle) == 0;
    if (!ok)
        failure = writeFailure(nullptr, errno);
    handle = nullptr;
    return ok && (!needsFormatExtensionSize || addFormatExtensionSize(path));
}
