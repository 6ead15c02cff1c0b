/*
 * Draws an equaliser's curves, analyzer and handles, and turns mouse, wheel and keyboard input
 * into parameter changes. A timer drives it: each tick gathers the values the picture depends on,
 * compares them with those last shown, and recomputes the response and repaints when something
 * differs. Input handlers write to the parameters and never to the curve, which follows at the
 * next tick. Painting and hit testing share the same conversions between pixels, frequency and
 * gain, so what is drawn is what can be clicked. Paths, scratch vectors and cached images are
 * members that are reused from frame to frame.
 */
#include "editor/EQDisplay.h"
#include "dsp/BandFilter.h"
#include "dsp/PassFilter.h"
#include "dsp/SpectralProcessor.h"
#include "editor/PolylinePath.h"
#include "controls/Palette.h"

using namespace Palette;

namespace
{
// The frequency axis spans these two limits, three decades, so each decade takes a third of the
// width.
const float logLow = std::log10(20.0f);
const float logHigh = std::log10(20000.0f);
const juce::Colour hpColour { 0xFF3DDC84 };
const juce::Colour lpColour { 0xFFFFAA00 };
constexpr double pi = juce::MathConstants<double>::pi;
} // namespace

// Sizes the buffers that telemetry fills, collects a pointer to each parameter's value for
// `refresh`, and starts the timer last, when everything it touches is ready.
EQDisplay::EQDisplay(Session& sessionToEdit, const EngineTelemetry& telemetryToShow)
    : session(sessionToEdit), telemetry(telemetryToShow), parameters(sessionToEdit.parameterValues())
{
    // An opaque component promises to cover all of its pixels, since JUCE then skips what lies
    // behind it. The background image keeps that promise.
    setOpaque(true);
    spectrum.resize(AnalyzerCapture::numBins);
    spectrumScratch.resize(AnalyzerCapture::numBins);
    cutCurveScratch.resize(SpectralProcessor::curveBins);
    for (auto& shown : spectralCurves)
        shown.resize(SpectralProcessor::curveBins, 0.0f);
    // The curves have at most a point a column, twice that for an overlay's area: room made once.
    for (auto* path : { &analyzerLine, &analyzerArea, &responseCurve, &responseArea })
        path->preallocateSpace(8192);
    for (auto& path : overlayPaths)
        path.preallocateSpace(16384);
    // Each parameter of the processor must be a RangedAudioParameter registered in this tree: the
    // cast is unchecked, and `refresh` loads through these pointers without a null test.
    auto& tree = session.parameterTree();
    for (auto* parameter : tree.processor.getParameters())
        allValues.push_back(tree.getRawParameterValue(
            static_cast<juce::RangedAudioParameter*>(parameter)->getParameterID()));
    // Room for one full tick: the parameters, ten display values, two values for each of eight
    // bands, and the heard response in Linear Phase. The 26 fixed values fit in the 64, so
    // `refresh` appends without reallocating.
    look.reserve(allValues.size() + 64 + LinearPhaseEngine::responsePoints);
    startTimer(33);
    setWantsKeyboardFocus(true);
}

EQDisplay::~EQDisplay()
{
    // No callback may arrive while the members it uses are being destroyed.
    stopTimer();
}

// Inverse of `frequencyToX`. With a width of 900, each 300 pixels is a decade: x = 0 gives 20 Hz,
// 300 gives 200 Hz and 900 gives 20 kHz. The result is not clamped, so a position outside the
// component gives a frequency outside the axis. Needs a width above zero.
float EQDisplay::xToFrequency(float x) const
{
    return std::pow(10.0f, logLow + (logHigh - logLow) * x / float(getWidth()));
}

float EQDisplay::frequencyToX(float f) const
{
    return (std::log10(f) - logLow) / (logHigh - logLow) * float(getWidth());
}

// Maps +dbRange to the top, 0 dB to the middle and -dbRange to the bottom of the plot, which ends
// 14 pixels above the component's lower edge to leave a strip for the frequency labels. With a
// height of 414 and a range of 12, +6 dB lands at (1 - 18/24) * 400 = 100. Values beyond the range
// fall outside the plot, so callers that need a limit clamp the result.
float EQDisplay::gainToY(float g) const
{
    const float L = float(getHeight() - 14);
    return (1.0f - (dbRange + g) / (2.0f * dbRange)) * L;
}

// Inverse of `gainToY`, with the same 14-pixel strip: both must change together, or a dragged
// handle would drift away from the pointer. Not clamped; `mouseDrag` limits the result.
float EQDisplay::yToGain(float y) const
{
    const float L = float(getHeight() - 14);
    return (1.0f - y / L) * 2.0f * dbRange - dbRange;
}

// Null when the tree has no parameter of that ID, so callers check before they dereference.
juce::RangedAudioParameter* EQDisplay::parameter(const juce::String& id) const
{
    return session.parameterTree().getParameter(id);
}

// A single complete change, for edits without a drag (double click, arrow keys). An unknown ID
// does nothing.
void EQDisplay::write(const juce::String& id, float value)
{
    if (auto* param = parameter(id))
        ParameterGesture::setOnce(*param, value);
}

// Keeps a handle's centre 14 pixels inside the left and right edges, so one at 20 Hz can still be
// seen and grabbed. The inner maximum keeps the upper limit from falling below the lower one when
// the component is narrower than 28 pixels.
float EQDisplay::onScreen(float x) const
{
    return juce::jlimit(14.0f, std::max(14.0f, float(getWidth()) - 14.0f), x);
}

// Type 3 has no gain to drag, so its handle stays on the 0 dB line. Painting, hit testing and the
// start of a drag all take the height from here.
float EQDisplay::handleY(int band) const
{
    return int(parameters.bands[size_t(band)].type->load()) == 3 ? gainToY(0.0f) : gainToY(parameters.bands[size_t(band)].gain->load());
}

EQDisplay::Section EQDisplay::designSection(int type, double freq, double gainDb, double q, double sr, BandShape shape)
{
    // The bands' own design rule (clamps, formulas or fits, gain floor); unknown types are flat.
    if (type < 0 || type > 3)
        return {};
    const auto c = BandFilter::design(type, freq, float(gainDb), q, sr, shape);
    return { c.b0, c.b1, c.b2, c.a1, c.a2 };
}

