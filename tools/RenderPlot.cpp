/*
 * Measures what a render did to its input and draws the result as a PNG. Input and output samples
 * queue up per channel; once both hold a whole frame, their windowed spectra are added to running
 * sums and the front of the queues is dropped, so the sums rather than the audio carry the
 * measurement. bands() turns the sums into sixth-octave levels and a gain curve, and draw() plots
 * them. Add the samples first, then draw, then encode the image. encode() also embeds a tag by
 * which isEarlierPlot() later recognises the file.
 */
#include "RenderPlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// These limits set both the band centres and the ends of the frequency axis; the labelled
// frequencies in draw() are a separate list.
constexpr double lowest = 20.0, highest = 20000.0;
// Written by encode() and searched for by isEarlierPlot(): if the text changes, plots saved before
// are no longer recognised.
constexpr const char* softwareTag = "Orvane Tessel render";

const juce::Colour backdrop { 0xFF13161F }, grid { 0xFF262B38 }, gridText { 0xFF8A90A0 }, inputColour { 0xFF7A8296 },
    outputColour { 0xFFE2B44A }, curveColour { 0xFF53E6FF };

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. The subtraction gives a
// mask of all ones when the low bit is set and zero otherwise, so the polynomial is applied just
// for set bits. Zero bytes give 0.
juce::uint32 crc32(const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

// The power and cross sums have size / 2 + 1 bins, from DC to half the sample rate. The scratch
// buffers are twice the frame because JUCE's real transform works in place and needs that room for
// its complex result.
RenderPlot::RenderPlot(double rate, int numChannels)
    : sampleRate(rate), channels(numChannels), window(size_t(size)), input(size_t(numChannels)), output(size_t(numChannels)),
      inputPower(size_t(size / 2 + 1)), outputPower(size_t(size / 2 + 1)), cross(size_t(size / 2 + 1)),
      scratchIn(size_t(2 * size)), scratchOut(size_t(2 * size))
{
    // A Hann window: 0 at the first sample and 1 at size / 2. Dividing by size, not size - 1,
    // makes it periodic over the frame.
    for (int i = 0; i < size; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / size));
}

// The buffer must hold at least as many channels as the constructor was given. Nothing is analysed
// here; addOutput() does that, so add a stretch of input before the output that completes its
// frame.
void RenderPlot::addInput(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (int ch = 0; ch < channels; ++ch)
        input[size_t(ch)].insert(input[size_t(ch)].end(), buffer.getReadPointer(ch, start), buffer.getReadPointer(ch, start) + count);
    inputEnd += count;
}

// The output must already be free of latency: sample n here is compared with sample n of the
// input. One call can complete several frames, hence the loop.
void RenderPlot::addOutput(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (int ch = 0; ch < channels; ++ch)
        output[size_t(ch)].insert(output[size_t(ch)].end(), buffer.getReadPointer(ch, start), buffer.getReadPointer(ch, start) + count);
    outputEnd += count;
    // The input runs ahead by the latency, so a frame is whole once the output has reached its end.
    while (std::min(inputEnd, outputEnd) - first >= size)
        analyseFrame();
}

// Adds one frame of both signals to the sums, with the channels pooled, and moves on by hop
// samples.
void RenderPlot::analyseFrame()
{
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& x = input[size_t(ch)];
        auto& y = output[size_t(ch)];
        // The last transform left its spectrum in these buffers, and a short frame relies on the
        // zeros as padding.
        std::fill(scratchIn.begin(), scratchIn.end(), 0.0f);
        std::fill(scratchOut.begin(), scratchOut.end(), 0.0f);
        // The input queue is usually the longer one, so the frame takes just the samples that both
        // sides have.
        const size_t available = std::min({ x.size(), y.size(), size_t(size) });
        for (size_t i = 0; i < available; ++i)
        {
            scratchIn[i] = x[i] * window[i];
            scratchOut[i] = y[i] * window[i];
        }
        fft.performRealOnlyForwardTransform(scratchIn.data(), true);
        fft.performRealOnlyForwardTransform(scratchOut.data(), true);
        for (size_t k = 0; k <= size_t(size / 2); ++k)
        {
            // Bin k lies at 2k (real) and 2k + 1 (imaginary). The cross sum keeps its phase, so
            // output unrelated to the input tends to average out, while a time offset between the
            // two would make terms cancel and lower the curve.
            const std::complex<double> X(scratchIn[2 * k], scratchIn[2 * k + 1]), Y(scratchOut[2 * k], scratchOut[2 * k + 1]);
            inputPower[k] += std::norm(X);
            outputPower[k] += std::norm(Y);
            cross[k] += std::conj(X) * Y;
        }
        // The short frame that bands() may ask for can hold fewer than hop samples; without the
        // limit the erase would run past the end.
        const size_t used = std::min(x.size(), size_t(hop));
        x.erase(x.begin(), x.begin() + std::ptrdiff_t(used));
        y.erase(y.begin(), y.begin() + std::ptrdiff_t(std::min(y.size(), size_t(hop))));
    }
    first += hop;
    ++frames;
}

