/*
 * Checks the parameter table's shape at compile time: entries per kind and per text pair, how many
 * globals there are and where each goes in kGlobalIds, the form and uniqueness of IDs and host
 * IDs, choice ranges against list lengths, and where a few IDs sit. Each check is a constexpr
 * function used in a static_assert, so a table edit that breaks one stops the build.
 */
#include "ParameterTable.h"

#include <array>

namespace params
{
namespace
{
// Compile-time checks of the table's shape. The ranges and defaults
// themselves are checked entry by entry in the tests.
constexpr int count (Kind kind)
{
    int n = 0;
    for (const auto& p : kParameters)
        n += p.kind == kind ? 1 : 0;
    return n;
}

constexpr int count (Text text)
{
    int n = 0;
    for (const auto& p : kParameters)
        n += p.kind == Kind::floatParam && p.text == text ? 1 : 0;
    return n;
}

constexpr int countGlobals()
{
    int n = 0;
    for (const auto& p : kParameters)
        n += p.global ? 1 : 0;
    return n;
}

// Each global has a place of its own in kGlobalIds; the rest have none.
constexpr bool globalOrdersAreDistinctPlaces()
{
    std::array<bool, kNumGlobalParameters> taken {};
    for (const auto& p : kParameters)
    {
        if (! p.global)
        {
            // A local entry must leave globalOrder at 0.
            if (p.globalOrder != 0)
                return false;
            continue;
        }
        // The bound is tested before taken[] is indexed, so an order that is too large returns
        // false instead of reading past the array.
        if (p.globalOrder >= kNumGlobalParameters || taken[p.globalOrder])
            return false;
        taken[p.globalOrder] = true;
    }
    return true;
}

constexpr bool isCamelCaseAscii (std::string_view id)
{
    // The first character must be a lowercase ASCII letter, and the rest ASCII letters or digits.
    if (id.empty() || ! (id[0] >= 'a' && id[0] <= 'z'))
        return false;
    for (const char c : id)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

constexpr bool idsAndHostIdsAreUnique()
{
    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto a = kParameters[static_cast<std::size_t> (i)].id;
        if (! isCamelCaseAscii (a))
            return false;
        for (int j = i + 1; j < kNumParameters; ++j)
        {
            const auto b = kParameters[static_cast<std::size_t> (j)].id;
            // Two different IDs can still share a host ID: "aa" and "bB" both hash to 97·31 + 97 =
            // 98·31 + 66 = 3104.
            if (a == b || hostId (a) == hostId (b))
                return false;
        }
    }
    return true;
}

constexpr bool choicesMatchRanges()
{
    for (const auto& p : kParameters)
    {
        const bool isChoice = p.kind == Kind::choiceParam;
        // A list must be non-empty exactly when the kind is a choice.
        if (isChoice != (p.choices.size > 0))
            return false;
        // The range must end at the last index; for example, the 19 clock texts need end 18, and a
        // default of 11 passes.
        if (isChoice && (p.end != float (p.choices.size - 1) || p.defaultValue > p.end))
            return false;
    }
    return true;
}

static_assert (count (Kind::floatParam) == 54);
static_assert (count (Kind::switchParam) == 26);
static_assert (count (Kind::choiceParam) == 14);
static_assert (count (Text::pct) == 25);
static_assert (count (Text::semis) == 4);
static_assert (count (Text::lfoHz) == 1 && count (Text::ensRate) == 1 && count (Text::ensDepth) == 1);
static_assert (count (Text::standard) == 22);
// countGlobals repeats the header's own count, so asserting that both equal 6 fixes the number of
// globals.
static_assert (countGlobals() == 6 && kNumGlobalParameters == 6);
static_assert (globalOrdersAreDistinctPlaces());
static_assert (idsAndHostIdsAreUnique());
static_assert (choicesMatchRanges());
// These positions are persistent keys, so the first entry, a mid-table one, a late one and the
// last are pinned.
static_assert (indexOf ("oscAFreq") == 0 && indexOf ("oscATri") == 54 && indexOf ("eco") == 92
               && indexOf ("revFocus") == kNumParameters - 1);
} // namespace
} // namespace params