// |H|^2 of a biquad at angular frequency w, with c1 = cos(w) and c2 = cos(2w). Expanding the
// squared magnitude of b0 + b1 z^-1 + b2 z^-2 on the unit circle leaves cosines alone, so a
// column's two cosines serve all sections and no complex arithmetic is needed. a0 is taken as 1.
double EQDisplay::magnitudeSquared(const Section& s, double c1, double c2)
{
    const double numerator = s.b0 * s.b0 + s.b1 * s.b1 + s.b2 * s.b2 + 2 * c1 * (s.b0 * s.b1 + s.b1 * s.b2)
                             + 2 * c2 * s.b0 * s.b2;
    // The floor applied to this below keeps a pole on the unit circle from dividing by zero.
    const double denominator = 1 + s.a1 * s.a1 + s.a2 * s.a2 + 2 * c1 * (s.a1 + s.a1 * s.a2) + 2 * c2 * s.a2;
    return numerator / std::max(denominator, 1e-30);
}

// Fills `response` with one level in dB per pixel column, from the parameters' current values.
// Powers are multiplied over the sections and turned into dB once per column.
void EQDisplay::computeResponse()
{
    const int n = getWidth();
    if (n <= 0)
        return;
    response.resize(size_t(n), 0.0f);
    const double sr = telemetry.sampleRate();

    // The sections for this frame, designed once, then evaluated per column. In Linear Phase the
    // curve is drawn as the filter in use plays it (a short filter smears narrow and low bands),
    // from the response the engine's design thread publishes, HP and LP included.
    const bool heard = parameters.mode() == ProcessingMode::linearPhase
                       && telemetry.readHeardResponse(heardResponse.data());
    const BandShape shape = parameters.shape();
    // Room for eight bands, one high-pass and one low-pass. The limit of 8 in the loop below
    // guards this array, so raising it means enlarging the array too.
    Section sections[10];
    int count = 0;
    // With a heard response in hand no section is designed: `count` stays 0, the product below
    // stays 1, and the published curve alone sets the level. Adding sections to it would count the
    // filters twice.
    for (int j = 0; j < numBands && j < 8 && !heard; ++j)
    {
        if (parameters.bands[size_t(j)].enabled->load() < 0.5f)
            continue;
        const int t = int(parameters.bands[size_t(j)].type->load());
        const double q = parameters.bands[size_t(j)].q->load();
        // For type 3 the stored q, 0.1 to 10, is stretched to the range 10 to 40: 0.1 gives 10, 10
        // gives 40, and 1 gives 0.9 / 9.9 * 30 + 10 = 12.7. Other types use it as it is.
        sections[count++] = designSection(t, parameters.bands[size_t(j)].freq->load(), parameters.bands[size_t(j)].gain->load(),
                                          t == 3 ? (q - 0.1) / 9.9 * 30 + 10 : q, sr, shape);
    }
    for (const bool highPass : { true, false })
    {
        if (heard || (highPass ? parameters.hpEnabled : parameters.lpEnabled)->load() <= 0.5f)
            continue;
        const double fc = (highPass ? parameters.hpFreq : parameters.lpFreq)->load();
        const int slope = int((highPass ? parameters.hpSlope : parameters.lpSlope)->load());
        Section s;
        // Three designs: the analog shape takes its section from PassFilter, otherwise a slope
        // other than 0 is a second-order section and slope 0 a first-order one.
        if (shape == BandShape::analog)
        {
            const auto c = PassFilter::design(highPass, slope, fc, sr, shape);
            s = { c.b0, c.b1, c.b2, c.a1, c.a2 };
        }
        else if (slope != 0)
        {
            // A second-order bilinear section. The cutoff stays just below half the sample rate,
            // where sin(w0) and with it the bandwidth term would vanish. Dividing by 1.414, which
            // is 2Q, gives Q = 0.707, the Butterworth response without a peak at the cutoff.
            const double w0 = 2 * pi * juce::jlimit(20.0, 0.499 * sr, fc) / sr, c = std::cos(w0);
            const double alpha = std::sin(w0) / 1.414, a0 = 1 + alpha;
            s.b0 = s.b2 = (highPass ? (1 + c) : (1 - c)) / 2 / a0;
            s.b1 = (highPass ? -(1 + c) : (1 - c)) / a0;
            s.a1 = -2 * c / a0;
            s.a2 = (1 - alpha) / a0;
        }
        else
        {
            // The first-order bilinear section, 6 dB per octave, with the tangent prewarping the
            // cutoff so that the -3 dB point falls on fc.
            const double K = std::tan(pi * fc / sr);
            s.b0 = highPass ? 1 / (K + 1) : K / (K + 1);
            s.b1 = highPass ? -s.b0 : s.b0;
            s.a1 = (K - 1) / (K + 1);
        }
        sections[count++] = s;
    }

    for (int i = 0; i < n; ++i)
    {
        // Angle per sample of this column's frequency. Every section is evaluated at the same w,
        // so both cosines are worked out once, outside the section loop.
        const double w = 2 * pi * double(xToFrequency(float(i))) / sr;
        const double c1 = std::cos(w), c2 = std::cos(2 * w);
        double P = 1;
        for (int k = 0; k < count; ++k)
            P *= magnitudeSquared(sections[k], c1, c2);
        if (heard)
        {
            // The published response is spaced logarithmically from 10 Hz (point 0) to 30 kHz
            // (last point), a factor of 3000. 20 Hz, for instance, lies at ln 2 / ln 3000 = 0.087
            // of the way. The maximum keeps the logarithm from going negative.
            const double point = std::log(std::max(10.0, double(xToFrequency(float(i)))) / 10.0) / std::log(3000.0)
                                 * (LinearPhaseEngine::responsePoints - 1);
            // Stops one short of the last point because k + 1 is read as well.
            const int k = juce::jlimit(0, LinearPhaseEngine::responsePoints - 2, int(point));
            const double t = juce::jlimit(0.0, 1.0, point - k);
            const double gainDb = (1.0 - t) * heardResponse[size_t(k)] + t * heardResponse[size_t(k + 1)];
            // The interpolated value is in dB and `P` is a power, hence the division by 10 and not
            // 20.
            P *= std::pow(10.0, gainDb / 10.0);
        }
        // The floor inside the logarithm covers a power of zero, as at the exact null of a filter,
        // and the limits keep the drawn curve finite.
        response[size_t(i)] = juce::jlimit(-60.0f, 24.0f, float(10 * std::log10(std::max(P, 1e-30))));
    }
}

