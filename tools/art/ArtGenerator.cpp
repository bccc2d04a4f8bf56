// tarnwell-art: draws every image of the editor's panel with juce::Graphics
// and writes them as PNG files. The output depends only on this source and on
// the fonts passed in: no clock, no system random source.
//
//   tarnwell-art OUT_DIR REGULAR.ttf BOLD.ttf TITLE.ttf
//   tarnwell-art --sheet DIR SHEET.png   (a contact sheet of DIR's images, to look at)

#include "PaletteImage.h"
#include "StripImage.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// The panel's colours.
const juce::Colour kCream (0xffe8e2d4);
const juce::Colour kCaption (0xffcfc8b8);
const juce::Colour kAmber (0xffe9a23b);
const juce::Colour kAmberDeep (0xffb0601a);
const juce::Colour kPanel (0xff221d17);

// Film strips: frames stacked top to bottom, first frame at the minimum.
constexpr int kFrames = 129;
// Frame sizes of the two film strips. writeSheet finds frame i of a strip at y = i * frame height,
// so these heights must match the ones the strips were drawn with.
constexpr int kKnobWidth = 184, kKnobHeight = 196;
constexpr int kWheelWidth = 200, kWheelHeight = 482;
constexpr int kSwitchWidth = 71, kSwitchHeight = 169;
// Panel background size. The background's streak noise has a period of exactly kBackgroundWidth,
// so each row's shifted read wraps around without a seam.
constexpr int kBackgroundWidth = 2000, kBackgroundHeight = 1400;
// Width in pixels of the walnut cheek at each side edge. The right cheek is drawn as a mirror of
// the left one.
constexpr int kWoodWidth = 23;

// A knob turns through 270 degrees, from lower left to lower right.
constexpr float kKnobStartAngle = -0.75f * kPi;
// With kKnobStartAngle of -0.75π, the travel ends at +0.75π. JUCE measures these angles clockwise
// from twelve o'clock, so proportion 0.5 gives angle 0, with the pointer straight up.
constexpr float kKnobSweep = 1.5f * kPi;

// A small xorshift generator, so every image comes out the same on every run. Each image builds
// its own Rng from a fixed seed, so changing the draws of one image does not shift another's.
class Rng
{
public:
    // Xorshift never leaves an all-zero state, so a zero seed is replaced by a fixed nonzero one.
    explicit Rng (std::uint32_t seed) : state (seed != 0 ? seed : 0x9e3779b9u) {}
    std::uint32_t next()
    {
        // The three shift-xor steps, in this order with shifts 13, 17 and 5, make up one step of
        // the generator. Changing any of them changes every image.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in -1..1.
    float bipolar() { return static_cast<float> (next() & 0xffffff) / float (0x800000) - 1.0f; }

private:
    std::uint32_t state;
};

// Smooth noise along one axis that repeats after `period` samples.
std::vector<float> periodicNoise (int period, int knots, Rng& rng)
{
    // One random value in -1..1 per knot. There must be at least one knot, because the loop below
    // takes the index modulo knots.
    std::vector<float> k (static_cast<std::size_t> (knots));
    for (auto& v : k)
        v = rng.bipolar();
    std::vector<float> out (static_cast<std::size_t> (period));
    for (int i = 0; i < period; ++i)
    {
        // Maps sample i onto the knot scale. For example, with period 2000 and 9 knots, i = 1000
        // gives t = 4.5, a = 4, b = 5, f = 0.5 and s = 0.5, which is the mean of knots 4 and 5.
        const float t = static_cast<float> (i) * static_cast<float> (knots) / static_cast<float> (period);
        const int a = static_cast<int> (t) % knots;
        // After the last knot, b wraps to knot 0, so the curve leads back into its first value and
        // repeats seamlessly after `period` samples.
        const int b = (a + 1) % knots;
        const float f = t - std::floor (t);
        // Smoothstep easing: the slope is zero at every knot, so the joined segments show no
        // corners.
        const float s = f * f * (3.0f - 2.0f * f);
        out[static_cast<std::size_t> (i)] = k[static_cast<std::size_t> (a)] * (1.0f - s) + k[static_cast<std::size_t> (b)] * s;
    }
    return out;
}

// Rounds to the nearest integer, then clamps to 0..255. For example, 255.6 becomes 256 and then
// 255, while -0.4 becomes 0.
juce::uint8 clampByte (float v) { return static_cast<juce::uint8> (juce::jlimit (0, 255, static_cast<int> (std::lround (v)))); }

struct Fonts
{
    juce::Typeface::Ptr regular, bold, title;
};

juce::Font fontOf (const juce::Typeface::Ptr& face, float height, float kerning = 0.0f)
{
    juce::Font f (face);
    f.setHeight (height);
    f.setExtraKerningFactor (kerning);
    return f;
}

// The file is deleted first because JUCE's FileOutputStream writes after the existing contents of
// a file. Without the delete, a rerun would append to the old image.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

bool writeStrip (const juce::Image& strip, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    // The strip goes to art::writeStripPng together with the frame count, so the file is written
    // as kFrames frames.
    return out.openedOk() && art::writeStripPng (strip, kFrames, out);
}

bool writeIndexedPng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Used only for images with few colours: the single-colour maker logo and the quantised dialog
    // tile.
    return out.openedOk() && art::writePalettePng (image, out);
}

