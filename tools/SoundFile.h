#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// A sound file as it really is, through libsndfile: WAV (including 64-bit float and RF64),
// AIFF, FLAC and whatever else the library reads; written as WAV, AIFF or FLAC.
class SoundFile
{
public:
    // How samples are stored: integers of 8 to 32 bits, or 32- or 64-bit floats.
    struct SampleFormat
    {
        int bits = 24;
        bool floating = false;

        bool operator==(const SampleFormat& other) const { return bits == other.bits && floating == other.floating; }
        juce::String describe() const; // "24-bit", "32-bit float"
        // "16", "24", "32", "32f", "64f"
        static std::optional<SampleFormat> parse(const juce::String& text);
    };

    ~SoundFile();

    // Null with `problem` set when the file cannot be read; the problem names what the file is.
    static std::unique_ptr<SoundFile> openForReading(const juce::File& file, juce::String& problem);
    // The container follows the extension (.wav, .aif/.aiff, .flac); a WAV too long for 32-bit
    // sizes is written as RF64.
    static std::unique_ptr<SoundFile> createForWriting(const juce::File& file, double sampleRate, int channels,
                                                       SampleFormat format, juce::int64 expectedLength,
                                                       juce::String& problem);
    static bool isWritableExtension(const juce::File& file);
    // True for a file this program wrote (its files name it as their software).
    static bool isEarlierRender(const juce::File& file);

    double sampleRate() const { return rate; }
    int numChannels() const { return channels; }
    juce::int64 lengthInSamples() const { return frames; }
    // The input's own format; compressed encodings, which have none, report 24-bit.
    SampleFormat sampleFormat() const { return format; }
    juce::String formatName() const { return name; } // "WAV (Microsoft), 64 bit float"

    // True when a header promises more sample data than the file holds: the file was cut short.
    bool promisesMoreThanItHolds() const { return truncated; }
    // The samples per channel the header promises.
    juce::int64 promisedLength() const { return promised; }
    // True when the header holds a placeholder for the length, as a file written to a pipe has:
    // it is read to its end.
    bool isStreamed() const { return streamed; }

    // Reads the next `count` frames into channels 0.. of `into`; returns how many were there.
    int read(juce::AudioBuffer<float>& into, int count);
    // Writes channels 0..numChannels()-1. Integer files take values already on their grid:
    // they are scaled exactly, not rounded again.
    bool write(const juce::AudioBuffer<float>& from, int start, int count);
    bool close();
    // Why the last write or close failed ("No space left on device").
    juce::String writeProblem() const { return failure; }
    // Where to write a file that replaces `target` when it is complete: beside it, with a short
    // name and the same extension.
    static juce::File temporaryFor(const juce::File& target);

private:
    SoundFile(sf_private_tag* openFile, double sampleRate, int numChannels, SampleFormat sampleFormat, juce::String formatName)
        : handle(openFile), rate(sampleRate), channels(numChannels), format(sampleFormat), name(std::move(formatName))
    {
    }

    sf_private_tag* handle = nullptr;
    double rate = 0.0;
    int channels = 0;
    juce::int64 frames = 0, promised = 0;
    SampleFormat format;
    juce::String name;
    bool truncated = false, streamed = false;
    juce::String failure;
    juce::File path;
    bool needsFormatExtensionSize = false;
    std::vector<float> interleaved;
    std::vector<int> codes;
};