// Runs about thirty times a second on the message thread. A wheel has no release event, so this is
// also where a wheel gesture is closed.
void EQDisplay::timerCallback()
{
    // Wheel ticks within 400 ms of each other are one change.
    if (wheelGesture.isOpen() && juce::Time::getMillisecondCounterHiRes() - lastWheelTime > 400.0)
        wheelGesture.end();
    changedLastFrame = refresh();
    if (changedLastFrame)
        repaint();
}

// Returns true when the next paint would differ from the last. The values behind the picture are
// written in a fixed order into `look` and compared as a whole with `shownLook`, so automation, a
// preset or another editor's change is noticed without listeners.
bool EQDisplay::refresh()
{
    bool changed = false;
    int frame = 0;
    // The trace is updated only after a successful read, and `spectrum` is replaced only when the
    // trace reports a change. Without either, the last spectrum stays on screen.
    if (telemetry.readSpectrum(spectrumScratch.data(), frame)
        && analyzerTrace.update(spectrumScratch.data(), frame, AnalyzerCapture::frameNumberModulus))
    {
        spectrum.assign(analyzerTrace.spectrum().begin(), analyzerTrace.spectrum().end());
        changed = true;
    }

    look.clear(); // keeps its capacity: nothing is allocated per tick
    for (const auto* value : allValues)
        look.push_back(value->load(std::memory_order_relaxed));
    // State that is not a parameter but shows in the picture. Anything new that painting depends
    // on belongs here, or must call `repaint` itself as `setComparison` does; otherwise its change
    // stays invisible until something else moves.
    for (const float v : { dbRange, float(numBands), float(selectedBand), float(dragBand), float(hpActive),
                           float(lpActive), float(getWidth()), float(getHeight()), float(telemetry.sampleRate()), analyzerRangeDb })
        look.push_back(v);
    for (int i = 0; i < 8; ++i)
    {
        look.push_back(telemetry.gainChangeDb(i));
        // A spectral band's cuts are shown smoothed: they follow a deeper cut quickly and let go
        // slowly, one step a frame.
        bool hasPeaks = false;
        float sum = 0.0f;
        // While a band is not spectral its shown curve is held at zero, so switching spectral on
        // starts from no cut and not from the cuts of an earlier time.
        auto& shown = spectralCurves[size_t(i)];
        if (parameters.bands[size_t(i)].spectral->load() > 0.5f)
        {
            telemetry.readCutCurve(i, cutCurveScratch.data(), hasPeaks);
            for (size_t k = 0; k < shown.size(); ++k)
            {
                // A deeper cut closes half of the distance per tick, a shallower one 8 percent.
                // From 0 towards -8 dB the curve shows -4, then -6; released towards 0 from there,
                // it shows -5.52 next.
                const float target = cutCurveScratch[k], current = shown[k];
                shown[k] = current + (target - current) * (target < current ? 0.5f : 0.08f);
                sum += shown[k];
            }
        }
        else
            std::fill(shown.begin(), shown.end(), 0.0f);
        spectralPeaksFound[size_t(i)] = hasPeaks;
        // The whole curve enters the comparison as its sum. The large offset makes the appearance
        // or loss of peaks count as a difference too, since the threshold hint depends on it.
        look.push_back(sum + (hasPeaks ? 1.0e6f : 0.0f));
    }
    std::array<float, LinearPhaseEngine::responsePoints> heard {};
    // The design thread publishes a new response some time after a parameter has changed, so the
    // response itself is compared as well. Leaving Linear Phase shortens `look`, which also counts
    // as a difference.
    if (parameters.mode() == ProcessingMode::linearPhase && telemetry.readHeardResponse(heard.data()))
        look.insert(look.end(), heard.begin(), heard.end());

    if (look != shownLook)
    {
        // Copied and not swapped, so both vectors keep their own storage for the next tick.
        shownLook.assign(look.begin(), look.end());
        computeResponse();
        changed = true;
    }
    return changed;
}

// `response` holds one entry per column, so it is rebuilt for the new width at once, without
// waiting for a tick.
void EQDisplay::resized()
{
    response.resize(size_t(std::max(0, getWidth())), 0.0f);
    computeResponse();
}

// Layers from back to front: cached background and grid, analyzer, comparison, response, overlays,
// then handles, markers and the readout, which stay on top so they can be read and grabbed.
void EQDisplay::paint(juce::Graphics& g)
{
    // The background and the grid change only with the size, the scale and the dB range: drawn
    // once into an image at the screen's own resolution, then copied pixel for pixel.
    const int w = getWidth(), h = getHeight();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!backgroundLayer.isValid() || backgroundScale != scale || backgroundRange != dbRange
        || backgroundLayer.getBounds() != juce::Rectangle<int>(juce::roundToInt(float(w) * scale), juce::roundToInt(float(h) * scale)))
    {
        backgroundLayer = juce::Image(juce::Image::RGB, std::max(1, juce::roundToInt(float(w) * scale)),
                                 std::max(1, juce::roundToInt(float(h) * scale)), false);
        juce::Graphics layer(backgroundLayer);
        layer.addTransform(juce::AffineTransform::scale(scale));
        paintBackground(layer);
        paintGrid(layer);
        backgroundScale = scale;
        backgroundRange = dbRange;
    }
    // The image holds physical pixels while the context works in logical ones, so the inverse
    // scale brings it back to the component's size.
    g.drawImageTransformed(backgroundLayer, juce::AffineTransform::scale(1.0f / scale));

    paintAnalyzer(g);
    paintComparison(g);
    paintResponse(g);
    // Dynamic and spectral bands act in Zero Latency only: elsewhere they play their curve, and
    // nothing on the display suggests more.
    if (parameters.mode() == ProcessingMode::zeroLatency)
    {
        paintDynamicOverlays(g);
        paintSpectralOverlays(g);
    }
    paintHandles(g);
    paintFilterMarkers(g);
    paintReadout(g);
}

