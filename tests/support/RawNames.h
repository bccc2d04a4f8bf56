#pragma once

// Linux file names are bytes: files written under names that are not UTF-8
// without the framework (whose path functions read names as UTF-8), and the
// names the code under test shows for them.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support
{
// U+FFFD in UTF-8: what a byte that is not UTF-8 is shown as.
constexpr const char* kReplacement = "\xef\xbf\xbd";

// UTF-8 text with U+FFFD written as "?" in the source, for readability.
inline std::string shown (const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '?' ? std::string (kReplacement) : std::string (1, c);
    return out;
}

inline juce::String utf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())); }

// A file whose path holds these bytes, written without the framework.
inline void writeRaw (const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream out (path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE (out.good()) << path;
}

// Every entry under a folder, as raw relative paths, sorted.
inline std::vector<std::string> rawEntriesUnder (const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
        names.push_back (entry.path().lexically_relative (folder).string());
    std::sort (names.begin(), names.end());
    return names;
}

// A list of names as UTF-8 strings, to compare with a vector.
inline std::vector<std::string> toVector (const juce::StringArray& names)
{
    std::vector<std::string> out;
    for (const auto& name : names)
        out.push_back (name.toStdString());
    return out;
}
} // namespace testing_support
