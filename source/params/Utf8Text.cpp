/*
 * Reads UTF-8 one sequence at a time, judged by its lead byte. sequenceLength gives the length of
 * the valid sequence at the front; isWellFormed and sanitised step through the bytes by that
 * length. Where no sequence starts, sanitised writes U+FFFD and moves on by a single byte.
 */
#include "Utf8Text.h"

namespace utf8text
{
namespace
{
constexpr std::string_view kReplacement = "\xef\xbf\xbd"; // U+FFFD
} // namespace

std::size_t sequenceLength (std::string_view bytes) noexcept
{
    if (bytes.empty())
        return 0;
    const auto byte = [&bytes] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const unsigned char lead = byte (0);
    std::size_t length = 0;
    // Only the second byte's range depends on the lead. For example, E0 80 80 is rejected because
    // its second byte is below A0, which would encode a value below U+0800.
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only give overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // shorter forms are overlong
        else if (lead == 0xed)
            high = 0x9f; // U+D800 and above are surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90; // shorter forms are overlong
        else if (lead == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    }
    else
        return 0;

    // The size test comes first, so byte (1) is only read when it exists.
    if (bytes.size() < length || byte (1) < low || byte (1) > high)
        return 0;
    // Later bytes only need the 10xxxxxx pattern.
    for (std::size_t i = 2; i < length; ++i)
        if ((byte (i) & 0xc0) != 0x80)
            return 0;
    return length;
}

bool isWellFormed (std::string_view bytes) noexcept
{
    while (! bytes.empty())
    {
        const auto length = sequenceLength (bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix (length);
    }
    return true;
}

std::string sanitised (std::string_view bytes, Nul nul)
{
    std::string text;
    text.reserve (bytes.size());
    while (! bytes.empty())
    {
        const auto length = sequenceLength (bytes);
        // NUL is a valid one-byte sequence, so it is replaced only when Nul::replace asks for it.
        if (length > 0 && ! (nul == Nul::replace && bytes.front() == '\0'))
            text.append (bytes.substr (0, length));
        else
            text.append (kReplacement);
        // Stepping by one on failure means a cut-short "\xe2\x82" yields two U+FFFD.
        bytes.remove_prefix (length > 0 ? length : 1);
    }
    return text;
}
} // namespace utf8text
