#include "PluginEditor.h"

#include "EditorMenus.h"
#include "PluginProcessor.h"
#include "XmlInput.h"

#include <cmath>

namespace
{
const juce::Identifier kUiScale ("uiScale");

// Keeps the window within the size limits (the aspect ratio is the base
// class's fixed ratio) and inside the user area of the display it is on.
class ScreenAwareConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit ScreenAwareConstrainer (juce::Component* ownerIn) : owner (ownerIn) {}
    ~ScreenAwareConstrainer() override {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
        bool isStretchingBottom, bool isStretchingRight) override
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
            isStretchingBottom, isStretchingRight);
        const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
        bounds = OndrixAudioProcessorEditor::fitToDisplays (bounds, owner->getScreenBounds(), displays);
    }

private:
    juce::Component* owner;
};

// Halves away from zero.
int roundAway (double v) { return static_cast<int> (std::lround (v)); }
} // namespace

//==============================================================================
OndrixAudioProcessorEditor::OndrixAudioProcessorEditor (OndrixAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), content (p)
{
    addAndMakeVisible (content);
    addMouseListener (this, true);

    constrainer = std::make_unique<ScreenAwareConstrainer> (this);
    constrainer->setSizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    constrainer->setFixedAspectRatio (kAspect);
    setConstrainer (constrainer.get());
    setResizable (true, true);

    juce::Rectangle<int> mainUserArea;
    if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        mainUserArea = main->userArea;
    const double s = startScale (audioProcessor.apvts.state.getProperty (kUiScale), mainUserArea);
    setSize (roundAway (kCanvasWidth * s), roundAway (kCanvasHeight * s));
    initialised = true;
}

OndrixAudioProcessorEditor::~OndrixAudioProcessorEditor()
{
    removeMouseListener (this);
}

double OndrixAudioProcessorEditor::startScale (const juce::var& storedScale, juce::Rectangle<int> mainUserArea)
{
    // Read back from a state block, the scale is text: read at any length.
    double s = storedScale.isVoid() ? static_cast<double> (kDefaultScale) : xmlin::toNumber (storedScale);
    // A NaN would pass both limits untouched; it counts as no stored scale.
    if (std::isnan (s))
        s = static_cast<double> (kDefaultScale);
    s = juce::jlimit (kMinScale, kMaxScale, s);
    if (mainUserArea.getWidth() > 0 && mainUserArea.getHeight() > 0)
        s = juce::jmin (s, mainUserArea.getWidth() / static_cast<double> (kCanvasWidth),
            mainUserArea.getHeight() / static_cast<double> (kCanvasHeight));
    return s;
}

juce::Rectangle<int> OndrixAudioProcessorEditor::fitToDisplays (juce::Rectangle<int> bounds,
    juce::Rectangle<int> ownerScreenBounds,
    const juce::Array<juce::Displays::Display>& displays)
{
    const juce::Displays::Display* chosen = nullptr;
    int largest = -1;
    for (const auto& d : displays)
    {
        const auto overlap = d.totalArea.getIntersection (ownerScreenBounds);
        const int area = overlap.getWidth() * overlap.getHeight();
        if (area >= largest)
        {
            largest = area;
            chosen = &d;
        }
    }
    if (chosen == nullptr)
        return bounds;

    const int W = chosen->userArea.getWidth();
    const int H = chosen->userArea.getHeight();
    const int w = bounds.getWidth();
    const int h = bounds.getHeight();
    if (w <= W && h <= H)
        return bounds;

    const int fw = juce::jmin (w, W);
    const int fh = juce::jmin (h, H);
    const int heightForWidth = roundAway (fw / kAspect);
    if (fh >= heightForWidth)
        return bounds.withSize (fw, heightForWidth);
    return bounds.withSize (roundAway (fh * kAspect), fh);
}

void OndrixAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (kWindowColour)); }

void OndrixAudioProcessorEditor::resized()
{
    const float s = static_cast<float> (getWidth()) / static_cast<float> (kCanvasWidth);
    if (getWidth() > 0 && initialised)
    {
        // A size the host gives the window before it shows (its own remembered
        // window size) is stored too, but the user changed nothing.
        if (isShowing())
            audioProcessor.apvts.state.setProperty (kUiScale, static_cast<double> (s), nullptr);
        else
            audioProcessor.presetManager.setViewProperty (kUiScale, static_cast<double> (s));
    }
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, kCanvasWidth, kCanvasHeight);
}

void OndrixAudioProcessorEditor::visibilityChanged()
{
    if (isVisible())
        return;
    editormenus::closeMenusWithin (*this);
    content.presetDisplay.closeDialogs();
}

void OndrixAudioProcessorEditor::mouseEnter (const juce::MouseEvent& e) { updateHover (e.eventComponent); }

void OndrixAudioProcessorEditor::mouseExit (const juce::MouseEvent& e)
{
    // The pointer left the window itself, not only a control in it: nothing
    // of the editor is under it any more, whatever it left from.
    if (! getLocalBounds().toFloat().contains (e.getEventRelativeTo (this).position))
    {
        updateHover (nullptr);
        return;
    }
    updateHover (e.eventComponent != nullptr ? e.eventComponent->getParentComponent() : nullptr);
}

void OndrixAudioProcessorEditor::updateHover (juce::Component* c)
{
    // The knob and switch units name their parameter in the "paramId"
    // property; the nearest one at or above c is the one under the mouse.
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (const auto* id = p->getProperties().getVarPointer ("paramId"))
        {
            content.setHoveredParameter (id->toString());
            return;
        }
    content.setHoveredParameter ({});
}