// Call this once all samples are in, since it may analyse a padded frame and so change the sums. A
// curveDb of NaN means there is no usable reading; draw() leaves a gap there.
std::vector<RenderPlot::Band> RenderPlot::bands()
{
    // A render shorter than a frame is measured from the one frame it fills, padded with silence.
    if (frames == 0 && std::min(inputEnd, outputEnd) > first)
        analyseFrame();

    // Mean square in a band: twice its bins' power (one side of the spectrum) over the size times
    // the window's power (Parseval), per frame and channel; as a level against a full-scale sine
    // (mean square 1/2).
    double windowSquares = 0.0;
    for (const float w : window)
        windowSquares += double(w) * w;
    // A full-scale sine in all channels comes out as 1, or 0 dB; in one of two channels it reads 3
    // dB lower. The lower limit of 1 on frames avoids a division by zero when nothing was
    // measured.
    const double scale = 2.0 / (double(size) * windowSquares * std::max(1, frames) * channels) / 0.5;

    // The cap keeps bands clear of half the sample rate: at 44100 Hz it is 19845 Hz, at 48000 Hz
    // the full 20000 Hz.
    const double top = std::min(highest, 0.45 * sampleRate), binHz = sampleRate / size;
    std::vector<Band> result;
    double loudestInput = 0.0;
    std::vector<double> inputSums;
    for (double centre = lowest; centre <= top * 1.0001; centre *= std::pow(2.0, 1.0 / 6.0))
    {
        // The edges lie a twelfth of an octave to either side, so neighbouring bands meet. With 10
        // Hz bins, the band at 640 Hz spans about 604 to 678 Hz and takes bins 61 to 67. With 12
        // Hz bins, the band at 20 Hz gets 2 and 1, holds no bin, and falls back to bin 2.
        int from = int(std::ceil(centre * std::pow(2.0, -1.0 / 12.0) / binHz));
        int to = int(std::floor(centre * std::pow(2.0, 1.0 / 12.0) / binHz));
        if (to < from) // narrower than a bin: the nearest one
            from = to = int(std::lround(centre / binHz));
        double in = 0.0, out = 0.0;
        std::complex<double> xy;
        // Starts at bin 1 so that DC does not count as level in the lowest bands.
        for (int k = std::max(1, from); k <= std::min(to, size / 2); ++k)
        {
            in += inputPower[size_t(k)];
            out += outputPower[size_t(k)];
            xy += cross[size_t(k)];
        }
        loudestInput = std::max(loudestInput, in);
        inputSums.push_back(in);
        auto level = [&](double power) { return power > 0.0 ? 10.0 * std::log10(power * scale) : -300.0; };
        // If the output is g times the input, the cross sum is g times the input power, so the
        // ratio gives g: 0.5 reads as about -6 dB. The tiny minimum keeps a silent output from
        // taking the logarithm of zero.
        result.push_back({ centre, in > 0.0 ? 20.0 * std::log10(std::max(std::abs(xy), 1e-300) / in) : std::nan(""),
                           level(in), level(out) });
    }
    // Where the input is 100 dB below its loudest band (or silent) the ratio is noise.
    for (size_t b = 0; b < result.size(); ++b)
        if (!(inputSums[b] > loudestInput * 1e-10))
            result[b].curveDb = std::nan("");
    return result;
}

