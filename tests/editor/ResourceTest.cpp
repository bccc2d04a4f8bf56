// The embedded files: identifiers and order, the hashed lookup, and every
// image decoding at the size the editor's drawing relies on.

#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// One row per embedded file, in the list's order; a width of 0 marks a file that is not an image,
// which the decode test skips.
struct Expected
{
    const char* identifier;
    const char* file;
    int width = 0; // images only
    int height = 0;
    // Palette rows expect PNG colour type 3, the others 6.
    bool indexed = false; // 8-bit palette PNG
};

// In BinaryData's order.
const Expected kExpected[] {
    { "FactoryPresets_zip", "FactoryPresets.zip" },
    { "vsw_up_png", "vsw_up.png", 71, 169 },
    { "vsw_mid_png", "vsw_mid.png", 71, 169 },
    { "vsw_down_png", "vsw_down.png", 71, 169 },
    { "vsw_up_on_png", "vsw_up_on.png", 71, 169 },
    { "vsw_mid_on_png", "vsw_mid_on.png", 71, 169 },
    { "vsw_down_on_png", "vsw_down_on.png", 71, 169 },
    { "knob_small_129fr_png", "knob_small_129fr.png", 184, 129 * 196 },
    { "wheel_129fr_png", "wheel_129fr.png", 200, 129 * 482 },
    { "background_png", "background.png", 2000, 1400 },
    { "logo_png", "logo.png", 236, 84 },
    { "brannick_logo_knockout_png", "brannick_logo_knockout.png", 236, 93, true },
    { "menu_back_png", "menu_back.png", 504, 64 },
    { "settings_back_png", "settings_back.png", 300, 38, true },
    { "PlayRegular_ttf", "PlayRegular.ttf" },
    { "PlayBold_ttf", "PlayBold.ttf" },
    { "AmericanUncial_ttf", "AmericanUncial.ttf" },
};
// The row count, checked against the resource list's own size.
constexpr int kCount = static_cast<int> (std::size (kExpected));

// The PNG header's colour type: 6 is RGBA, 3 is palette.
int pngColourType (const char* data, int size)
{
    // A PNG starts with an 8-byte signature and the IHDR chunk's 4-byte length and 4-byte type;
    // width and height take the next 8 bytes, putting bit depth at offset 24 and colour type at
    // 25. Data too short to hold the byte gives -1.
    return size > 25 ? static_cast<unsigned char> (data[25]) : -1;
}

int pngBitDepth (const char* data, int size)
{
    return size > 24 ? static_cast<unsigned char> (data[24]) : -1;
}
} // namespace

// namedResourceList and originalFilenames are parallel arrays; both must follow kExpected's order.
TEST (Resources, ListHoldsEveryFileInOrder)
{
    ASSERT_EQ (BinaryData::namedResourceListSize, kCount);
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE (kExpected[i].identifier);
        EXPECT_STREQ (BinaryData::namedResourceList[i], kExpected[i].identifier);
        EXPECT_STREQ (BinaryData::originalFilenames[i], kExpected[i].file);
    }
}

