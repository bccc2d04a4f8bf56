/*
 * Draws the editor's controls from embedded assets. The constructor loads the shared panel images,
 * two film strips, two backing images and three typefaces, and any of these may come out empty or
 * null. Every drawing path checks for that and falls back to plain fills, a vector knob or the
 * default font. Rotary sliders, and linear sliders marked "wheel", pick one strip frame by
 * proportion through placeFrame and drawFrame, which decode that frame on demand when the strip
 * has a frame source. Popup items whose text is in boldMenuItems are sized and drawn bold through
 * the boldItemActive flag, which getPopupMenuFont reads.
 */
#include "OndrixLookAndFeel.h"

#include <BinaryData.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace
{
const juce::Colour kMenuText (0xffd8ecc8);
const juce::Colour kDarkFill (0xff10160f);
const juce::Colour kNeutralFill (0xff2a2a2a);
const juce::Colour kOutline (0x30ffffff);

constexpr float kHeaderHeight = 15.0f;
constexpr float kLabelHeight = 13.0f;
constexpr float kMenuHeight = 15.0f;
constexpr int kMinAlertButtonWidth = 96;

juce::Font fontOrDefault (const juce::Typeface::Ptr& face, float height)
{
    // A null typeface gives the framework's default font at the requested height, so text still
    // shows when an embedded font failed to load.
    if (face == nullptr)
        return juce::Font (height);
    juce::Font font (face);
    font.setHeight (height);
    return font;
}

// A strip laid out for decoding by frame is shared through the panel images
// and decoded as its frames are drawn; any other is decoded whole.
OndrixLookAndFeel::Stripe loadStripe (PanelImages& images, const char* data, int size)
{
    OndrixLookAndFeel::Stripe stripe;
    // strip returns null when the data is not laid out for decoding by frame, and the image cache
    // then decodes the whole image.
    stripe.frameSource = images.strip (data, size, OndrixLookAndFeel::kStripFrames);
    const auto image = stripe.frameSource != nullptr ? stripe.frameSource->wholeImage()
                                                     : juce::ImageCache::getFromMemory (data, size);
    // An invalid image leaves the defaults in place: an empty image with one 1×1 frame. drawStripe
    // then draws the vector knob instead.
    if (image.isValid())
    {
        stripe.image = image;
        stripe.frames = OndrixLookAndFeel::kStripFrames;
        stripe.frameWidth = image.getWidth();
        // Integer division: an image 8256 pixels tall gives frames 64 pixels tall, and rows past
        // the last whole frame are ignored.
        stripe.frameHeight = image.getHeight() / OndrixLookAndFeel::kStripFrames;
    }
    return stripe;
}

bool propertyIsTrue (const juce::Component& c, const char* name)
{
    const auto* value = c.getProperties().getVarPointer (name);
    // A missing property counts as false, as does any value that converts to false.
    return value != nullptr && static_cast<bool> (*value);
}

// True when FreeType opens the data as a face with a character map and glyphs
// for the probe text. The framework's typeface from memory must not be asked
// for anything else: it dereferences the face without checking it.
bool isUsableFont (const void* data, size_t size)
{
    FT_Library library = nullptr;
    // Each step that fails returns false. A face that opened is freed at 429, and the library is
    // freed at 431 on every path after it was created.
    if (FT_Init_FreeType (&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool usable = false;
    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0)
    {
        // The face must have a character map, be scalable, and have a positive em size and a
        // positive ascender-to-descender height before any glyph lookup.
        if (face->num_charmaps > 0 && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && face->units_per_EM > 0
            && face->ascender - face->descender > 0)
        {
            // Prefers the Unicode map; without one, the face's first map is used so the probe
            // lookups below still have a map.
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0)
                FT_Set_Charmap (face, face->charmaps[0]);
            usable = true;
            // Glyph index 0 means the character is missing, so one missing probe character makes
            // the whole font unusable.
            for (const char c : { 'A', 'g', '0' })
                usable = usable && FT_Get_Char_Index (face, static_cast<FT_ULong> (c)) != 0;
        }
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return usable;
}

// Restores the bold-item flag however the framework call is left.
class BoldItemScope
{
public:
    // Saves the flag's current value and sets the new one; the destructor puts the old value back
    // on every way out, exceptions included.
    BoldItemScope (bool& flagIn, bool bold) : flag (flagIn), previous (flagIn) { flag = bold; }
    ~BoldItemScope() { flag = previous; }
    BoldItemScope (const BoldItemScope&) = delete;
    BoldItemScope& operator= (const BoldItemScope&) = delete;

private:
    bool& flag;
    bool previous;
};
} // namespace

OndrixLookAndFeel::OndrixLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffd8d2c4));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, juce::Colour (0xffd8d2c4));

    // Taken before the strips are loaded, because loadStripe dereferences panelImages.
    panelImages = PanelImages::shared();
    knobStripe = loadStripe (*panelImages, BinaryData::knob_small_129fr_png, BinaryData::knob_small_129fr_pngSize);
    wheelStripe = loadStripe (*panelImages, BinaryData::wheel_129fr_png, BinaryData::wheel_129fr_pngSize);
    menuBackImage = juce::ImageCache::getFromMemory (BinaryData::menu_back_png, BinaryData::menu_back_pngSize);
    settingsBackImage = juce::ImageCache::getFromMemory (BinaryData::settings_back_png, BinaryData::settings_back_pngSize);

    const auto background = panelImages->background();
    if (background.isValid())
    {
        const int w = background.getWidth();
        const int h = background.getHeight();
        // The band starts at 300/1400 of the height and is half the height tall. For a 1400-pixel
        // background that is rows 300 to 1000, at full width.
        backgroundBand = background.getClippedImage ({ 0, h * 300 / 1400, w, h / 2 });
    }

    // Each typeface may be null here; every font getter goes through fontOrDefault, which covers
    // that.
    regularTypeface = loadTypeface (BinaryData::PlayRegular_ttf, static_cast<size_t> (BinaryData::PlayRegular_ttfSize));
    boldTypeface = loadTypeface (BinaryData::PlayBold_ttf, static_cast<size_t> (BinaryData::PlayBold_ttfSize));
    titleTypeface = loadTypeface (BinaryData::AmericanUncial_ttf, static_cast<size_t> (BinaryData::AmericanUncial_ttfSize));

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::textColourId, kMenuText);
    setColour (juce::PopupMenu::highlightedTextColourId, kMenuText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x30ffffff));
    setColour (juce::TextButton::textColourOnId, kMenuText);
    setColour (juce::TextButton::textColourOffId, kMenuText);
    setColour (juce::AlertWindow::backgroundColourId, kDarkFill);
    setColour (juce::AlertWindow::textColourId, kMenuText);
    setColour (juce::TextEditor::backgroundColourId, kDarkFill);
    setColour (juce::TextEditor::textColourId, kMenuText);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x30ffffff));
    setColour (juce::TextEditor::focusedOutlineColourId, kMenuText);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x59d8ecc8));
    setColour (juce::TextEditor::highlightedTextColourId, kDarkFill);
    setColour (juce::CaretComponent::caretColourId, kMenuText);

    // The import chooser: its list like a menu, its path and name boxes like
    // the dialogs' text fields.
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ListBox::outlineColourId, kOutline);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, kMenuText);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, kMenuText);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (0x30ffffff));
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, kDarkFill);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, kMenuText);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, kMenuText);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, kDarkFill);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, kMenuText);
    setColour (juce::ComboBox::outlineColourId, kOutline);
    setColour (juce::ComboBox::focusedOutlineColourId, kMenuText);
    setColour (juce::ScrollBar::thumbColourId, kMenuText.withAlpha (0.35f));
    setColour (juce::FileChooserDialogBox::titleTextColourId, kMenuText);
}