// Logarithmic: 20 Hz falls on the left edge, 20 kHz on the right, and about 632 Hz halfway. The
// frequency must be above zero.
float RenderPlot::frequencyToX(double hz)
{
    return left + float(std::log(hz / lowest) / std::log(highest / lowest)) * (right - left);
}

// 0 dB lies halfway down. Values beyond the range are not clamped; the clip region in draw() cuts
// them off.
float RenderPlot::curveDbToY(double dB)
{
    return top + float((curveRangeDb - dB) / (2.0 * curveRangeDb)) * (bottom - top);
}

// 0 dBFS is the top edge and levelFloorDb, which must be negative, the bottom.
float RenderPlot::levelDbToY(double dBFS)
{
    return top + float(-dBFS / -levelFloorDb) * (bottom - top);
}

juce::Image RenderPlot::draw(const juce::String& title)
{
    const auto measured = bands();
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(backdrop);
    g.setFont(juce::Font(13.0f));

    // The grid: octaves of frequency, 6 dB of gain (left), 20 dB of level (right).
    for (const double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const float x = frequencyToX(hz);
        g.setColour(grid);
        g.drawVerticalLine(int(x), top, bottom);
        g.setColour(gridText);
        g.drawText(hz >= 1000.0 ? juce::String(int(hz / 1000.0)) + "k" : juce::String(int(hz)), int(x) - 30, int(bottom) + 6, 60, 16,
                   juce::Justification::centred);
    }
    // Counting up from the lower end in steps of 6 meets the highlighted 0 dB line just when the
    // range is a multiple of 6.
    for (int dB = -int(curveRangeDb); dB <= int(curveRangeDb); dB += 6)
    {
        const float y = curveDbToY(dB);
        g.setColour(dB == 0 ? grid.brighter(0.4f) : grid);
        g.drawHorizontalLine(int(y), left, right);
        g.setColour(curveColour.withAlpha(0.8f));
        g.drawText((dB > 0 ? "+" : "") + juce::String(dB), 0, int(y) - 8, int(left) - 8, 16, juce::Justification::centredRight);
    }
    g.setColour(gridText);
    // The level scale gets labels but no lines; the horizontal lines belong to the curve's scale.
    for (int dB = 0; dB >= int(levelFloorDb); dB -= 20)
        g.drawText(juce::String(dB), int(right) + 6, int(levelDbToY(dB)) - 8, width - int(right) - 8, 16,
                   juce::Justification::centredLeft);
    g.drawText("Hz", int(right) - 40, int(bottom) + 22, 40, 16, juce::Justification::centredRight);
    g.drawText("curve dB", 0, int(top) - 24, int(left) + 20, 16, juce::Justification::centredLeft);
    g.drawText("dBFS", int(right) - 20, int(top) - 24, width - int(right) + 14, 16, juce::Justification::centredRight);

    // The two spectra as lines, the input's under a light fill; then the curve over them.
    g.saveState();
    // Keeps lines that leave the axes from running over the labels; restoreState() lifts this
    // before the frame and title are drawn.
    g.reduceClipRegion(juce::Rectangle<float>(left, top, right - left, bottom - top).toNearestInt());
    // Builds a path through the bands. An open line breaks at a value that is not finite and
    // starts anew after it; with closeDown the path bridges the gap, so that it stays one shape to
    // fill.
    auto trace = [&](auto valueOf, auto toY, bool closeDown)
    {
        juce::Path path;
        bool drawing = false;
        for (const auto& band : measured)
        {
            const double value = valueOf(band);
            if (!std::isfinite(value))
            {
                drawing = false;
                continue;
            }
            const juce::Point<float> point(frequencyToX(band.frequency), toY(value));
            if (drawing)
                path.lineTo(point);
            else if (!closeDown || path.isEmpty())
                path.startNewSubPath(point);
            else
                path.lineTo(point);
            drawing = true;
        }
        // Drops from the last point to the bottom edge and runs back under the first band, which
        // closes the area below the line.
        if (closeDown && !path.isEmpty())
        {
            path.lineTo(path.getCurrentPosition().withY(bottom));
            path.lineTo(frequencyToX(measured.front().frequency), bottom);
            path.closeSubPath();
        }
        return path;
    };
    auto inputLevel = [](const Band& b) { return std::max(b.inputDb, -200.0); };
    auto outputLevel = [](const Band& b) { return std::max(b.outputDb, -200.0); };
    g.setColour(inputColour.withAlpha(0.18f));
    g.fillPath(trace(inputLevel, levelDbToY, true));
    g.setColour(inputColour);
    g.strokePath(trace(inputLevel, levelDbToY, false), juce::PathStrokeType(2.0f));
    g.setColour(outputColour);
    g.strokePath(trace(outputLevel, levelDbToY, false), juce::PathStrokeType(2.0f));
    g.setColour(curveColour);
    g.strokePath(trace([](const Band& b) { return b.curveDb; }, curveDbToY, false), juce::PathStrokeType(3.0f));
    g.restoreState();

    g.setColour(grid.brighter(0.4f));
    g.drawRect(juce::Rectangle<float>(left, top, right - left, bottom - top), 1.0f);

    // Title and legend.
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(title, int(left), 8, int(right - left), 20, juce::Justification::centredLeft);
    g.setFont(juce::Font(13.0f));
    int x = int(left);
    for (const auto& [colour, text] : { std::pair { curveColour, juce::String("curve that played (output / input, measured)") },
                                        std::pair { inputColour, juce::String("input spectrum") },
                                        std::pair { outputColour, juce::String("output spectrum") } })
    {
        g.setColour(colour);
        g.fillRect(x, 38, 18, 3);
        g.setColour(gridText);
        // Must be measured in the font set above, or entries could overlap. A text 100 wide gets
        // 108, and the next entry starts 24 + 108 + 24 = 156 further right.
        const int textWidth = juce::Font(13.0f).getStringWidth(text) + 8;
        g.drawText(text, x + 24, 31, textWidth, 16, juce::Justification::centredLeft);
        x += 24 + textWidth + 24;
    }
    return image;
}

