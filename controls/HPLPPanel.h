/*
 * Declares a component that owns six filter controls and the attachments keeping them in step with
 * a parameter tree it refers to but does not own.
 */
#pragma once

#include "controls/FineSlider.h"
#include "controls/Painter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The controls of the global high-pass (left half) and low-pass (right half) filters.
class HPLPPanel : public juce::Component
{
public:
    explicit HPLPPanel(juce::AudioProcessorValueTreeState& parametersToEdit);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The tree must outlive the panel, as the attachments still use it while they are being
    // destroyed.
    juce::AudioProcessorValueTreeState& parameters;

    juce::TextButton hpOnButton { "ON" };
    FineSlider hpFreqKnob;
    juce::ComboBox hpSlopeBox;
    juce::TextButton lpOnButton { "ON" };
    FineSlider lpFreqKnob;
    juce::ComboBox lpSlopeBox;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    // The attachments stay declared after the controls. Members are destroyed in reverse order, so
    // each attachment stops listening to its control before that control is gone.
    std::unique_ptr<ButtonAttachment> hpOnAttachment;
    std::unique_ptr<SliderAttachment> hpFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> hpSlopeAttachment;
    std::unique_ptr<ButtonAttachment> lpOnAttachment;
    std::unique_ptr<SliderAttachment> lpFreqAttachment;
    std::unique_ptr<ComboBoxAttachment> lpSlopeAttachment;

private:
    // A member rather than a local in paint(), so that its fonts and text layouts survive from one
    // repaint to the next.
    Painter painter;
};