TEST (Resources, LookupByIdentifierGivesTheFileAndItsSize)
{
    // Same order as kExpected, so row i pairs with the same file.
    const std::pair<const char*, int> direct[] {
        { BinaryData::FactoryPresets_zip, BinaryData::FactoryPresets_zipSize },
        { BinaryData::vsw_up_png, BinaryData::vsw_up_pngSize },
        { BinaryData::vsw_mid_png, BinaryData::vsw_mid_pngSize },
        { BinaryData::vsw_down_png, BinaryData::vsw_down_pngSize },
        { BinaryData::vsw_up_on_png, BinaryData::vsw_up_on_pngSize },
        { BinaryData::vsw_mid_on_png, BinaryData::vsw_mid_on_pngSize },
        { BinaryData::vsw_down_on_png, BinaryData::vsw_down_on_pngSize },
        { BinaryData::knob_small_129fr_png, BinaryData::knob_small_129fr_pngSize },
        { BinaryData::wheel_129fr_png, BinaryData::wheel_129fr_pngSize },
        { BinaryData::background_png, BinaryData::background_pngSize },
        { BinaryData::logo_png, BinaryData::logo_pngSize },
        { BinaryData::brannick_logo_knockout_png, BinaryData::brannick_logo_knockout_pngSize },
        { BinaryData::menu_back_png, BinaryData::menu_back_pngSize },
        { BinaryData::settings_back_png, BinaryData::settings_back_pngSize },
        { BinaryData::PlayRegular_ttf, BinaryData::PlayRegular_ttfSize },
        { BinaryData::PlayBold_ttf, BinaryData::PlayBold_ttfSize },
        { BinaryData::AmericanUncial_ttf, BinaryData::AmericanUncial_ttfSize },
    };
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE (kExpected[i].identifier);
        int size = -1;
        // Lookup must return the very pointer of the direct symbol and set size to that symbol's
        // size constant; the reads at size and size + 1 below rely on the two terminating bytes
        // lying inside the embedded array.
        EXPECT_EQ (BinaryData::getNamedResource (kExpected[i].identifier, size), direct[i].first);
        EXPECT_EQ (size, direct[i].second);
        EXPECT_GT (size, 0);
        // Two zero bytes follow each file and are not counted.
        EXPECT_EQ (direct[i].first[size], 0);
        EXPECT_EQ (direct[i].first[size + 1], 0);
    }
}

TEST (Resources, LookupComparesTheSigned31Hash)
{
    // h = 31 h + c over the bytes, bytes above 0x7f counting as negative.
    auto hash = [] (const char* s) {
        // The arithmetic wraps in 32 bits, and each byte is sign-extended first, so a byte of 0xff
        // adds -1 rather than 255.
        std::uint32_t h = 0;
        for (; *s != 0; ++s)
            h = 31u * h + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*s)));
        return h;
    };
    EXPECT_EQ (hash ("logo_png"), 0x78ded995u);
    EXPECT_EQ (hash ("FactoryPresets_zip"), 0x302cae8cu);

    // Only the hash is compared: another text with the logo's hash finds the logo.
    // "logo_png" and "logo_poH" differ in the last two bytes by +1 and -31.
    ASSERT_EQ (hash ("logo_poH"), hash ("logo_png"));
    int size = 0;
    // Raising the second-to-last byte by 1 adds 31 to the final hash and lowering the last byte by
    // 31 takes it away again, so the two texts collide; since only hashes are compared, the other
    // text returns the logo and its size.
    EXPECT_EQ (BinaryData::getNamedResource ("logo_poH", size), BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);

    // A high byte changes the hash as a negative value would.
    EXPECT_EQ (BinaryData::getNamedResource ("logo_png\xff", size), nullptr);
}

