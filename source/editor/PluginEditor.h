#pragma once

#include "EffectsPanel.h"
#include "KnobUnit.h"
#include "OndrixLookAndFeel.h"
#include "PresetDisplay.h"
#include "SectionBox.h"
#include "SettingsPanel.h"
#include "StyledKeyboard.h"
#include "SwitchUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class OndrixAudioProcessor;

// The plug-in's window. One panel, built once on a fixed canvas, is shown at
// any window size through a uniform scale; the scale is kept in the state
// tree's "uiScale" property.
class OndrixAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kCanvasWidth = 1290;
    static constexpr int kCanvasHeight = 778;
    static constexpr double kAspect = static_cast<double> (kCanvasWidth) / kCanvasHeight;
    static constexpr int kMinWidth = kCanvasWidth / 2;
    static constexpr int kMinHeight = kCanvasHeight / 2;
    static constexpr int kMaxWidth = kCanvasWidth * 2;
    static constexpr int kMaxHeight = kCanvasHeight * 2;
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;
    static constexpr float kDefaultScale = 0.9f;
    static constexpr juce::uint32 kWindowColour = 0xff1a1712;

    // The panel with every control, on the canvas; the editor's only child.
    // Built once, laid out once when it first takes its size (the canvas
    // never changes size: the window scales it).
    class ContentPanel : public juce::Component
    {
    public:
        explicit ContentPanel (OndrixAudioProcessor&);
        ~ContentPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        // Creates a section box, owned by `sections` and shown.
        SectionBox* addSection (const juce::String& title);
        // Shows or hides the effects overlay by `fxShown`, and the controls
        // lying wholly inside `fxArea` the other way round; then repaints.
        void applyPanelVisibility();
        // The FX button's action: the effects overlay shown or hidden.
        void showEffects (bool on);
        // The gear button's action: the settings overlay toggled.
        void toggleSettings();

        // The parameter under the mouse, for the preset bar's readout; empty for none.
        void setHoveredParameter (const juce::String& paramId)
        {
            hoveredParameter = paramId;
            presetDisplay.setHoveredParameter (paramId);
        }
        const juce::String& getHoveredParameter() const noexcept { return hoveredParameter; }

        OndrixAudioProcessor& processor;
        // Every component of the panel uses it, and goes before it.
        OndrixLookAndFeel lnf;
        juce::Image background;
        juce::Image woodLeft;
        juce::Image woodRight;
        juce::Rectangle<int> keyboardArea;
        std::unique_ptr<EffectsPanel> effectsPanel;
        bool fxShown = false;
        juce::Rectangle<int> fxArea;
        juce::OwnedArray<SectionBox> sections;
        SectionBox* modulationBox = nullptr;
        SectionBox* modToBox = nullptr;
        SectionBox* oscABox = nullptr;
        SectionBox* oscBBox = nullptr;
        SectionBox* lfoBox = nullptr;
        SectionBox* mixerBox = nullptr;
        SectionBox* glideClockBox = nullptr;
        SectionBox* arpBox = nullptr;
        SectionBox* filterBox = nullptr;
        SectionBox* ampBox = nullptr;
        std::unique_ptr<SwitchUnit> oscBLoSwitch;
        std::unique_ptr<SwitchUnit> oscBKbdSwitch;
        juce::Rectangle<int> looseSwitchArea;
        std::unique_ptr<KnobUnit> vintageKnob;
        std::unique_ptr<KnobUnit> volumeKnob;
        juce::Rectangle<int> looseKnobArea;
        PresetDisplay presetDisplay;
        SettingsPanel settingsPanel;
        juce::Slider modWheel;
        juce::Label modWheelLabel;
        // Declared after the slider: it goes first.
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> modWheelAttachment;
        StyledKeyboard keyboard;
        // Where the MIDI-learn banner goes: the preset line (set by the constructor).
        std::function<void (const juce::String&)> showMidiLearnBanner;

    private:
        juce::String hoveredParameter;
        // The layout rewrites the boxes' row gaps; it must never measure them again.
        bool laidOut = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentPanel)
    };

    explicit OndrixAudioProcessorEditor (OndrixAudioProcessor&);
    ~OndrixAudioProcessorEditor() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Hidden by the host (which may keep the editor for later): its menus,
    // dialogs and import chooser close.
    void visibilityChanged() override;

    // Reports the parameter of the knob or switch unit at or above c. The
    // mouse handlers pass the component entered, or the parent of the one
    // left (a unit's caption keeps its parameter); leaving the window reports
    // none.
    void updateHover (juce::Component* c);

    // The start scale: "uiScale" limited to the scale range, then fitted to
    // the main display's user area (which may take it below the range).
    static double startScale (const juce::var& storedScale, juce::Rectangle<int> mainUserArea);
    // The display fit of a proposed size: the display that overlaps the
    // window's current screen bounds most (the later one on a tie, the last
    // when none overlaps) limits the size, keeping the aspect ratio.
    static juce::Rectangle<int> fitToDisplays (juce::Rectangle<int> bounds, juce::Rectangle<int> ownerScreenBounds,
        const juce::Array<juce::Displays::Display>& displays);

    OndrixAudioProcessor& audioProcessor;
    ContentPanel content;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    bool initialised = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OndrixAudioProcessorEditor)
};