void EQDisplay::paintBackground(juce::Graphics& g)
{
    // The vertical gradient from background (alpha 0x66) at the top to backgroundDeep at the
    // bottom, over backgroundDeep, drawn as one opaque colour per row: the same pixels as a
    // gradient fill at a fraction of its cost.
    const int w = getWidth(), h = getHeight();
    const auto top = withAlpha(Palette::background, 0x66);
    for (int y = 0; y < h; ++y)
    {
        g.setColour(backgroundDeep.overlaidWith(top.interpolatedWith(backgroundDeep, float(y) / float(h))));
        g.fillRect(0, y, w, 1);
    }
}

void EQDisplay::paintGrid(juce::Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight()), L = h - 14;
    // Lines every 3 dB up to a range of 6 dB, every 6 dB above: a range of 12 gives -12, -6, 0, +6
    // and +12.
    const float step = dbRange <= 6.0f ? 3.0f : 6.0f;
    g.setFont(font(9.0f));
    // The 0.01 lets the top line through if repeated addition lands slightly above the range. The
    // same tolerance recognises the 0 dB line below.
    for (float gain = -dbRange; gain <= dbRange + 0.01f; gain += step)
    {
        const float y = gainToY(gain);
        if (std::abs(gain) < 0.01f)
        {
            juce::Path line;
            line.startNewSubPath(0, y);
            line.lineTo(w, y);
            g.setColour(withAlpha(grid, 0x80));
            g.strokePath(line, juce::PathStrokeType(0.8f));
        }
        else
        {
            g.setColour(withAlpha(outline, 0x59));
            g.fillRect(0, int(y), int(w), 1);
        }
        // The top and bottom labels stay inside the plot rather than half outside it.
        const int value = int(std::round(gain));
        const int labelY = juce::jlimit(1, std::max(1, int(L) - 15), int(y - 7));
        g.setColour(label);
        g.drawText((gain > 0.01f ? "+" : "") + juce::String(std::abs(gain) < 0.01f ? 0 : value), int(w - 28),
                   labelY, 24, 14, juce::Justification::centredRight, true);
    }

    for (int f : { 30, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = frequencyToX(float(f));
        const bool major = f == 100 || f == 1000 || f == 10000;
        if (L > 0)
        {
            g.setColour(major ? withAlpha(grid, 0x66) : withAlpha(outline, 0x40));
            g.fillRect(int(x), 0, 1, int(L));
        }
        g.setColour(major ? Palette::text : label);
        // The label box is 28 wide and centred on its line unless that would push it over an edge.
        // 20 kHz sits at x = w, so its box moves left to w - 30 and the text is right-justified,
        // which keeps it as close to its line as the edge allows.
        const int labelX = juce::jlimit(2, std::max(2, int(w) - 30), int(x - 14));
        const auto justification = labelX < int(x - 14)   ? juce::Justification::centredRight
                                   : labelX > int(x - 14) ? juce::Justification::centredLeft
                                                          : juce::Justification::centred;
        g.drawText(f >= 1000 ? juce::String(f / 1000) + "k" : juce::String(f), labelX, int(h - 13), 28, 12,
                   justification, true);
    }
}

// An empty optional removes the comparison. The display keeps its own copy, and since `refresh`
// does not watch it, the repaint is asked for here.
void EQDisplay::setComparison(std::optional<Comparison> shown)
{
    compared = std::move(shown);
    repaint();
}

// The first collision whose frequency range spans the pointer's x, at any height, or null. The
// pointer refers into `compared` and is valid until the next `setComparison`.
const SessionSpectrum::Collision* EQDisplay::collisionAt(juce::Point<float> position) const
{
    if (!compared)
        return nullptr;
    for (const auto& collision : compared->collisions)
        if (position.x >= frequencyToX(float(collision.from)) && position.x <= frequencyToX(float(collision.to)))
            return &collision;
    return nullptr;
}

void EQDisplay::paintComparison(juce::Graphics& g)
{
    if (!compared)
        return;
    using namespace Palette;
    const float h = float(getHeight()), L = h - 14.0f;
    // Where both tracks are loud in the same bands: a shaded column with a hatched cap and the
    // other track's name, the cut it offers a click away.
    for (const auto& collision : compared->collisions)
    {
        const float x0 = frequencyToX(float(collision.from)), x1 = frequencyToX(float(collision.to));
        g.setColour(withAlpha(red, 0x26));
        g.fillRect(juce::Rectangle<float>(x0, 0.0f, x1 - x0, L));
        g.setColour(withAlpha(red, 0xb0));
        g.fillRect(juce::Rectangle<float>(x0, 0.0f, x1 - x0, 4.0f));
        g.setFont(11.0f);
        // The name gets at least 60 pixels, so a narrow collision can still be labelled; the text
        // may then reach beyond its column.
        g.drawText(compared->otherName, juce::Rectangle<float>(x0 + 3.0f, 6.0f, std::max(60.0f, x1 - x0), 14.0f),
                   juce::Justification::centredLeft, true);
    }
    // Both spectra on the analyzer's scale: this track's in the analyzer's colour, the other's in
    // the accent.
    const auto trace = [&](const SessionMap::Levels& levels, juce::Path& path, juce::Colour colour)
    {
        path.clear();
        bool started = false;
        for (int b = 0; b < SessionMap::numBands; ++b)
        {
            const float x = frequencyToX(float(OutputSpectrum::bandFrequency(b)));
            // Levels are in dB at or below a full scale of 0, which is the top of the plot;
            // -analyzerRangeDb is the bottom. With a range of 90, a level of -45 sits halfway
            // down.
            const float y = juce::jlimit(0.0f, L, -levels[size_t(b)] / analyzerRangeDb * L);
            if (!started)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
            started = true;
        }
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(1.5f));
    };
    trace(compared->other, comparisonPaths[0], withAlpha(accent, 0xd0));
    trace(compared->own, comparisonPaths[1], withAlpha(curve, 0x90));
}