TEST (Resources, NamesThatAreNoIdentifierFindNothing)
{
    // Near misses in letter case, separator, spacing or length, and the empty string, find
    // nothing.
    for (const char* name : { "logo.png", "LOGO_PNG", "Logo_png", "", "logo_png ", "FactoryPresets" })
    {
        SCOPED_TRACE (name);
        // Starts non-zero so the test shows that a failed lookup writes 0.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    int size = 12345;
    // A null name also finds nothing and sets size to 0.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Resources, OriginalFilenameAnswersForTheListsOwnPointers)
{
    // Row 7 of the list is the small knob strip.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[7]), "knob_small_129fr.png");
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]),
            BinaryData::originalFilenames[i]);

    // The same text at another address is not one of the list's pointers.
    char separate[32];
    // A copy of the same identifier in a local buffer: the lookup matches by address, so it finds
    // nothing.
    std::strcpy (separate, "knob_small_129fr_png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (separate), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

// Each image is first checked at header level (8-bit depth, palette or RGBA), then decoded with
// JUCE to its listed width and height.
TEST (Resources, EveryImageDecodesAtItsSize)
{
    for (const auto& e : kExpected)
    {
        if (e.width == 0)
            continue;
        SCOPED_TRACE (e.identifier);
        int size = 0;
        const char* data = BinaryData::getNamedResource (e.identifier, size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (pngColourType (data, size), e.indexed ? 3 : 6);
        EXPECT_EQ (pngBitDepth (data, size), 8);

        const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
    }
}

// Each strip stacks 129 frames vertically: the knob is 129 x 196 = 25284 rows tall, the wheel 129
// x 482 = 62178.
TEST (Resources, StripsHoldExactly129EqualFrames)
{
    struct Strip
    {
        const char* data;
        int size, frameWidth, frameHeight;
    };
    for (const auto& s : { Strip { BinaryData::knob_small_129fr_png, BinaryData::knob_small_129fr_pngSize, 184, 196 },
             Strip { BinaryData::wheel_129fr_png, BinaryData::wheel_129fr_pngSize, 200, 482 } })
    {
        const auto image = juce::ImageFileFormat::loadFrom (s.data, static_cast<size_t> (s.size));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getHeight() % 129, 0);
        EXPECT_EQ (image.getHeight() / 129, s.frameHeight);
        EXPECT_EQ (image.getWidth(), s.frameWidth);

        // Frames differ from one another (the control moves), and the first
        // and last rows of each frame belong to that frame alone: frame k
        // drawn on its own shows the same pixels as rows k x h .. (k + 1) x h - 1.
        auto frame = [&] (int k) { return image.getClippedImage ({ 0, k * s.frameHeight, s.frameWidth, s.frameHeight }); };
        // Counts pixel positions where two frames of the same size differ; frame k covers rows k x
        // h onwards, so knob frame 64 starts at row 12544.
        auto differ = [] (const juce::Image& a, const juce::Image& b) {
            int count = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            return count;
        };
        // Frames far apart differ in over 200 pixels, and neighbouring frames 63 and 64 in at
        // least one.
        EXPECT_GT (differ (frame (0), frame (64)), 200);
        EXPECT_GT (differ (frame (64), frame (128)), 200);
        EXPECT_GT (differ (frame (63), frame (64)), 0);
    }
}

// The two text fonts must load from memory and report the family and style given in their rows.
TEST (Resources, FontsAreTheirFamilies)
{
    struct Font
    {
        const char* data;
        int size;
        const char* family;
        const char* style;
    };
    for (const auto& f : { Font { BinaryData::PlayRegular_ttf, BinaryData::PlayRegular_ttfSize, "Play", "Regular" },
             Font { BinaryData::PlayBold_ttf, BinaryData::PlayBold_ttfSize, "Play", "Bold" } })
    {
        SCOPED_TRACE (f.style);
        const auto face = juce::Typeface::createSystemTypefaceFor (f.data, static_cast<size_t> (f.size));
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), f.family);
        EXPECT_EQ (face->getStyle(), f.style);
    }
    // The title font: a TrueType file with glyphs for the title.
    const auto title = juce::Typeface::createSystemTypefaceFor (BinaryData::AmericanUncial_ttf,
        static_cast<size_t> (BinaryData::AmericanUncial_ttfSize));
    ASSERT_NE (title, nullptr);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // An eight-letter title must map to eight glyphs, and a last offset above 1 shows that the
    // glyphs advance.
    title->getGlyphPositions ("Tarnwell", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 8);
    EXPECT_GT (offsets.getLast(), 1.0f);
    // The first four bytes 00 01 00 00 are the TrueType outline version tag at the start of the
    // file.
    EXPECT_EQ (std::string (BinaryData::AmericanUncial_ttf, 4), std::string ("\0\1\0\0", 4));
}