OndrixLookAndFeel::~OndrixLookAndFeel() = default;

juce::Typeface::Ptr OndrixLookAndFeel::loadTypeface (const void* data, size_t size)
{
    // The FreeType check runs first, so the framework's typeface-from-memory call only ever sees
    // data that FreeType could open with glyphs.
    if (data == nullptr || size == 0 || ! isUsableFont (data, size))
        return nullptr;
    auto face = juce::Typeface::createSystemTypefaceFor (data, size);
    if (face == nullptr)
        return nullptr;
    // On Linux a typeface comes back even for data that holds no usable font;
    // text drawn with it would be invisible.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions ("Ag0", glyphs, offsets);
    // The typeface is kept only when all three probe characters map to glyphs, the last glyph
    // offset is positive, meaning the glyphs have width, and the ascent is positive.
    if (glyphs.size() != 3 || offsets.isEmpty() || ! (offsets.getLast() > 0.0f) || face->getAscent() <= 0.0f)
        return nullptr;
    return face;
}

//==============================================================================
OndrixLookAndFeel::FramePlacement OndrixLookAndFeel::placeFrame (const Stripe& stripe, int x, int y, int width,
    int height, float proportion)
{
    const int n = stripe.frames;
    // Clamps the proportion to 0..1 so the frame index and the source rectangle stay inside the
    // strip.
    const float q = proportion < 0.0f ? 0.0f : juce::jmin (proportion, 1.0f);
    // For 129 frames, proportion 0.5 gives round(128 × 0.5) = frame 64, and proportion 1 gives the
    // last frame, 128.
    const int frame = juce::jlimit (0, n - 1, static_cast<int> (std::lround (static_cast<float> (n - 1) * q)));

    const float fw = static_cast<float> (stripe.frameWidth);
    const float fh = static_cast<float> (stripe.frameHeight);
    // The smaller of the two ratios keeps the frame's aspect and fits it inside the target.
    const float s = juce::jmin (static_cast<float> (width) / fw, static_cast<float> (height) / fh);
    const int dw = static_cast<int> (std::lround (fw * s));
    const int dh = static_cast<int> (std::lround (fh * s));
    // Centres the frame. A 64×64 frame in a 78×73 target scales by 73/64, becomes 73×73, and is
    // drawn at x + 3, y + 0.
    const int dx = x + width / 2 - dw / 2;
    const int dy = y + height / 2 - dh / 2;
    return { frame, { dx, dy, dw, dh } };
}