// Resamples the linearly spaced bins onto the logarithmic axis, one point per column, and fills
// from that line down to the bottom of the plot.
void EQDisplay::paintAnalyzer(juce::Graphics& g)
{
    if (spectrum.empty())
        return;
    const float w = float(getWidth()), L = float(getHeight() - 14);
    const float R = analyzerRangeDb;
    const float sr = float(telemetry.spectrumRate());
    const int n = int(spectrum.size());

    auto& trace = analyzerLine;
    trace.clear(); // the paths keep their storage from frame to frame
    PolylinePath traceLine(trace);
    for (int x = 0; x < int(w); ++x)
    {
        // Fractional bin position: the n bins run evenly from 0 Hz to half the spectrum's rate. At
        // 48 kHz with 1025 bins, 1200 Hz gives 1200 / 24000 * 1024 = 51.2, so 0.8 of bin 51 and
        // 0.2 of bin 52.
        const float p = xToFrequency(float(x)) / (sr / 2) * float(n - 1);
        // Above half the rate both indices rest on the last bin. The two weights still add up to
        // 1, so the line continues flat at that bin's level.
        const int i0 = std::min(int(p), n - 1), i1 = std::min(i0 + 1, n - 1);
        const float frac = p - float(i0);
        const float v = (1 - frac) * spectrum[size_t(i0)] + frac * spectrum[size_t(i1)];
        traceLine.add(float(x), juce::jlimit(0.0f, L, -v / R * L));
    }
    // Every PolylinePath here is finished before its path is copied or stroked.
    traceLine.finish();
    auto& fill = analyzerArea;
    fill.clear();
    fill.addPath(trace);
    fill.lineTo(w, L);
    fill.lineTo(0, L);
    fill.closeSubPath();
    g.setColour(analyzerFill);
    g.fillPath(fill);
    g.setColour(withAlpha(analyzer, 0xd9));
    painter.strokeLines(g, trace, 1.2f);
}

// Draws `response` as the last `computeResponse` left it. The fill closes along the 0 dB line, so
// boosts are shaded above it and cuts below.
void EQDisplay::paintResponse(juce::Graphics& g)
{
    if (response.empty())
        return;
    const float L = float(getHeight() - 14);
    auto& curvePath = responseCurve;
    curvePath.clear();
    PolylinePath curveLine(curvePath);
    for (size_t i = 0; i < response.size(); ++i)
        curveLine.add(float(i), juce::jlimit(0.0f, L, gainToY(response[i])));
    curveLine.finish();
    auto& fill = responseArea;
    fill.clear();
    fill.addPath(curvePath);
    fill.lineTo(float(response.size() - 1), gainToY(0));
    fill.lineTo(0, gainToY(0));
    fill.closeSubPath();
    g.setColour(curveFill);
    g.fillPath(fill);
    g.setColour(withAlpha(curve, 0xd9));
    painter.strokeLines(g, curvePath, 1.8f);
}

// For each dynamic band that is moving now, shades the area between the curve at its set gain and
// the curve at its momentary gain. Spectral bands are left to `paintSpectralOverlays`. Both
// methods draw through the same `overlayPaths`, so each clears the paths it uses before filling
// them.
void EQDisplay::paintDynamicOverlays(juce::Graphics& g)
{
    const int w = getWidth();
    for (int i = 0; i < numBands && i < 8; ++i)
    {
        if (parameters.bands[size_t(i)].enabled->load() < 0.5f || parameters.bands[size_t(i)].dynamicOn->load() <= 0.5f || parameters.bands[size_t(i)].spectral->load() > 0.5f)
            continue;
        const float d = telemetry.gainChangeDb(i);
        // Below 0.05 dB the two curves would coincide on screen, so the band is skipped.
        if (std::abs(d) < 0.05f)
            continue;
        const float f0 = parameters.bands[size_t(i)].freq->load(), gain = parameters.bands[size_t(i)].gain->load(), q = parameters.bands[size_t(i)].q->load();
        const int t = int(parameters.bands[size_t(i)].type->load());

        auto& staticPath = overlayPaths[0];
        auto& dynamicPath = overlayPaths[1];
        auto& area = overlayPaths[2];
        auto& back = overlayPaths[3];
        for (auto& path : overlayPaths)
            path.clear();
        PolylinePath staticLine(staticPath), dynamicLine(dynamicPath);
        curveScratch.resize(size_t(std::max(w, 0)));
        for (int x = 0; x < w; ++x)
        {
            // Distance from the band's frequency in octaves. The shapes are drawn approximations,
            // not the filter's exact response: type 0 is a Gaussian that narrows with q (0.61 an
            // octave away at q = 1), types 1 and 2 are S-curves that reach one half at the band's
            // frequency and rise above or below it. Type 3 stays flat.
            const float o = std::log2(xToFrequency(float(x)) / f0);
            const float s = t == 0 ? std::exp(-0.5f * (q * o) * (q * o))
                            : t == 1 ? 1.0f / (1.0f + std::exp(-4.0f * o))
                            : t == 2 ? 1.0f / (1.0f + std::exp(4.0f * o))
                                     : 0.0f;
            // One shape scaled by two gains: with a gain of +6 dB and a change of -4 dB, the
            // centre of a type 0 band is drawn at +6 and at +2.
            const float ys = gainToY(gain * s), yd = gainToY((gain + d) * s);
            curveScratch[size_t(x)] = yd;
            staticLine.add(float(x), ys);
            dynamicLine.add(float(x), yd);
        }
        staticLine.finish();
        dynamicLine.finish();
        // The area: the static curve, then the dynamic one back from right to left.
        area.addPath(staticPath);
        {
            PolylinePath backLine(back);
            // The way back is built with x mirrored, so that its points are also added from left
            // to right, and is mirrored again when copied into `area`. With w = 800, column 799
            // goes in at 0 and comes out at 799. Without the mirroring the outline would cross
            // itself.
            for (int x = w - 1; x >= 0; --x)
                backLine.add(float(w - 1 - x), curveScratch[size_t(x)]);
            backLine.finish();
            juce::Path::Iterator it(back);
            while (it.next())
                area.lineTo(float(w - 1) - it.x1, it.y1);
        }
        area.closeSubPath();

        // A reduction takes the band's own colour, an increase green.
        const auto c = d < 0 ? bandColour(i) : green;
        g.setColour(d < 0 ? withAlpha(c, 0x40) : withAlpha(green, 0x33));
        g.fillPath(area);
        g.setColour(withAlpha(c, 0xd9));
        painter.strokeLines(g, dynamicPath, 1.5f);
    }
}

