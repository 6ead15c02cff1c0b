#pragma once

#include <juce_core/juce_core.h>

// What the system says when the renderer may not read a file or write beside one, in words a user
// can act on: the system's reason and the fix. Asked before any work, so a render that could not
// be written is refused at once rather than after it has run.
namespace FileAccess
{
// Empty when the file can be opened for reading.
juce::String whyUnreadable(const juce::File& file);

// Empty when a new file can be made in the folder `target` goes in (tried, then removed: the
// permission bits alone do not tell, on a read-only file system or for the superuser).
juce::String whyUnwritable(const juce::File& target);

// The system's reason for `errorNumber` with what to do about it.
juce::String reasonWithFix(int errorNumber, bool writing);
} // namespace FileAccess