//==============================================================================
// Knob: a skirted bakelite knob with a knurled rim and a cream pointer, in a
// groove whose amber arc shows the value.
void drawKnobFrame (juce::Graphics& g, float proportion)
{
    // The knob sits centred in its 184 by 196 frame: cy = 98 is half the frame height.
    const float cx = kKnobWidth * 0.5f;
    const float cy = 98.0f;
    // The proportion maps linearly onto the travel. Frame 0 gives -0.75π, frame 64 gives 64/128 =
    // 0.5 and so 0, and frame 128 gives +0.75π.
    const float angle = kKnobStartAngle + kKnobSweep * proportion;
    const float trackRadius = 84.0f;

    // Groove and value arc.
    {
        juce::Path track;
        track.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, kKnobStartAngle, kKnobStartAngle + kKnobSweep, true);
        // The groove is built in three layers: a 9 px near-black stroke, a faint 1 px line just
        // outside it, and a 4 px lighter stroke on top. This leaves a dark border of 2.5 px on
        // each side.
        g.setColour (juce::Colour (0xff0b0907));
        g.strokePath (track, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (juce::Colour (0x14ffffff));
        juce::Path rim;
        rim.addCentredArc (cx, cy, trackRadius + 4.5f, trackRadius + 4.5f, 0.0f, kKnobStartAngle, kKnobStartAngle + kKnobSweep, true);
        g.strokePath (rim, juce::PathStrokeType (1.0f));
        g.setColour (juce::Colour (0xff2c251d));
        g.strokePath (track, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // At proportion 0 the value arc would have zero length, so it is left out, and the first
        // frame shows only the empty groove.
        if (proportion > 0.0f)
        {
            juce::Path value;
            value.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, kKnobStartAngle, angle, true);
            // A wide, faint amber stroke under a narrow solid one gives the value arc a glow.
            g.setColour (kAmber.withAlpha (0.22f));
            g.strokePath (value, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (kAmber);
            g.strokePath (value, juce::PathStrokeType (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        // End marks of the travel.
        for (const float a : { kKnobStartAngle, kKnobStartAngle + kKnobSweep })
        {
            // Small dots mark both ends of the travel, at the track radius.
            const auto p = juce::Point<float> (cx, cy).getPointOnCircumference (trackRadius, a);
            g.setColour (juce::Colour (0xff5a5046));
            g.fillEllipse (p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f);
        }
    }

    // Cast shadow, light from the upper left.
    {
        // A radial gradient centred 3 px right of and 8 px below the knob centre, fading to clear
        // at radius 78. It fills a circle of the same radius, so the shadow falls down and to the
        // right.
        juce::ColourGradient shadow (juce::Colour (0xb0000000), cx + 3.0f, cy + 8.0f, juce::Colour (0x00000000), cx + 3.0f + 78.0f, cy + 8.0f, true);
        g.setGradientFill (shadow);
        g.fillEllipse (cx + 3.0f - 78.0f, cy + 8.0f - 78.0f, 156.0f, 156.0f);
    }

    // Skirt.
    const float skirt = 70.0f;
    {
        // A diagonal gradient runs from light at the upper left to dark at the lower right, with a
        // mid stop to keep the middle from washing out.
        juce::ColourGradient body (juce::Colour (0xff463d33), cx - 40.0f, cy - skirt, juce::Colour (0xff120f0c), cx + 30.0f, cy + skirt, false);
        body.addColour (0.5, juce::Colour (0xff2a241e));
        g.setGradientFill (body);
        g.fillEllipse (cx - skirt, cy - skirt, 2 * skirt, 2 * skirt);

        // Knurls turn with the knob; their brightness follows the fixed light.
        constexpr int knurls = 72;
        for (int i = 0; i < knurls; ++i)
        {
            // The knurl angles start at the pointer angle, so the 72 ridges, one every 5 degrees,
            // rotate with the knob from frame to frame.
            const float a = angle + static_cast<float> (i) * 2.0f * kPi / knurls;
            // The brightness uses the absolute angle, so the highlight stays put while the ridges
            // move. cos(a + π/4) peaks at a = -π/4, which is the upper left in JUCE's
            // clockwise-from-top angles.
            const float light = 0.5f + 0.5f * std::cos (a + 0.25f * kPi); // brightest toward the upper left
            const auto inner = juce::Point<float> (cx, cy).getPointOnCircumference (skirt - 9.0f, a);
            const auto outer = juce::Point<float> (cx, cy).getPointOnCircumference (skirt - 1.0f, a);
            g.setColour (juce::Colours::white.withAlpha (0.03f + 0.16f * light));
            g.drawLine ({ inner, outer }, 1.6f);
            // A dark groove sits half a knurl step (2.5 degrees) after each lit ridge.
            const float b = a + kPi / knurls;
            const auto innerB = juce::Point<float> (cx, cy).getPointOnCircumference (skirt - 9.0f, b);
            const auto outerB = juce::Point<float> (cx, cy).getPointOnCircumference (skirt - 1.0f, b);
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.drawLine ({ innerB, outerB }, 1.4f);
        }
        juce::ColourGradient edge (juce::Colour (0x60ffffff), cx - 40.0f, cy - skirt, juce::Colour (0x40000000), cx + 40.0f, cy + skirt, false);
        g.setGradientFill (edge);
        g.drawEllipse (cx - skirt + 0.5f, cy - skirt + 0.5f, 2 * skirt - 1.0f, 2 * skirt - 1.0f, 1.2f);
    }

    // Cap: a slightly domed top with a dished centre.
    const float cap = 56.0f;
    {
        // A radial shade just below the cap's centre, on a slightly larger ellipse, makes the cap
        // appear to stand above the skirt.
        juce::ColourGradient shade (juce::Colour (0x90000000), cx, cy + 4.0f, juce::Colour (0x00000000), cx, cy + cap + 8.0f, true);
        g.setGradientFill (shade);
        g.fillEllipse (cx - cap - 4.0f, cy - cap, 2 * cap + 8.0f, 2 * cap + 8.0f);

        juce::ColourGradient top (juce::Colour (0xff4b4238), cx - 30.0f, cy - cap, juce::Colour (0xff17130f), cx + 25.0f, cy + cap, false);
        g.setGradientFill (top);
        g.fillEllipse (cx - cap, cy - cap, 2 * cap, 2 * cap);

        // The dish is reversed, with the light stop at the lower right, so it reads as hollow
        // against the cap.
        const float dish = 44.0f;
        juce::ColourGradient dished (juce::Colour (0xff1d1915), cx - 14.0f, cy - dish, juce::Colour (0xff3a332b), cx + 14.0f, cy + dish, false);
        g.setGradientFill (dished);
        g.fillEllipse (cx - dish, cy - dish, 2 * dish, 2 * dish);

        juce::ColourGradient sheen (juce::Colour (0x1effffff), cx - 18.0f, cy - 22.0f, juce::Colour (0x00ffffff), cx - 18.0f + 46.0f, cy - 22.0f, true);
        g.setGradientFill (sheen);
        g.fillEllipse (cx - dish, cy - dish, 2 * dish, 2 * dish);

        juce::ColourGradient rim (juce::Colour (0x70ffffff), cx - 30.0f, cy - cap, juce::Colour (0x30000000), cx + 30.0f, cy + cap, false);
        g.setGradientFill (rim);
        g.drawEllipse (cx - cap + 0.6f, cy - cap + 0.6f, 2 * cap - 1.2f, 2 * cap - 1.2f, 1.3f);
    }

    // Pointer, engraved into the cap and continued across the skirt.
    {
        const auto c = juce::Point<float> (cx, cy);
        // Two separate pointer segments: from radius 16 to radius 51 on the cap, and from radius
        // 59 to radius 68 on the skirt. The gap leaves the cap's edge unbroken.
        const juce::Line<float> onCap (c.getPointOnCircumference (16.0f, angle), c.getPointOnCircumference (cap - 5.0f, angle));
        const juce::Line<float> onSkirt (c.getPointOnCircumference (cap + 3.0f, angle), c.getPointOnCircumference (skirt - 2.0f, angle));
        juce::Path pointer;
        pointer.addLineSegment (onCap, 0.0f);
        juce::Path skirtMark;
        skirtMark.addLineSegment (onSkirt, 0.0f);

        g.setColour (juce::Colour (0x90000000));
        // A wider, dark copy of the cap pointer, offset by (1.2, 1.8), is drawn first so the cream
        // line appears engraved. The skirt mark gets no such shadow.
        g.strokePath (pointer, juce::PathStrokeType (7.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
            juce::AffineTransform::translation (1.2f, 1.8f));
        g.setColour (kCream);
        g.strokePath (pointer, juce::PathStrokeType (5.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.strokePath (skirtMark, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// A film strip of frames of one size: frame i drawn by drawFrame at the
// proportion i / (kFrames - 1), clipped to its own place in the strip.
juce::Image makeStrip (int frameWidth, int frameHeight, void (*drawFrame) (juce::Graphics&, float))
{
    // A tall transparent image holding kFrames frames. For the knob this is 184 by 196 × 129 =
    // 25284 px.
    juce::Image strip (juce::Image::ARGB, frameWidth, frameHeight * kFrames, true);
    juce::Graphics g (strip);
    for (int i = 0; i < kFrames; ++i)
    {
        // The saved state restores the origin and clip after each frame. JUCE's setOrigin is
        // relative to the current origin, so without the restore the offsets would add up frame
        // after frame.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, i * frameHeight);
        g.reduceClipRegion (0, 0, frameWidth, frameHeight);
        // Frame 0 gets proportion 0 and the last frame gets exactly 1.
        drawFrame (g, static_cast<float> (i) / (kFrames - 1));
    }
    return strip;
}

//==============================================================================
// Mod wheel: a ribbed rubber wheel in a recessed slot, seen face on. The
// cream band on the wheel rises from the bottom (minimum) to the top (maximum).
void drawWheelFrame (juce::Graphics& g, float proportion)
{
    const juce::Rectangle<float> housing (18.0f, 4.0f, 164.0f, 474.0f);
    const juce::Rectangle<float> slot (42.0f, 24.0f, 116.0f, 434.0f);
    // With this slot, cy = 241 and radius = 213, so the face spans rows 28 to 453. left = 51 and
    // width = 98 keep 9 px clear on each side.
    const float cy = slot.getCentreY();
    const float radius = slot.getHeight() * 0.5f - 4.0f;
    const float left = slot.getX() + 9.0f;
    const float width = slot.getWidth() - 18.0f;

    // Housing: a raised dark bezel.
    {
        juce::ColourGradient body (juce::Colour (0xff3b342b), 0.0f, housing.getY(), juce::Colour (0xff15120e), 0.0f, housing.getBottom(), false);
        g.setGradientFill (body);
        g.fillRoundedRectangle (housing, 16.0f);
        g.setColour (juce::Colour (0x40ffffff));
        g.drawRoundedRectangle (housing.reduced (0.75f), 16.0f, 1.2f);
        g.setColour (juce::Colour (0xa0000000));
        g.drawRoundedRectangle (housing.expanded (0.5f), 16.5f, 1.0f);
    }

    // The slot's dark interior.
    g.setColour (juce::Colour (0xff050403));
    g.fillRoundedRectangle (slot, 9.0f);

    // The wheel's face, one row at a time: a cylinder lit from above the middle.
    const float markAngle = (-0.33f + 0.66f * proportion) * kPi;
    // The face is drawn one pixel row at a time. Each row is one horizontal slice of the cylinder,
    // with its own angle and light.
    for (int row = static_cast<int> (cy - radius); row < static_cast<int> (cy + radius); ++row)
    {
        const float yc = static_cast<float> (row) + 0.5f;
        // s is +1 at the top of the face and -1 at the bottom. theta runs from +π/2 to -π/2, so
        // positive angles are toward the top.
        const float s = (cy - yc) / radius; // sin of the surface angle
        const float c = std::sqrt (juce::jmax (0.0f, 1.0f - s * s));
        const float theta = std::asin (juce::jlimit (-1.0f, 1.0f, s));
        // The light is brightest where the surface faces forward (c = 1) and slightly stronger
        // above the middle. At s = 0 it is 0.18 + 0.82 × 0.85 ≈ 0.88, and it falls to 0.18 at the
        // edges.
        const float light = 0.18f + 0.82f * std::pow (c, 1.6f) * (0.85f + 0.15f * s);

        // Ribs every 7.5 degrees, moving with the wheel.
        const float step = kPi / 24.0f;
        // The ribs are measured from markAngle, so they move with the band. theta - markAngle can
        // be as low as about -2.6 rad. Adding 64 whole steps (about 8.4 rad) keeps fmod's argument
        // positive without moving any rib.
        const float phase = std::fmod (theta - markAngle + 64.0f * step, step) / step; // 0..1 between ribs
        const float rib = 0.5f + 0.5f * std::cos (phase * 2.0f * kPi);
        // Three tones: a bright crest where rib > 0.82, and otherwise a lighter or darker flank
        // depending on which half of the gap the row falls in.
        const float ribLight = rib > 0.82f ? 1.22f : (phase < 0.5f ? 0.92f : 0.78f);

        // The cream band covers rows within 0.045 rad of markAngle. markAngle runs from -0.33π at
        // proportion 0 to +0.33π at proportion 1, so the band climbs from the bottom of the face
        // to the top.
        const float markDistance = std::abs (theta - markAngle);
        const bool onMark = markDistance < 0.045f;
        const juce::Colour surface = onMark ? kCream.withMultipliedBrightness (0.35f + 0.65f * light)
                                            : juce::Colour (0xff4a4239).withMultipliedBrightness (light * ribLight);

        // Across the row, the colour darkens to 55% at both sides and is flat between 18% and 82%,
        // which rounds the wheel's sides.
        juce::ColourGradient across (surface.withMultipliedBrightness (0.55f), left, yc, surface.withMultipliedBrightness (0.55f), left + width, yc, false);
        across.addColour (0.18, surface);
        across.addColour (0.82, surface);
        g.setGradientFill (across);
        g.fillRect (left, static_cast<float> (row), width, 1.0f);
    }

    // Depth: the slot's lips shade the wheel where it turns away.
    {
        // The lips cover the wheel with dark fades: 60 px at the top of the slot, 70 px at the
        // bottom and 16 px at each side. They are drawn after the face so they lie over it.
        juce::ColourGradient topShade (juce::Colour (0xe0000000), 0.0f, slot.getY(), juce::Colour (0x00000000), 0.0f, slot.getY() + 60.0f, false);
        g.setGradientFill (topShade);
        g.fillRect (slot.withHeight (60.0f));
        juce::ColourGradient bottomShade (juce::Colour (0x00000000), 0.0f, slot.getBottom() - 70.0f, juce::Colour (0xf0000000), 0.0f, slot.getBottom(), false);
        g.setGradientFill (bottomShade);
        g.fillRect (slot.withTop (slot.getBottom() - 70.0f));
        juce::ColourGradient sideShade (juce::Colour (0xa0000000), slot.getX(), 0.0f, juce::Colour (0x00000000), slot.getX() + 16.0f, 0.0f, false);
        g.setGradientFill (sideShade);
        g.fillRect (slot.withWidth (16.0f));
        juce::ColourGradient sideShade2 (juce::Colour (0x00000000), slot.getRight() - 16.0f, 0.0f, juce::Colour (0xa0000000), slot.getRight(), 0.0f, false);
        g.setGradientFill (sideShade2);
        g.fillRect (slot.withLeft (slot.getRight() - 16.0f));
    }
    g.setColour (juce::Colour (0xff000000));
    g.drawRoundedRectangle (slot, 9.0f, 2.0f);
    g.setColour (juce::Colour (0x30ffffff));
    g.drawRoundedRectangle (slot.expanded (1.5f), 10.0f, 1.0f);
}

//==============================================================================
// Lever switch: a chrome bat on a dark plate, with a lamp that glows amber in
// the lit variant.
enum class Lever
{
    up,
    middle,
    down
};

// Each switch is drawn whole into its own image. lever picks the bat's position and lit picks the
// lamp and slot glow.
juce::Image makeSwitch (Lever lever, bool lit)
{
    juce::Image image (juce::Image::ARGB, kSwitchWidth, kSwitchHeight, true);
    juce::Graphics g (image);
    // cx = 35.5 centres everything on the 71 px width. The bat, slot and nut all turn about
    // pivotY.
    const float cx = kSwitchWidth * 0.5f;
    const juce::Rectangle<float> plate (7.0f, 3.0f, 57.0f, 163.0f);
    const float pivotY = 94.0f;

    // Plate.
    {
        g.setColour (juce::Colour (0x80000000));
        g.fillRoundedRectangle (plate.translated (1.5f, 2.0f), 9.0f);
        juce::ColourGradient body (juce::Colour (0xff3e362d), 0.0f, plate.getY(), juce::Colour (0xff17130f), 0.0f, plate.getBottom(), false);
        g.setGradientFill (body);
        g.fillRoundedRectangle (plate, 9.0f);
        g.setColour (juce::Colour (0x48ffffff));
        g.drawRoundedRectangle (plate.reduced (0.75f), 9.0f, 1.2f);
    }

    // Lamp.
    {
        const float ly = 19.0f, r = 7.0f;
        g.setColour (juce::Colour (0xff0a0806));
        g.fillEllipse (cx - r - 2.0f, ly - r - 2.0f, 2 * r + 4.0f, 2 * r + 4.0f);
        if (lit)
        {
            // A radial glow from pale amber near the centre, through kAmber at 45%, to kAmberDeep
            // at the lamp's edge. The unlit lamp uses the same geometry in dull browns.
            juce::ColourGradient glow (juce::Colour (0xffffd69a), cx - 1.5f, ly - 2.0f, kAmberDeep, cx, ly + r, true);
            glow.addColour (0.45, kAmber);
            g.setGradientFill (glow);
        }
        else
        {
            juce::ColourGradient dark (juce::Colour (0xff4a3320), cx - 1.5f, ly - 2.0f, juce::Colour (0xff1c130b), cx, ly + r, true);
            g.setGradientFill (dark);
        }
        g.fillEllipse (cx - r, ly - r, 2 * r, 2 * r);
        // The specular spot is stronger when lit (alpha 0.55) than when dark (0.18).
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.55f : 0.18f));
        g.fillEllipse (cx - 3.5f, ly - 4.5f, 3.5f, 2.5f);
    }

    // Screw at the foot.
    {
        const float sy = 150.0f, r = 6.0f;
        juce::ColourGradient head (juce::Colour (0xff8a8178), cx - 3.0f, sy - 4.0f, juce::Colour (0xff2a251f), cx + 4.0f, sy + 5.0f, false);
        g.setGradientFill (head);
        g.fillEllipse (cx - r, sy - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xc0000000));
        g.drawLine (cx - r + 1.5f, sy + 1.5f, cx + r - 1.5f, sy - 1.5f, 1.6f);
    }

    // Slot, backlit in the lit variant.
    const juce::Rectangle<float> slot (cx - 8.0f, pivotY - 44.0f, 16.0f, 88.0f);
    {
        g.setColour (juce::Colour (0xff050403));
        g.fillRoundedRectangle (slot, 7.0f);
        if (lit)
        {
            // In the lit variant, a radial amber glow from the pivot fades out toward the slot's
            // ends.
            juce::ColourGradient glow (kAmber.withAlpha (0.55f), cx, pivotY, kAmberDeep.withAlpha (0.0f), cx, slot.getY(), true);
            g.setGradientFill (glow);
            g.fillRoundedRectangle (slot.reduced (1.5f), 6.0f);
        }
        g.setColour (juce::Colour (0x30ffffff));
        g.drawRoundedRectangle (slot.expanded (0.8f), 7.5f, 1.0f);
    }

    // Bushing nut.
    {
        const float r = 15.0f;
        juce::ColourGradient nut (juce::Colour (0xffc9c2b8), cx - 8.0f, pivotY - r, juce::Colour (0xff3b352f), cx + 8.0f, pivotY + r, false);
        nut.addColour (0.5, juce::Colour (0xff7d766e));
        g.setGradientFill (nut);
        g.fillEllipse (cx - r, pivotY - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xff1a1714));
        g.fillEllipse (cx - 8.5f, pivotY - 8.5f, 17.0f, 17.0f);
    }

    // Bat.
    auto chrome = [&] (float x0, float x1, float y) {
        // The chrome runs across the bat's width: dark edges, a bright stop at 28% and a grey stop
        // at 55%, like a rounded metal bar lit from the left.
        juce::ColourGradient metal (juce::Colour (0xff3d3832), x0, y, juce::Colour (0xff2a2622), x1, y, false);
        metal.addColour (0.28, juce::Colour (0xfff4f0ea));
        metal.addColour (0.55, juce::Colour (0xff9d968d));
        return metal;
    };
    // In the middle position the bat points straight at the viewer, so only its ball shows over
    // the pivot.
    if (lever == Lever::middle)
    {
        const float r = 11.0f;
        g.setColour (juce::Colour (0x90000000));
        g.fillEllipse (cx - r + 2.5f, pivotY - r + 3.5f, 2 * r, 2 * r);
        juce::ColourGradient ball (juce::Colour (0xffffffff), cx - 4.0f, pivotY - 5.0f, juce::Colour (0xff4a443e), cx + r, pivotY + r, true);
        ball.addColour (0.35, juce::Colour (0xffb8b1a8));
        g.setGradientFill (ball);
        g.fillEllipse (cx - r, pivotY - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0x60000000));
        g.drawEllipse (cx - r, pivotY - r, 2 * r, 2 * r, 1.0f);
    }
    else
    {
        // Up puts the tip at y = 36 and down at y = 152, 58 px from the pivot either way.
        const float dir = lever == Lever::up ? -1.0f : 1.0f;
        const float tipY = pivotY + dir * 58.0f;
        juce::Path bat;
        // The bat tapers from 12 px wide at the pivot to 8 px at the tip.
        bat.startNewSubPath (cx - 6.0f, pivotY);
        bat.lineTo (cx - 4.0f, tipY);
        bat.lineTo (cx + 4.0f, tipY);
        bat.lineTo (cx + 6.0f, pivotY);
        bat.closeSubPath();
        g.setColour (juce::Colour (0x80000000));
        // The shadow of the bat and its ball is offset by (3, 4), matching the light from the
        // upper left used for the knob.
        g.fillPath (bat, juce::AffineTransform::translation (3.0f, 4.0f));
        g.fillEllipse (cx - 8.0f + 3.0f, tipY - 8.0f + 4.0f, 16.0f, 16.0f);
        g.setGradientFill (chrome (cx - 6.0f, cx + 6.0f, pivotY));
        g.fillPath (bat);

        const float r = 8.5f;
        juce::ColourGradient ball (juce::Colour (0xffffffff), cx - 3.0f, tipY - 3.5f, juce::Colour (0xff45403a), cx + r, tipY + r, true);
        ball.addColour (0.35, juce::Colour (0xffb8b1a8));
        g.setGradientFill (ball);
        g.fillEllipse (cx - r, tipY - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0x60000000));
        g.drawEllipse (cx - r, tipY - r, 2 * r, 2 * r, 1.0f);
    }
    return image;
}

//==============================================================================
// Panel background: a dark, warm, finely brushed surface with walnut cheeks at
// both side edges.
juce::Image makeBackground()
{
    // The image is not cleared because the loop below writes every pixel, fully opaque.
    juce::Image image (juce::Image::ARGB, kBackgroundWidth, kBackgroundHeight, false);
    // All five noise tables and the per-row values come from this one generator in this order.
    // Adding, removing or reordering a draw changes everything drawn after it.
    Rng rng (0x5eed0001u);
    const auto streaksA = periodicNoise (kBackgroundWidth, 9, rng);
    const auto streaksB = periodicNoise (kBackgroundWidth, 41, rng);

    // Per-row brushing: each row has its own slight offset and its own phase.
    std::vector<float> rowLevel (kBackgroundHeight);
    std::vector<int> rowShift (kBackgroundHeight);
    for (int y = 0; y < kBackgroundHeight; ++y)
    {
        rowLevel[static_cast<std::size_t> (y)] = rng.bipolar();
        // Each row reads the streak noise from its own random offset, so the brushing does not
        // line up vertically.
        rowShift[static_cast<std::size_t> (y)] = static_cast<int> (rng.next() % kBackgroundWidth);
    }

    // Walnut grain: lines that wander slowly down the cheek.
    const auto wander = periodicNoise (kBackgroundHeight, 23, rng);
    const auto figure = periodicNoise (kBackgroundHeight, 140, rng);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const float cxPanel = kBackgroundWidth * 0.5f;
    const float cyPanel = kBackgroundHeight * 0.47f;
    for (int y = 0; y < kBackgroundHeight; ++y)
    {
        const auto ys = static_cast<std::size_t> (y);
        for (int x = 0; x < kBackgroundWidth; ++x)
        {
            // Columns 0 to 22 and 1977 to 1999 are wood; everything in between is panel.
            const bool wood = x < kWoodWidth || x >= kBackgroundWidth - kWoodWidth;
            float r, gr, b;
            if (wood)
            {
                // The right cheek mirrors the left one: x = 1999 maps to wx = 0.
                const int wx = x < kWoodWidth ? x : kBackgroundWidth - 1 - x;
                // The row's noise shifts the grain coordinate, so the grain lines drift slowly
                // sideways going down the cheek.
                const float u = static_cast<float> (wx) + 6.0f * wander[ys] + 1.5f * figure[ys];
                const float grain = 0.5f + 0.5f * std::sin (u * 1.15f + 0.6f * std::sin (u * 0.21f));
                const float fine = 0.5f + 0.5f * std::sin (u * 3.7f + 2.0f * wander[ys]);
                // Rounded cheek: darker toward the panel and at the outer edge.
                const float edge = std::sin (kPi * (static_cast<float> (wx) + 0.5f) / kWoodWidth);
                const float shade = (0.62f + 0.38f * edge) * (0.86f + 0.14f * fine);
                const float tone = 0.55f + 0.45f * grain;
                r = (70.0f + 46.0f * tone) * shade;
                gr = (40.0f + 26.0f * tone) * shade;
                b = (22.0f + 14.0f * tone) * shade;
            }
            else
            {
                const auto xs = static_cast<std::size_t> ((x + rowShift[ys]) % kBackgroundWidth);
                // The brushing adds a few levels either way to the base panel colour. At most this
                // is 2.2 + 1.6 + 1.1 = 4.9.
                const float brushed = 2.2f * rowLevel[ys] + 1.6f * streaksA[xs] + 1.1f * streaksB[xs];
                // A soft pool of light a little above the middle.
                const float dx = (static_cast<float> (x) - cxPanel) / cxPanel;
                // The pool is centred at 47% of the height (y = 658), and both distances are
                // scaled by half the panel's size.
                const float dy = (static_cast<float> (y) - cyPanel) / (kBackgroundHeight * 0.5f);
                // The pool factor is 1 at the centre and falls to 0.72 where the weighted distance
                // reaches 1, staying there beyond it.
                const float pool = 1.0f - 0.28f * juce::jmin (1.0f, dx * dx * 0.7f + dy * dy);
                // The small constants +4, +3 and +2 are added after the pool, so even the dimmest
                // areas keep a warm tint.
                r = (static_cast<float> (kPanel.getRed()) + brushed) * pool + 4.0f;
                gr = (static_cast<float> (kPanel.getGreen()) + brushed) * pool + 3.0f;
                b = (static_cast<float> (kPanel.getBlue()) + brushed * 0.8f) * pool + 2.0f;
            }
            data.setPixelColour (x, y, juce::Colour (clampByte (r), clampByte (gr), clampByte (b), static_cast<juce::uint8> (255)));
        }
    }
    return image;
}

//==============================================================================
// Bar and button background: a dark rail lit along its top edge, even along
// its length so that it stretches to any width.
juce::Image makeMenuBack()
{
    // The menu rail is 504 by 64 px, the size writeSheet reads it back at.
    constexpr int w = 504, h = 64;
    juce::Image image (juce::Image::ARGB, w, h, false);
    Rng rng (0x5eed0002u);
    std::vector<float> rows (h);
    for (auto& v : rows)
        v = rng.bipolar();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        const float t = static_cast<float> (y) / (h - 1);
        // Top to bottom: a bright lip, the rail's face darkening downwards, a dark foot.
        float level = 0.0f;
        // Rows 0 and 1 form the bright lip (86 and 64), and rows 62 and 63 the dark foot (8). The
        // face in between fades from about 49 down to 22. For example, y = 32 gives t ≈ 0.508 and
        // a level of about 35.8 before noise.
        if (y == 0)
            level = 86.0f;
        else if (y == 1)
            level = 64.0f;
        else if (y >= h - 2)
            level = 8.0f;
        else
            level = 50.0f - 28.0f * t + 1.4f * rows[static_cast<std::size_t> (y)];
        // Every pixel in a row has the same colour, so stretching the image sideways changes
        // nothing.
        for (int x = 0; x < w; ++x)
            data.setPixelColour (x, y,
                juce::Colour (clampByte (level * 0.86f + 2.0f), clampByte (level * 0.76f + 1.0f),
                    clampByte (level * 0.62f), static_cast<juce::uint8> (255)));
    }
    return image;
}

// Dialog tile: a dark green-black weave that repeats seamlessly both ways.
juce::Image makeSettingsBack()
{
    constexpr int w = 300, h = 38;
    // RGB with no alpha, since the tile is opaque.
    juce::Image image (juce::Image::RGB, w, h, false);
    Rng rng (0x5eed0003u);
    // The streak noise has a period equal to the tile width, so each row joins its own start
    // across the left and right edges.
    const auto along = periodicNoise (w, 15, rng);
    std::vector<float> rows (h);
    for (auto& v : rows)
        v = rng.bipolar();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Each row reads the streak 37 px further along, which slants it into a weave. The
            // ±0.6 checkerboard alternates every pixel, and with even width and height it
            // continues across both edges.
            const float v = 1.6f * rows[static_cast<std::size_t> (y)] + 1.4f * along[static_cast<std::size_t> ((x + 37 * y) % w)]
                            + ((x + y) % 2 == 0 ? 0.6f : -0.6f);
            // Quantised to whole steps, so the tile needs only a small palette.
            const float step = std::round (v);
            data.setPixelColour (x, y, juce::Colour (clampByte (16.0f + step), clampByte (22.0f + step * 1.2f), clampByte (15.0f + step)));
        }
    return image;
}

//==============================================================================
juce::Image makeLogo (const Fonts& fonts)
{
    // The title image is 236 by 84, with the name in the top 60 px and a tagline underneath.
    juce::Image image (juce::Image::ARGB, 236, 84, true);
    juce::Graphics g (image);
    const auto title = fontOf (fonts.title, 58.0f);
    const juce::Rectangle<int> titleArea (0, 0, 236, 60);
    g.setFont (title);
    g.setColour (juce::Colour (0xa0000000));
    // A dark copy of the text offset by (2, 2) sits under the cream text as a shadow.
    g.drawText ("Tarnwell", titleArea.translated (2, 2), juce::Justification::centred, false);
    g.setColour (kCream);
    g.drawText ("Tarnwell", titleArea, juce::Justification::centred, false);

    g.setColour (kAmber);
    g.fillRect (20.0f, 62.0f, 196.0f, 1.5f);
    // Extra kerning spreads the small capitals of the tagline.
    g.setFont (fontOf (fonts.bold, 13.0f, 0.28f));
    g.setColour (kCaption);
    g.drawText ("MONO SYNTHESIZER", juce::Rectangle<int> (0, 66, 236, 16), juce::Justification::centred, false);
    return image;
}

// Maker logo, knocked out in one colour: a mark above the name.
juce::Image makeMakerLogo (const Fonts& fonts)
{
    // Everything is in kCream on a transparent background, so the image needs only a few colours
    // for the indexed writer.
    juce::Image image (juce::Image::ARGB, 236, 93, true);
    juce::Graphics g (image);
    g.setColour (kCream);

    // The mark: a ring holding three rising bars.
    const float cx = 118.0f, cy = 28.0f, r = 23.0f;
    // The ring has radius 23 and is centred at (118, 28). 118 is half of 236, so the mark is
    // centred horizontally.
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 3.0f);
    const float bars[] { 14.0f, 22.0f, 30.0f };
    for (int i = 0; i < 3; ++i)
    {
        // The bars start at x = 106, 115 and 124 and are 6 px wide, so they span 106 to 130,
        // centred on cx. All three end at y = cy + 13 = 41, inside the ring.
        const float x = cx - 12.0f + static_cast<float> (i) * 9.0f;
        g.fillRoundedRectangle (x, cy + 13.0f - bars[i], 6.0f, bars[i], 1.5f);
    }

    g.setFont (fontOf (fonts.bold, 27.0f, 0.22f));
    g.drawText ("BRANNICK", juce::Rectangle<int> (0, 56, 236, 34), juce::Justification::centred, false);
    return image;
}

// Frames of the strips and every other image side by side on the panel colour.
int writeSheet (const juce::File& dir, const juce::File& sheetFile)
{
    // Each image is loaded from the output directory. If a file is missing, its draw calls below
    // get an empty image.
    auto load = [&] (const char* name) { return juce::ImageFileFormat::loadFrom (dir.getChildFile (name)); };
    juce::Image sheet (juce::Image::ARGB, 1500, 1000, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff1a1712));

    const auto background = load ("background.png");
    // A 2000 by 700 band of the background, starting at y = 300, is scaled into 1290 by 440.
    g.drawImage (background, 0, 560, 1290, 440, 0, 300, 2000, 700);

    const auto knob = load ("knob_small_129fr.png");
    // Frame 0 is the minimum, frame 64 the centre and frame 128 the maximum. Frame i starts at y =
    // i × kKnobHeight in the strip.
    const int knobFrames[] { 0, 16, 64, 100, 128 };
    for (int i = 0; i < 5; ++i)
    {
        g.drawImage (knob, 10 + i * 190, 10, 184, 196, 0, knobFrames[i] * kKnobHeight, kKnobWidth, kKnobHeight);
        // Smaller copies of the same frames, at about 3/8 size, show how the knob reads at panel
        // scale.
        g.drawImage (knob, 10 + i * 80, 600, 69, 73, 0, knobFrames[i] * kKnobHeight, kKnobWidth, kKnobHeight);
    }
    const auto wheel = load ("wheel_129fr.png");
    for (int i = 0; i < 3; ++i)
        g.drawImage (wheel, 960 + i * 180, 10, 170, 410, 0, i * 64 * kWheelHeight, kWheelWidth, kWheelHeight);
    g.drawImage (wheel, 420, 590, 40, 97, 0, 40 * kWheelHeight, kWheelWidth, kWheelHeight);

    const char* switches[] { "vsw_up.png", "vsw_mid.png", "vsw_down.png", "vsw_up_on.png", "vsw_mid_on.png", "vsw_down_on.png" };
    for (int i = 0; i < 6; ++i)
    {
        const auto s = load (switches[i]);
        g.drawImageAt (s, 10 + i * 80, 220);
        // The switches also appear squeezed to 16 by 37 px, near panel size.
        g.drawImage (s, 500 + i * 30, 600, 16, 37, 0, 0, s.getWidth(), s.getHeight());
    }
    g.drawImageAt (load ("logo.png"), 500, 220);
    g.drawImageAt (load ("brannick_logo_knockout.png"), 500, 320);
    g.drawImage (load ("menu_back.png"), 0, 430, 1290, 48, 0, 0, 504, 64);
    // The tile fill is anchored at the sheet's origin, so the square shows how the tile repeats.
    g.setTiledImageFill (load ("settings_back.png"), 0, 0, 1.0f);
    g.fillRect (760, 220, 190, 190);
    // The result is returned as the process exit code: 0 if the sheet was written, 1 if not.
    return writePng (sheet, sheetFile) ? 0 : 1;
}

juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return nullptr;
    // The font comes from the file's bytes rather than from the system, so the output depends only
    // on the files passed in.
    auto face = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    // A typeface object comes back even for data that is no font: check for glyphs.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    if (face != nullptr)
        face->getGlyphPositions ("Ta", glyphs, offsets);
    // The last offset is the end position of "Ta", which is its total advance. If it is not
    // positive, the data gave no usable glyphs.
    if (face == nullptr || offsets.isEmpty() || offsets.getLast() <= 0.0f)
        return nullptr;
    return face;
}
} // namespace

int main (int argc, char** argv)
{
    // The sheet mode needs exactly two more arguments. Any other argument count falls through to
    // the art mode's check.
    if (argc == 4 && juce::String (argv[1]) == "--sheet")
        return writeSheet (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]),
            juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    // Exit code 2 means wrong usage; exit code 1 means a file could not be read or written.
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: tarnwell-art OUT_DIR REGULAR.ttf BOLD.ttf TITLE.ttf\n");
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! out.createDirectory())
    {
        std::fprintf (stderr, "[Art] cannot create %s\n", argv[1]);
        return 1;
    }

    Fonts fonts;
    fonts.regular = loadTypeface (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    fonts.bold = loadTypeface (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    fonts.title = loadTypeface (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]));
    // All three fonts must load before any image is drawn, so a bad font file never leaves a
    // partial set of images.
    if (fonts.regular == nullptr || fonts.bold == nullptr || fonts.title == nullptr)
    {
        std::fprintf (stderr, "[Art] a font file could not be read\n");
        return 1;
    }

    // ok collects failures. Each failed file is reported and the rest are still written, and the
    // exit code is 1 if any of them failed.
    bool ok = true;
    auto write = [&] (const char* name, bool written) {
        if (! written)
        {
            std::fprintf (stderr, "[Art] could not write %s\n", name);
            ok = false;
        }
    };
    // These file names must match the ones writeSheet loads.
    const std::pair<const char*, std::pair<Lever, bool>> switches[] {
        { "vsw_up.png", { Lever::up, false } },
        { "vsw_mid.png", { Lever::middle, false } },
        { "vsw_down.png", { Lever::down, false } },
        { "vsw_up_on.png", { Lever::up, true } },
        { "vsw_mid_on.png", { Lever::middle, true } },
        { "vsw_down_on.png", { Lever::down, true } },
    };
    for (const auto& [name, look] : switches)
        write (name, writePng (makeSwitch (look.first, look.second), out.getChildFile (name)));
    // Both strips go through makeStrip, so each frame lands at i × frame height, as writeSheet
    // expects.
    write ("knob_small_129fr.png", writeStrip (makeStrip (kKnobWidth, kKnobHeight, drawKnobFrame), out.getChildFile ("knob_small_129fr.png")));
    write ("wheel_129fr.png", writeStrip (makeStrip (kWheelWidth, kWheelHeight, drawWheelFrame), out.getChildFile ("wheel_129fr.png")));
    write ("background.png", writePng (makeBackground(), out.getChildFile ("background.png")));
    write ("logo.png", writePng (makeLogo (fonts), out.getChildFile ("logo.png")));
    // The two images with few colours go through the indexed writer; all the others are written as
    // ordinary PNG files.
    write ("brannick_logo_knockout.png", writeIndexedPng (makeMakerLogo (fonts), out.getChildFile ("brannick_logo_knockout.png")));
    write ("menu_back.png", writePng (makeMenuBack(), out.getChildFile ("menu_back.png")));
    write ("settings_back.png", writeIndexedPng (makeSettingsBack(), out.getChildFile ("settings_back.png")));
    return ok ? 0 : 1;
}