// Draws each spectral band's smoothed cut curve, kept by `refresh`, around the 0 dB line. Curve
// bins are mapped to columns first and then averaged over neighbouring columns, which hides the
// steps of the wide low-frequency bins.
void EQDisplay::paintSpectralOverlays(juce::Graphics& g)
{
    const int w = getWidth();
    const float sr = float(telemetry.sampleRate());
    for (int i = 0; i < numBands && i < 8; ++i)
    {
        if (parameters.bands[size_t(i)].enabled->load() < 0.5f || parameters.bands[size_t(i)].spectral->load() <= 0.5f)
            continue;
        const auto& entry = spectralCurves[size_t(i)];
        const int n = int(entry.size());

        columnScratch.assign(size_t(std::max(w, 0)), 0.0f);
        validScratch.assign(size_t(std::max(w, 0)), false);
        for (int x = 0; x < w; ++x)
        {
            const float p = xToFrequency(float(x)) / (sr / 2) * float(n - 1);
            const int k = int(p);
            // Interpolation needs bin k + 1, so columns at or above the last bin, near half the
            // sample rate, stay invalid and get no point.
            if (k >= 0 && k < n - 1)
            {
                validScratch[size_t(x)] = true;
                columnScratch[size_t(x)] = (p - float(k)) * entry[size_t(k + 1)] + (1 - (p - float(k))) * entry[size_t(k)];
            }
        }
        auto& curvePath = overlayPaths[0];
        curvePath.clear();
        PolylinePath curveLine(curvePath);
        bool any = false;
        for (int x = 0; x < w; ++x)
        {
            if (!validScratch[size_t(x)])
                continue;
            float sum = 0;
            int count = 0;
            // A mean over up to nine columns, four on either side. At the edges just the valid
            // ones count: x = 0 averages columns 0 to 4. `count` is at least 1 because column x
            // itself is valid.
            for (int j = std::max(0, x - 4); j <= std::min(w - 1, x + 4); ++j)
                if (validScratch[size_t(j)])
                {
                    sum += columnScratch[size_t(j)];
                    ++count;
                }
            curveLine.add(float(x), gainToY(sum / float(count)));
            any = true;
        }
        curveLine.finish();
        if (!any)
            continue;
        auto& fill = overlayPaths[1];
        fill.clear();
        fill.addPath(curvePath);
        fill.lineTo(float(w), gainToY(0));
        fill.lineTo(0, gainToY(0));
        fill.closeSubPath();
        g.setColour(withAlpha(bandColour(i), 0x99));
        g.fillPath(fill);
        g.setColour(withAlpha(bandColour(i), 0xe6));
        painter.strokeLines(g, curvePath, 1.5f);
    }
}

// Draws the enabled bands' handles in index order. Solo ring, threshold hint and dynamics arc
// follow for Zero Latency alone.
void EQDisplay::paintHandles(juce::Graphics& g)
{
    const bool zeroLatency = parameters.mode() == ProcessingMode::zeroLatency; // the only mode with solo, dynamics, spectral
    for (int i = 0; i < numBands && i < 8; ++i)
    {
        const auto& band = parameters.bands[size_t(i)];
        if (band.enabled->load() < 0.5f)
            continue;
        const float x = onScreen(frequencyToX(band.freq->load())), y = handleY(i);
        const auto c = bandColour(i);
        const bool selected = i == selectedBand;
        const float r = selected ? 10.0f : 8.0f;
        auto circle = [x, y](float radius) { return juce::Rectangle<float>(x - radius, y - radius, 2 * radius, 2 * radius); };

        if (selected)
        {
            g.setColour(withAlpha(c, 0x14));
            painter.fillEllipse(g, circle(20));
            g.setColour(withAlpha(c, 0x26));
            painter.fillEllipse(g, circle(15));
        }
        else
        {
            g.setColour(withAlpha(c, 0x14));
            painter.fillEllipse(g, circle(12));
        }
        // The selected band's number in the text colour on an opaque disc: readable wherever the
        // handle sits (on its band's colour, under the curve or the analyzer, it was not).
        g.setColour(selected ? panel : withAlpha(panel, 0xeb));
        painter.fillEllipse(g, circle(r));
        g.setColour(c);
        painter.drawEllipse(g, circle(r), selected ? 2.0f : 1.2f);
        g.setFont(painter.font(selected ? 10.5f : 9.5f, selected));
        g.setColour(selected ? Palette::text : withAlpha(c, 0xb2));
        painter.text(g, bandNumber(i), juce::Rectangle<int>(int(x - r), int(y - r), int(2 * r), int(2 * r)),
                     juce::Justification::centred);

        if (!zeroLatency)
            continue;
        if (band.solo->load() > 0.5f)
        {
            g.setColour(solo);
            painter.drawEllipse(g, circle(r + 3), 1.5f);
        }
        // Shown when the last refresh found no peaks for this band. The hint is 230 wide, so
        // starting 115 to the left centres it under the handle.
        if (band.spectral->load() > 0.5f && !spectralPeaksFound[size_t(i)])
            paintThresholdHint(g, { x - 115, y + r + 7 });

        if (band.dynamicOn->load() > 0.5f)
        {
            const float a = telemetry.gainChangeDb(i);
            // The arc shows the momentary change as a share of the set range, in either direction.
            // A range of practically zero counts as 6 dB, which also avoids dividing by zero.
            float depth = std::abs(band.dynamicRange->load());
            if (depth < 0.01f)
                depth = 6.0f;
            const float fraction = juce::jlimit(0.0f, 1.0f, std::abs(a) / depth);
            // The arc spans 270 degrees, from -135 to +135. A range of 8 dB and a change of -4 dB
            // give a fraction of 0.5, hence 135 degrees of it.
            const float start = -0.75f * juce::MathConstants<float>::pi;
            g.setColour(outline);
            painter.strokeArc(g, { x, y }, r + 7, start, -start, 1.5f);
            if (fraction > 0.01f)
            {
                g.setColour(withAlpha(a < 0 ? red : green, 0xe6));
                painter.strokeArc(g, { x, y }, r + 7, start, start + fraction * 1.5f * juce::MathConstants<float>::pi,
                                  2.0f, true);
            }
            g.setColour(withAlpha(red, 0xcc));
            painter.fillEllipse(g, { x + r - 2, y - r - 4, 5, 5 });
        }
    }
}