void OndrixLookAndFeel::drawStripe (juce::Graphics& g, const Stripe& stripe, int x, int y, int width, int height,
    float proportion)
{
    if (! stripe.image.isValid())
    {
        drawVectorKnob (g, x, y, width, height, proportion);
        return;
    }
    drawFrame (g, stripe, x, y, width, height, proportion);
}

void OndrixLookAndFeel::drawFrame (juce::Graphics& g, const Stripe& stripe, int x, int y, int width, int height,
    float proportion)
{
    const auto place = placeFrame (stripe, x, y, width, height, proportion);
    // A lazily decoded strip has pixels only for frames that were decoded, so the frame is decoded
    // before it is drawn.
    if (stripe.frameSource != nullptr)
        stripe.frameSource->decodeFrame (place.frame);
    // The source rectangle starts at frame × frameHeight. The final false draws the image's own
    // pixels rather than filling its alpha with the current colour.
    g.drawImage (stripe.image, place.area.getX(), place.area.getY(), place.area.getWidth(), place.area.getHeight(), 0,
        place.frame * stripe.frameHeight, stripe.frameWidth, stripe.frameHeight, false);
}

void OndrixLookAndFeel::drawVectorKnob (juce::Graphics& g, int x, int y, int width, int height, float proportion)
{
    // A 4-pixel inset on each side, with sizes floored at zero so tiny bounds give an empty
    // ellipse.
    const juce::Rectangle<float> b (static_cast<float> (x) + 4.0f, static_cast<float> (y) + 4.0f,
        juce::jmax (0.0f, static_cast<float> (width) - 8.0f),
        juce::jmax (0.0f, static_cast<float> (height) - 8.0f));
    const float r = juce::jmin (b.getWidth(), b.getHeight()) * 0.5f;
    const auto c = b.getCentre();

    g.setColour (kNeutralFill);
    g.fillEllipse (b);
    g.setColour (kOutline);
    g.drawEllipse (b, 1.0f);

    juce::Path pointer;
    // The pointer runs from 0.85 r to 0.25 r out from the centre along negative y. The rotation
    // then places it about the knob's centre.
    pointer.addRectangle (-1.5f, -0.85f * r, 3.0f, 0.6f * r);
    // Angles run from 0.75π at proportion 0 to 2.25π at proportion 1, a sweep of 1.5π.
    const float angle = juce::MathConstants<float>::pi * (0.75f + 1.5f * proportion);
    g.setColour (juce::Colours::white);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (c.x, c.y));
}

void OndrixLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
    float sliderPosProportional, float, float, juce::Slider&)
{
    // The slider's start and end angles are ignored; the strip frames fix the sweep.
    drawStripe (g, knobStripe, x, y, width, height, sliderPosProportional);
}

void OndrixLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
    juce::Slider& slider)
{
    // Only sliders carrying the "wheel" property get the strip, and only when the wheel strip
    // loaded; every other linear slider is drawn by the base style.
    if (! propertyIsTrue (slider, "wheel") || ! wheelStripe.image.isValid())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const double minimum = slider.getMinimum();
    const double maximum = slider.getMaximum();
    // Works from the slider's value rather than sliderPos. For a range 0..127, the value 63.5
    // gives 0.5, which is frame 64; an empty or reversed range gives 0.
    const float p = maximum > minimum ? static_cast<float> ((slider.getValue() - minimum) / (maximum - minimum)) : 0.0f;
    drawFrame (g, wheelStripe, x, y, width, height, p);
}

//==============================================================================
void OndrixLookAndFeel::markAsFlatButton (juce::Button& button) { button.getProperties().set ("flatButton", true); }

void OndrixLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
    bool highlighted, bool down)
{
    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());
    // A toggle that is on (the FX button while the effects are shown) is drawn
    // held down.
    down = down || button.getToggleState();

    // Styles are chosen in order: flat first, then dialog, then the image style. A flat button
    // draws nothing unless it is down.
    if (propertyIsTrue (button, "flatButton"))
    {
        if (down)
        {
            g.setColour (juce::Colour (0x14ffffff));
            g.fillRoundedRectangle (0.0f, 0.0f, width, height, 4.0f);
        }
        return;
    }

    // Buttons inside an alert window or dialog window get a rounded outline, with a fill only when
    // they are highlighted or down.
    if (button.findParentComponentOfClass<juce::AlertWindow>() != nullptr
        || button.findParentComponentOfClass<juce::DialogWindow>() != nullptr)
    {
        const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, width - 2.0f), juce::jmax (0.0f, height - 2.0f));
        if (highlighted || down)
        {
            g.setColour (juce::Colour (down ? 0x38d8ecc8 : 0x1ad8ecc8));
            g.fillRoundedRectangle (r, 5.0f);
        }
        g.setColour (juce::Colour (0xd9d8ecc8));
        g.drawRoundedRectangle (r, 5.0f, 1.2f);
        return;
    }

    // The backing image is stretched to the button's full size; without it, a plain dark fill is
    // used.
    if (menuBackImage.isValid())
        g.drawImage (menuBackImage, 0, 0, button.getWidth(), button.getHeight(), 0, 0, menuBackImage.getWidth(),
            menuBackImage.getHeight());
    else
    {
        g.setColour (kDarkFill);
        g.fillRect (0, 0, button.getWidth(), button.getHeight());
    }
    // A pressed or on button gets a translucent dark layer over either backing.
    if (down)
    {
        g.setColour (juce::Colour (0x40000000));
        g.fillRect (0, 0, button.getWidth(), button.getHeight());
    }
}

void OndrixLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The button's own colours are ignored; the text is fitted on one line.
    g.setFont (sectionHeaderFont());
    g.setColour (kMenuText);
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
        juce::Justification::centred, 1);
}

//==============================================================================
void OndrixLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
    juce::TextLayout& layout)
{
    // The settings image is tiled from the window's origin, so it covers windows of any size
    // without stretching.
    if (settingsBackImage.isValid())
    {
        g.setTiledImageFill (settingsBackImage, 0, 0, 1.0f);
        g.fillRect (alert.getLocalBounds());
    }
    else
        g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    layout.draw (g, textArea.toFloat());
}

juce::Array<int> OndrixLookAndFeel::getWidthsForTextButtons (juce::AlertWindow& alert,
    const juce::Array<juce::TextButton*>& buttons)
{
    // Every button gets the widest of the base widths and the 96-pixel minimum. Widths 70 and 110
    // give 110 and 110; widths 50 and 60 give 96 and 96. With no buttons, the result is empty.
    const auto widths = juce::LookAndFeel_V2::getWidthsForTextButtons (alert, buttons);
    juce::Array<int> result;
    if (widths.isEmpty())
        return result;
    int widest = kMinAlertButtonWidth;
    for (const int w : widths)
        widest = juce::jmax (widest, w);
    for (int i = 0; i < widths.size(); ++i)
        result.add (widest);
    return result;
}

juce::Font OndrixLookAndFeel::sectionHeaderFont() const { return fontOrDefault (boldTypeface, kHeaderHeight); }
juce::Font OndrixLookAndFeel::getAlertWindowTitleFont() { return sectionHeaderFont(); }
juce::Font OndrixLookAndFeel::getAlertWindowMessageFont() { return sectionHeaderFont(); }
juce::Font OndrixLookAndFeel::getAlertWindowFont() { return sectionHeaderFont(); }
juce::Font OndrixLookAndFeel::getLabelFont (juce::Label&) { return fontOrDefault (regularTypeface, kLabelHeight); }

juce::Font OndrixLookAndFeel::getPopupMenuFont()
{
    // boldItemActive is true only inside the two menu-item overrides below; at any other time,
    // menus get the regular face.
    return fontOrDefault (boldItemActive ? boldTypeface : regularTypeface, kMenuHeight);
}

//==============================================================================
void OndrixLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int) { g.fillAll (juce::Colour (0xff000000)); }

void OndrixLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
    bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
    const juce::String& text, const juce::String& shortcutKeyText,
    const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Matches item text exactly against boldMenuItems. The base item drawing takes its font from
    // getPopupMenuFont, which sees the flag while this scope is alive.
    const BoldItemScope bold (boldItemActive, boldMenuItems.contains (text));
    juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
        shortcutKeyText, icon, textColour);
}

void OndrixLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
    int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    // Sizing sets the same flag, so a bold item is measured in the font it is drawn in.
    const BoldItemScope bold (boldItemActive, boldMenuItems.contains (text));
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}
