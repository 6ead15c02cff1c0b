#pragma once

#include "controls/Painter.h"
#include "controls/ParameterGesture.h"
#include "dsp/AnalyzerCapture.h"
#include "dsp/BandShape.h"
#include "dsp/LinearPhaseEngine.h"
#include "editor/SpectrumSmoother.h"
#include "engine/EngineTelemetry.h"
#include "processor/Session.h"
#include "processor/SessionSpectrum.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The interactive equaliser graph: analyzer, total response, dynamic and spectral overlays, band
// handles and filter markers over a logarithmic 20 Hz .. 20 kHz axis. Handles are dragged for
// frequency and gain (Shift: a tenth as far), scrolled for Q and double-clicked to reset the gain.
class EQDisplay : public juce::Component, public juce::Timer
{
public:
    EQDisplay(Session& sessionToEdit, const EngineTelemetry& telemetryToShow);
    ~EQDisplay() override;

    // The analyzer's look: its range in dB below 0 dBFS, and its fall coefficient per frame.
    void setAnalyzerRange(float rangeDb) noexcept { analyzerRangeDb = rangeDb; }
    void setAnalyzerFall(float coefficientPerFrame) noexcept { analyzerTrace.setFall(coefficientPerFrame); }

    // The session map's comparison: this track's and another's short-term spectra (the map's
    // sixth-octave levels) and where the two collide, marked over the curve; none draws nothing.
    struct Comparison
    {
        juce::String otherName;
        SessionMap::Levels own {}, other {};
        std::vector<SessionSpectrum::Collision> collisions;
    };
    void setComparison(std::optional<Comparison> shown);
    const std::optional<Comparison>& comparison() const noexcept { return compared; }
    // The marked collision under a point, if any.
    const SessionSpectrum::Collision* collisionAt(juce::Point<float> position) const;
    // A click on a marked collision (off the handles): the window offers its cut.
    std::function<void(const SessionSpectrum::Collision&)> onCollisionClicked;

    std::function<void(int)> onBandSelected;
    std::function<void()> onFilterSelected;
    Session& session;
    const EngineTelemetry& telemetry;
    const ParameterCache& parameters; // the values the display reads
    int numBands = 4;
    int selectedBand = 0;
    float dbRange = 18.0f;
    std::vector<float> spectrum;
    std::vector<float> response;
    std::array<float, LinearPhaseEngine::responsePoints> heardResponse {};
    int dragBand = -1;
    juce::Point<float> dragOrigin;      // the pointer at mouse-down
    juce::Point<float> dragHandleStart; // the handle then: it keeps its offset from the pointer
    bool hpActive = false;
    bool lpActive = false;
    std::array<std::vector<float>, 8> spectralCurves; // each spectral band's cuts as shown, in dB
    std::array<bool, 8> spectralPeaksFound {};

    float xToFrequency(float x) const;
    float frequencyToX(float f) const;
    float gainToY(float g) const;
    float yToGain(float y) const;

    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    static Section designSection(int type, double freq, double gainDb, double q, double sampleRate, BandShape shape);
    static double magnitudeSquared(const Section& s, double c1, double c2);

    void computeResponse();
    // Reads what the picture shows (the settings, the analyzer, the dynamic and spectral bands'
    // movements, the filter heard in Linear Phase); true when any of it changed since the last
    // picture, so that an idle window paints nothing.
    bool refresh();
    bool changedLastFrame = true; // whether the last timer tick found anything new to show
    int hitTestBand(juce::Point<float> position) const;
    static juce::String readoutText(float frequency, float gain, float q);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // The selected band from the keyboard: 1..8 select, left/right move its frequency by a
    // twelfth of an octave, up/down its gain by 0.5 dB (Shift: a tenth as far, and 0.1 dB).
    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;

private:
    void write(const juce::String& id, float value);
    juce::RangedAudioParameter* parameter(const juce::String& id) const;

    // A drag moves a frequency and (except for a notch, whose depth is not where it is drawn) a
    // gain; wheel ticks close together make one change of Q.
    ParameterGesture frequencyGesture, gainGesture, wheelGesture;
    double lastWheelTime = 0.0;
    float handleY(int band) const;
    // A handle's x where it is drawn and grabbed: whole, at the plot's edges too (a 20 Hz
    // high-pass sits on the left edge). Drags move from the true position, so nothing jumps.
    float onScreen(float x) const;

    void paintBackground(juce::Graphics& g);
    void paintGrid(juce::Graphics& g);
    void paintAnalyzer(juce::Graphics& g);
    void paintResponse(juce::Graphics& g);
    void paintDynamicOverlays(juce::Graphics& g);
    void paintSpectralOverlays(juce::Graphics& g);
    void paintHandles(juce::Graphics& g);
    void paintFilterMarkers(juce::Graphics& g);
    void paintReadout(juce::Graphics& g);
    void paintThresholdHint(juce::Graphics& g, juce::Point<float> topLeft);
    void paintComparison(juce::Graphics& g);
    std::optional<Comparison> compared;
    std::array<juce::Path, 2> comparisonPaths; // refilled at each paint, their storage kept

    float analyzerRangeDb = 90.0f;
    SpectrumSmoother analyzerTrace { AnalyzerCapture::numBins, AnalyzerCapture::floorDb };
    std::vector<float> curveScratch, columnScratch;
    std::vector<const std::atomic<float>*> allValues; // every parameter, for `refresh`
    std::vector<float> look, shownLook, spectrumScratch, cutCurveScratch;
    juce::Image backgroundLayer; // the gradient and the grid, at the screen's resolution
    float backgroundScale = 0.0f, backgroundRange = 0.0f;
    juce::Path analyzerLine, analyzerArea, responseCurve, responseArea;
    // The overlays' paths, cleared and refilled at each paint.
    std::array<juce::Path, 4> overlayPaths;
    Painter painter;
    juce::Image hintLayer;
    float hintScale = 0.0f;
    struct Readout
    {
        std::array<float, 3> values { -1.0f, 0.0f, 0.0f };
        juce::String text;
        float width = 0.0f;
    } readout;
    std::vector<bool> validScratch;
};