void EQDisplay::paintThresholdHint(juce::Graphics& g, juce::Point<float> topLeft)
{
    // A glowing box with a line of text, the same every time: drawn once into an image at the
    // screen's resolution (a gradient fill would make a gradient object at every paint).
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Rectangle<float> box(0, 0, 230, 26);
    if (!hintLayer.isValid() || hintScale != scale)
    {
        hintLayer = juce::Image(juce::Image::ARGB, juce::roundToInt(box.getWidth() * scale),
                                juce::roundToInt(box.getHeight() * scale), true);
        juce::Graphics layer(hintLayer);
        layer.addTransform(juce::AffineTransform::scale(scale));
        juce::ColourGradient glow(juce::Colours::black.withAlpha(juce::uint8(0xd1)), box.getCentre(),
                                  juce::Colours::white.withAlpha(juce::uint8(0xb2)), box.getTopLeft(), true);
        glow.addColour(0.72, juce::Colours::black.withAlpha(juce::uint8(0xc7)));
        layer.setGradientFill(glow);
        layer.fillRoundedRectangle(box.reduced(0.6f), 6.0f);
        layer.setColour(juce::Colours::white.withAlpha(juce::uint8(0x99)));
        layer.drawRoundedRectangle(box.reduced(0.6f), 6.0f, 1.2f);
        layer.setColour(juce::Colours::white);
        layer.setFont(juce::Font(15.0f, juce::Font::bold));
        layer.drawText("lower THRESH to grab peaks", box.toNearestInt(), juce::Justification::centred, true);
        hintScale = scale;
    }
    // Placed on whole pixels of the screen, so that the image is copied, not resampled.
    const auto at = (topLeft * scale).roundToInt().toFloat() / scale;
    g.drawImageTransformed(hintLayer, juce::AffineTransform::scale(1.0f / scale).translated(at));
}

// High-pass and low-pass have no gain, so their markers sit on the 0 dB line and move sideways
// only.
void EQDisplay::paintFilterMarkers(juce::Graphics& g)
{
    const float y0 = gainToY(0);
    auto marker = [&](bool highPass, bool active, juce::Colour colour, juce::uint32 halo, const char* text)
    {
        if ((highPass ? parameters.hpEnabled : parameters.lpEnabled)->load() <= 0.5f)
            return;
        const float x = onScreen(frequencyToX((highPass ? parameters.hpFreq : parameters.lpFreq)->load()));
        const float r = active ? 10.0f : 8.0f;
        g.setColour(juce::Colour(halo));
        painter.fillEllipse(g, { x - r - 4, y0 - r - 4, 2 * (r + 4), 2 * (r + 4) });
        g.setColour(withAlpha(panel, 0xeb));
        painter.fillEllipse(g, { x - r, y0 - r, 2 * r, 2 * r });
        g.setColour(colour);
        painter.drawEllipse(g, { x - r, y0 - r, 2 * r, 2 * r }, active ? 2.0f : 1.2f);
        g.setFont(painter.font(active ? 10.0f : 9.5f));
        painter.text(g, text, juce::Rectangle<int>(int(x - r), int(y0 - r), int(2 * r), int(2 * r)),
                     juce::Justification::centred);
    };
    // Each halo is the marker's own colour at an alpha of 0x1A.
    marker(true, hpActive, hpColour, 0x1A3DDC84, "HP");
    marker(false, lpActive, lpColour, 0x1AFFAA00, "LP");
}

// For example 1234 Hz, +3 dB and q 1 read "1.23 kHz  +3.0 dB  Q 1.00". Below 1000 Hz the fraction
// is cut off, not rounded.
juce::String EQDisplay::readoutText(float f, float gain, float q)
{
    const auto frequency = f >= 1000.0f ? juce::String(f / 1000.0f, 2) + " kHz" : juce::String(int(f)) + " Hz";
    const auto gainPart = (gain >= 0 ? "+" : "") + juce::String(gain, 1) + " dB";
    return frequency + "  " + gainPart + "  Q " + juce::String(q, 2);
}

// Shows the values of the band being dragged in a small box above its handle, kept at least 4
// pixels inside the component. Without a drag there is nothing to draw.
void EQDisplay::paintReadout(juce::Graphics& g)
{
    if (dragBand < 0 || dragBand >= numBands || parameters.bands[size_t(dragBand)].enabled->load() < 0.5f)
        return;
    const float f = parameters.bands[size_t(dragBand)].freq->load(), gain = parameters.bands[size_t(dragBand)].gain->load(), q = parameters.bands[size_t(dragBand)].q->load();
    // The text is written out again only when a value changes.
    const auto& textFont = painter.font(10.0f);
    if (readout.values != std::array<float, 3> { f, gain, q })
    {
        readout.values = { f, gain, q };
        readout.text = readoutText(f, gain, q);
        readout.width = textFont.getStringWidthFloat(readout.text) + 16.0f;
    }
    const float bw = readout.width;
    const float w = float(getWidth()), h = float(getHeight());
    const float bx = juce::jlimit(4.0f, std::max(4.0f, w - bw - 4.0f), frequencyToX(f) - bw / 2);
    const float by = juce::jlimit(4.0f, std::max(4.0f, h - 28.0f), gainToY(gain) - 30.0f);
    g.setColour(withAlpha(panel, 0xeb));
    painter.fillRoundedRectangle(g, { bx, by, bw, 20 }, 4.0f);
    g.setColour(withAlpha(bandColour(dragBand), 0xcc));
    painter.drawRoundedRectangle(g, { bx + 0.5f, by + 0.5f, bw - 1, 19 }, 4.0f, 1.0f);
    g.setColour(Palette::text);
    g.setFont(textFont);
    painter.text(g, readout.text, juce::Rectangle<int>(int(bx), int(by), int(bw), 20), juce::Justification::centred);
}

// Index of the enabled band whose handle centre lies within 14 pixels, or -1. Positions are
// computed as in `paintHandles`, edge clamp included. Where handles overlap, the lowest index
// wins.
int EQDisplay::hitTestBand(juce::Point<float> p) const
{
    for (int i = 0; i < numBands && i < 8; ++i)
    {
        if (parameters.bands[size_t(i)].enabled->load() < 0.5f)
            continue;
        const float x = onScreen(frequencyToX(parameters.bands[size_t(i)].freq->load())), y = handleY(i);
        if (std::hypot(p.x - x, p.y - y) <= 14.0f)
            return i;
    }
    return -1;
}

