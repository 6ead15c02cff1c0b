/*
 * Allocates what one processing path needs and decides whether an existing set can play another
 * path. The constructor derives its sizes from the shape: band-stage buffers count samples at the
 * oversampled rate, while the bypass line and the Linear Phase filter count host samples.
 * Afterwards nothing is resized, so the pointers handed out stay valid as long as the object
 * lives. `serves` compares just what those sizes and contents depend on, which lets many path
 * changes keep the same memory.
 */
#include "engine/PathResources.h"
#include "dsp/DynamicBand.h"
#include "engine/PhaseStage.h"

namespace
{
bool looksAhead(const SignalPath& path, int band)
{
    return path.lookaheadMs[size_t(band)] > 0.0f;
}

int lookaheadBands(const SignalPath& path)
{
    int count = 0;
    for (int b = 0; b < EngineSettings::numBands; ++b)
        count += looksAhead(path, b) ? 1 : 0;
    return count;
}
} // namespace

int PathResources::longestDelay(const Shape& shape)
{
    const auto& path = shape.path;
    if (path.mode == ProcessingMode::linearPhase)
        return PhaseStage::latencyFor(path.resolution, shape.rate);
    // Look-ahead bands run one after another, so their delays add up. Each counts with the longest
    // look-ahead, not the one set: if that were 480 samples, two bands would take 960, plus the
    // oversampler's latency and a margin of 16.
    return Oversampler::latencyOf(path.oversampling) + lookaheadBands(path) * DynamicBand::longestLookahead(shape.rate) + 16;
}

PathResources::PathResources(const Shape& shape, const EngineSettings& settings) : made(shape)
{
    const int f = factor();
    // A piece grows with the oversampling factor: 512 host samples at setting 2 (4x) need 2048
    // here.
    const int piece = made.maxPiece * f;
    for (auto& buffer : workBuffers)
        buffer.setSize(2, piece);
    if (made.path.oversampling > 0)
    {
        const juce::dsp::ProcessSpec hostSpec { made.rate, juce::uint32(made.maxPiece), 2 };
        mainOversampler = std::make_unique<Oversampler>(made.path.oversampling);
        mainOversampler->prepare(hostSpec);
        if (made.sideChain)
        {
            sideOversampler = std::make_unique<Oversampler>(made.path.oversampling);
            sideOversampler->prepare(hostSpec);
        }
        // A path with solo but no oversampling can also have `deltaReference` set; it gets no
        // oversampler here, as there is no round trip to match.
        if (made.path.deltaReference)
        {
            heardOversampler = std::make_unique<Oversampler>(made.path.oversampling);
            heardOversampler->prepare(hostSpec);
        }
    }

    // A look-ahead line holds the longest look-ahead at the stage's rate; a mid or side band's other
    // component waits as long in its companion.
    lineLength = 1 + DynamicBand::longestLookahead(made.rate * f);
    int stageDelay = 0;
    for (int b = 0; b < numBands; ++b)
        if (looksAhead(made.path, b))
        {
            lines[size_t(b)].setSize(2, lineLength);
            lines[size_t(b)].clear();
            // Bands without look-ahead keep null pointers and an empty companion, which is how
            // `delayLines` and `companionLine` recognise them.
            linePointers[size_t(b)] = { lines[size_t(b)].getWritePointer(0), lines[size_t(b)].getWritePointer(1) };
            companions[size_t(b)].assign(size_t(lineLength), 0.0f);
            stageDelay += lineLength;
        }

    if (made.path.solo)
    {
        soloBuffers = std::make_unique<Solo>();
        for (auto& buffer : soloBuffers->scratch)
            buffer.setSize(2, piece);
        // Channels 0 and 1 are for the input, 2 and 3 for the side chain. The extra piece lets a
        // whole piece be written before the audition reads back across the full stage delay
        // without meeting overwritten samples.
        soloBuffers->history.setSize(4, stageDelay + piece);
        soloBuffers->history.clear();
    }

    // This line runs at the host rate, so no factor applies; it has room for the longest delay and
    // a whole piece on top.
    bypass.setSize(2, longestDelay(made) + made.maxPiece + 1);
    bypass.clear();

    if (made.path.mode == ProcessingMode::linearPhase)
    {
        LinearPhaseEngine::Lists lists;
        PhaseStage::makeLists(settings, lists);
        phase = std::make_unique<LinearPhaseEngine>();
        phase->prepare({ made.rate, juce::uint32(made.maxPiece), 2 }, made.path.resolution, lists, made.offline);
    }
}

bool PathResources::serves(const Shape& wanted) const noexcept
{
    const auto &a = made.path, &b = wanted.path;
    if (made.rate != wanted.rate || made.maxPiece != wanted.maxPiece || made.sideChain != wanted.sideChain
        || a.oversampling != b.oversampling || a.solo != b.solo || a.deltaReference != b.deltaReference)
        return false;
    // Only whether a band looks ahead counts, not for how long: going from 2 ms to 5 ms keeps the
    // resources, going from 0 to 5 ms does not. Routings and the choice of soloed bands take no
    // memory of their own and are not compared.
    for (int band = 0; band < numBands; ++band)
        if (looksAhead(a, band) != looksAhead(b, band))
            return false;
    // Zero Latency and Natural Phase can share resources, since neither has a phase filter.
    // Resolution and offline rendering matter only when there is one.
    const bool linear = b.mode == ProcessingMode::linearPhase;
    return linear == (phase != nullptr)
           && (!linear || (phase->resolution() == b.resolution && made.offline == wanted.offline));
}

float* const* PathResources::delayLines(int band) noexcept
{
    return linePointers[size_t(band)][0] != nullptr ? linePointers[size_t(band)].data() : nullptr;
}

float* PathResources::companionLine(int band) noexcept
{
    return companions[size_t(band)].empty() ? nullptr : companions[size_t(band)].data();
}