juce::MemoryBlock RenderPlot::encode(const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    auto data = png.getMemoryBlock();

    // A tEXt chunk ("Software", then ours) after the 33 bytes of signature and header.
    juce::MemoryOutputStream chunk;
    const juce::String keyword("Software");
    chunk.write("tEXt", 4);
    // The extra byte is the string's terminating zero, which tEXt requires between keyword and
    // text. The text itself is written without one.
    chunk.write(keyword.toRawUTF8(), keyword.getNumBytesAsUTF8() + 1);
    chunk.write(softwareTag, std::strlen(softwareTag));
    const auto body = chunk.getMemoryBlock();
    juce::MemoryOutputStream marked;
    marked.write(data.getData(), 33);
    // The length leaves out the four bytes of the chunk type, while the CRC below covers them:
    // here the body is 4 + 9 + 20 = 33 bytes and the length 29.
    marked.writeIntBigEndian(int(body.getSize() - 4));
    marked.write(body.getData(), body.getSize());
    marked.writeIntBigEndian(int(crc32(static_cast<const juce::uint8*>(body.getData()), body.getSize())));
    marked.write(static_cast<const char*>(data.getData()) + 33, data.getSize() - 33);
    return marked.getMemoryBlock();
}

// The tag from encode() ends at byte 70, well within the 128 read. A file that cannot be opened
// leaves the block empty and gives false, as does a PNG without the tag.
bool RenderPlot::isEarlierPlot(const juce::File& file)
{
    juce::MemoryBlock head;
    if (auto stream = file.createInputStream())
        stream->readIntoMemoryBlock(head, 128);
    const auto* bytes = static_cast<const char*>(head.getData());
    // Built from a range, because the bytes contain zeros that would end a C string early.
    const std::string text(bytes, bytes + head.getSize());
    return text.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && text.find(std::string("tEXtSoftware") + '\0' + softwareTag) != std::string::npos;
}