// Decides what a drag will move and opens its gestures. Markers are tested before bands, and the
// high-pass before the low-pass, so that is the order of precedence where they overlap. A press on
// empty space opens no gesture, but may hit a collision.
void EQDisplay::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    const float y0 = gainToY(0);
    auto onMarker = [&](bool highPass)
    {
        return (highPass ? parameters.hpEnabled : parameters.lpEnabled)->load() > 0.5f
               && std::hypot(p.x - onScreen(frequencyToX((highPass ? parameters.hpFreq : parameters.lpFreq)->load())),
                             p.y - y0)
                      <= 14.0f;
    };

    // A gesture still open from an earlier press is ended first, so that each begin the host sees
    // has its end.
    frequencyGesture.end();
    gainGesture.end();
    if (onMarker(true) || onMarker(false))
    {
        hpActive = onMarker(true);
        lpActive = !hpActive;
        dragBand = -1;
        const float frequency = (hpActive ? parameters.hpFreq : parameters.lpFreq)->load();
        // The start is the true position, without the clamp of `onScreen`. A handle held at the
        // edge thus begins its drag from its real frequency and does not jump.
        dragHandleStart = { frequencyToX(frequency), y0 };
        frequencyGesture.begin(parameter(hpActive ? "hp_freq" : "lp_freq"));
        if (onFilterSelected)
            onFilterSelected();
    }
    else
    {
        hpActive = lpActive = false;
        dragBand = hitTestBand(p);
        if (dragBand < 0)
        {
            if (const auto* collision = collisionAt(p); collision != nullptr && onCollisionClicked)
                onCollisionClicked(*collision);
            return;
        }
        dragHandleStart = { frequencyToX(parameters.bands[size_t(dragBand)].freq->load()), handleY(dragBand) };
        frequencyGesture.begin(parameter(ParameterIds::band(dragBand, "_freq")));
        // For type 3 the gain gesture stays closed, and `mouseDrag` takes that as the sign to
        // leave the gain alone.
        if (int(parameters.bands[size_t(dragBand)].type->load()) != 3)
            gainGesture.begin(parameter(ParameterIds::band(dragBand, "_gain")));
        // The selection outlasts the drag: `mouseUp` clears `dragBand` but leaves `selectedBand`
        // for the arrow keys.
        selectedBand = dragBand;
        if (onBandSelected)
            onBandSelected(dragBand);
    }
    dragOrigin = p;
    repaint();
}

void EQDisplay::mouseDrag(const juce::MouseEvent& e)
{
    // Closed after a press on empty space, in which case there is nothing to move.
    if (!frequencyGesture.isOpen())
        return;
    const float k = e.mods.isShiftDown() ? 0.1f : 1.0f;
    // Always measured from the press and not from the previous event, so rounding and limits do
    // not add up. With Shift a movement of 100 pixels moves the handle by 10.
    const auto handle = dragHandleStart + (e.position - dragOrigin) * k;
    frequencyGesture.set(juce::jlimit(20.0f, 20000.0f, xToFrequency(handle.x)));
    // Limited to the visible range, so the handle cannot be dragged off the plot.
    if (gainGesture.isOpen())
        gainGesture.set(juce::jlimit(-dbRange, dbRange, yToGain(handle.y)));
}

void EQDisplay::mouseUp(const juce::MouseEvent&)
{
    frequencyGesture.end();
    gainGesture.end();
    dragBand = -1;
    hpActive = lpActive = false;
    repaint();
}

// Resets the gain of the band under the pointer to 0 dB; elsewhere it does nothing.
void EQDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int band = hitTestBand(e.position);
    if (band < 0)
        return;
    write(ParameterIds::band(band, "_gain"), 0.0f);
    repaint();
}

// Digits select a band, arrow keys move the selected one. Returns true for keys it has used; false
// hands the key on, as happens with command shortcuts and when no valid band is selected.
bool EQDisplay::keyPressed(const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    if (c >= '1' && c <= '8' && !key.getModifiers().isCommandDown())
    {
        const int band = int(c - '1');
        // A digit for a band that does not exist is still consumed, but leaves the selection as it
        // is.
        if (band >= numBands)
            return true;
        selectedBand = band;
        if (onBandSelected)
            onBandSelected(band);
        repaint();
        return true;
    }
    if (selectedBand < 0 || selectedBand >= numBands || key.getModifiers().isCommandDown())
        return false;
    const float fine = key.getModifiers().isShiftDown() ? 0.1f : 1.0f;
    const auto& band = parameters.bands[size_t(selectedBand)];
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // One semitone per press, a tenth of that with Shift. The step is a ratio, so it looks
        // equally wide anywhere on the axis: 1000 Hz goes to 1059.5 Hz, or to 1005.8 Hz with
        // Shift.
        const float octaves = (code == juce::KeyPress::rightKey ? 1.0f : -1.0f) * fine / 12.0f;
        write(ParameterIds::band(selectedBand, "_freq"),
              juce::jlimit(20.0f, 20000.0f, band.freq->load() * std::pow(2.0f, octaves)));
    }
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const float step = key.getModifiers().isShiftDown() ? 0.1f : 0.5f; // 0.1 dB is the gain's own step
        // The limit here is a fixed 18 dB and does not depend on the displayed range, unlike in a
        // drag.
        write(ParameterIds::band(selectedBand, "_gain"),
              juce::jlimit(-18.0f, 18.0f, band.gain->load() + (code == juce::KeyPress::upKey ? step : -step)));
    }
    else
        return false;
    repaint();
    return true;
}

// Changes the q of the band under the pointer. Without a band or its parameter the event is
// ignored.
void EQDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = hitTestBand(e.position);
    auto* q = band >= 0 ? parameter(ParameterIds::band(band, "_q")) : nullptr;
    if (q == nullptr)
        return;
    // Ticks on the same band go on within one open gesture, and moving to another band's q begins
    // a new one. `timerCallback` closes it once `lastWheelTime` is more than 400 ms old.
    if (wheelGesture.target() != q)
        wheelGesture.begin(q);
    lastWheelTime = juce::Time::getMillisecondCounterHiRes();
    const float current = parameters.bands[size_t(band)].q->load();
    wheelGesture.set(juce::jlimit(0.1f, 10.0f, current + 0.3f * wheel.deltaY));
}
