// The factory library as a whole: its layout and names, what seeding an empty
// folder gives, and every preset played through the processor over a short
// phrase: finite, audible, below full scale, free of DC, distinct from every
// other preset and within a player's loudness range.

#include "PresetTestSupport.h"
#include "SignalMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Entry
{
    std::string bank, name, bytes;
    std::string path() const { return bank + "/" + name; }
};

void PrintTo (const Entry& e, std::ostream* os) { *os << e.path(); }

std::vector<Entry> library()
{
    std::vector<Entry> out;
    for (const auto& [entry, bytes] : ptest::factoryArchiveEntries())
    {
        const auto slash = entry.find ('/');
        out.push_back ({ entry.substr (0, slash), entry.substr (slash + 1, entry.size() - slash - 5), bytes });
    }
    return out;
}

std::string testName (const testing::TestParamInfo<Entry>& info)
{
    std::string name;
    for (const char c : info.param.path())
        name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
    return name;
}

//==============================================================================
// "Classic" holds 41 presets "NN NAME", "Modern" 115 "NNN Name", each number once.
TEST (FactoryLibrary, HoldsBothBanksNumberedWithoutGapsInTheirNamingStyles)
{
    const std::map<std::string, std::pair<std::regex, int>> banks {
        { "Classic", { std::regex ("([0-9]{2}) [A-Z0-9][A-Z0-9 ]*[A-Z0-9]"), 41 } },
        { "Modern", { std::regex ("([0-9]{3}) [A-Z][A-Za-z0-9 ]*[a-z0-9]"), 115 } },
    };
    std::map<std::string, std::set<int>> numbers;
    for (const auto& e : library())
    {
        const auto bank = banks.find (e.bank);
        ASSERT_NE (bank, banks.end()) << e.path();
        std::smatch m;
        ASSERT_TRUE (std::regex_match (e.name, m, bank->second.first)) << e.path();
        EXPECT_TRUE (numbers[e.bank].insert (std::stoi (m[1].str())).second) << e.path();
    }
    for (const auto& [bank, rule] : banks)
    {
        const auto& got = numbers[bank];
        ASSERT_EQ (static_cast<int> (got.size()), rule.second) << bank;
        EXPECT_EQ (*got.begin(), 1) << bank;
        EXPECT_EQ (*got.rbegin(), rule.second) << bank;
    }
    const auto all = library();
    EXPECT_TRUE (std::any_of (all.begin(), all.end(), [] (const auto& e) { return e.path() == "Classic/11 BRASS"; }));
}

class FactoryLibrarySeeding : public ptest::CleanFolders
{
};

// A new instance over an empty folder lists both banks with every preset.
TEST_F (FactoryLibrarySeeding, AnEmptyFolderGetsBothBanks)
{
    auto processor = prig::makeStartingProcessor();
    auto& manager = processor->presetManager;
    const auto banks = manager.getAllBankNames();
    EXPECT_TRUE (banks.contains ("Classic"));
    EXPECT_TRUE (banks.contains ("Modern"));
    EXPECT_EQ (manager.getPatchNamesInBank ("Classic").size(), 41);
    EXPECT_EQ (manager.getPatchNamesInBank ("Modern").size(), 115);
    for (const auto& e : library())
        EXPECT_TRUE (manager.getPatchNamesInBank (e.bank).contains (e.name)) << e.path();
    EXPECT_EQ (manager.currentBankName, "Classic");
    EXPECT_EQ (manager.currentPresetName, "11 BRASS");
}

//==============================================================================
constexpr int kBlock = 512;

// The phrase: three notes a fifth and more apart, each held 0.6 s, then a
// release tail. Arpeggiated presets run their pattern over each held note.
struct Phrase
{
    std::vector<float> left, right;
    double rate;
};

std::unique_ptr<OndrixAudioProcessor> loaded (const Entry& e, double rate)
{
    auto processor = prig::makeProcessor();
    const auto file = juce::File::createTempFile (".xml");
    ptest::writeBytes (file, e.bytes);
    const bool ok = processor->presetManager.applyPresetFile (file);
    file.deleteFile();
    if (! ok)
        return nullptr;
    prig::activate (*processor, rate, kBlock);
    return processor;
}

Phrase play (OndrixAudioProcessor& p, double rate)
{
    const auto at = [rate] (double seconds) { return static_cast<int> (seconds * rate); };
    std::vector<prig::Event> events;
    const int notes[] { 45, 57, 64 };
    for (int i = 0; i < 3; ++i)
    {
        events.push_back (prig::noteOn (at (0.65 * i), notes[i], 110));
        events.push_back (prig::noteOff (at (0.65 * i + 0.6), notes[i]));
    }
    auto out = prig::render (p, at (2.4), kBlock, events);
    return { std::move (out.channels[0]), std::move (out.channels[1]), rate };
}

double rmsDb (const std::vector<float>& l, const std::vector<float>& r, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += 0.5 * (double (l[i]) * l[i] + double (r[i]) * r[i]);
    return 10.0 * std::log10 (sum / double (std::max<std::size_t> (1, end - begin)) + 1e-20);
}

// In-place radix-2 FFT.
void fft (std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * measure::kPi / double (len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0);
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// What a listener compares: the level over the phrase, the spectrum's shape in
// third-octave bands and the level in eighths of the phrase.
struct Print
{
    double rms = 0.0, peak = 0.0, dcLeft = 0.0, dcRight = 0.0;
    std::array<double, 27> bands {}; // 50 Hz .. 20 kHz, dB relative to the total
    std::array<double, 8> shape {};  // dB relative to the whole phrase
};

constexpr double kFloorDb = -60.0;
// Below this distance two phrases are hard to tell apart.
constexpr double kAlike = 1.0;

Print fingerprint (const Phrase& ph)
{
    Print p;
    const auto n = ph.left.size();
    p.rms = rmsDb (ph.left, ph.right, 0, n);
    p.peak = measure::toDb (std::max (measure::peak (ph.left), measure::peak (ph.right)));
    for (std::size_t i = 0; i < n; ++i)
    {
        p.dcLeft += ph.left[i];
        p.dcRight += ph.right[i];
    }
    p.dcLeft /= double (n);
    p.dcRight /= double (n);

    for (std::size_t s = 0; s < p.shape.size(); ++s)
        p.shape[s] = std::max (kFloorDb, rmsDb (ph.left, ph.right, s * n / 8, (s + 1) * n / 8) - p.rms);

    constexpr std::size_t frame = 4096;
    std::vector<double> power (frame / 2, 0.0);
    std::vector<std::complex<double>> buf (frame);
    for (std::size_t start = 0; start + frame <= n; start += frame)
    {
        for (std::size_t i = 0; i < frame; ++i)
            buf[i] = 0.5 * (ph.left[start + i] + ph.right[start + i])
                     * (0.5 - 0.5 * std::cos (2.0 * measure::kPi * double (i) / double (frame)));
        fft (buf);
        for (std::size_t k = 0; k < frame / 2; ++k)
            power[k] += std::norm (buf[k]);
    }
    double total = 1e-30;
    std::array<double, 27> bandPower {};
    for (std::size_t k = 1; k < frame / 2; ++k)
    {
        const double hz = double (k) * ph.rate / double (frame);
        const int band = static_cast<int> (std::floor (3.0 * std::log2 (hz / 50.0)));
        if (band >= 0 && band < 27)
            bandPower[static_cast<std::size_t> (band)] += power[k];
        total += power[k];
    }
    for (std::size_t b = 0; b < bandPower.size(); ++b)
        p.bands[b] = std::max (kFloorDb, 10.0 * std::log10 (bandPower[b] / total + 1e-30));
    return p;
}

// Root-mean-square difference in dB over the loudness, the bands and the shape.
double distance (const Print& a, const Print& b)
{
    double sum = (a.rms - b.rms) * (a.rms - b.rms);
    for (std::size_t i = 0; i < a.bands.size(); ++i)
        sum += (a.bands[i] - b.bands[i]) * (a.bands[i] - b.bands[i]);
    for (std::size_t i = 0; i < a.shape.size(); ++i)
        sum += (a.shape[i] - b.shape[i]) * (a.shape[i] - b.shape[i]);
    return std::sqrt (sum / double (1 + a.bands.size() + a.shape.size()));
}

// A sound that dies away while the key is held (amp sustain low) is percussive:
// its level over the phrase says little about how loud it plays.
bool percussive (const Entry& e)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (e.bytes.data(), static_cast<int> (e.bytes.size())));
    for (const auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "ampSustain")
            return child->getDoubleAttribute ("value") < 0.25;
    return false;
}

//==============================================================================
class FactoryLibrarySound : public ptest::CleanFolders, public testing::WithParamInterface<Entry>
{
};

TEST_P (FactoryLibrarySound, PlaysTheSamePhraseCleanlyAtTwoRates)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto processor = loaded (GetParam(), rate);
        ASSERT_NE (processor, nullptr);
        ASSERT_FLOAT_EQ (prig::raw (*processor, "volume"), 0.7f);
        const auto phrase = play (*processor, rate);
        bool finite = true;
        for (const auto* ch : { &phrase.left, &phrase.right })
            for (const float x : *ch)
                finite = finite && std::isfinite (x);
        ASSERT_TRUE (finite);
        const auto p = fingerprint (phrase);
        EXPECT_LT (p.peak, 0.0);
        EXPECT_GT (p.peak, -30.0) << "barely audible";
        if (! percussive (GetParam()))
        {
            EXPECT_GT (p.rms, -40.0) << "barely audible";
        }
        EXPECT_LT (std::abs (p.dcLeft), 1e-3);
        EXPECT_LT (std::abs (p.dcRight), 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P (Library, FactoryLibrarySound, testing::ValuesIn (library()), testName);

//==============================================================================
class FactoryLibraryBalance : public ptest::CleanFolders
{
};

// Every preset at 48 kHz: no two sound alike (parameters nor phrase), and the
// sustained sounds span at most 12 dB of level. The figures go to standard
// output, one "[Factory] <level dB> <peak dB> <DC> <bank/name>" line each, and to
// the file named by FACTORY_LEVELS_OUT when it is set (the balancing script
// reads it).
TEST_F (FactoryLibraryBalance, EveryPresetIsDistinctAndTheSustainedOnesWithinTwelveDecibels)
{
    const auto entries = library();
    std::vector<Print> prints;
    std::vector<std::string> params;
    for (const auto& e : entries)
    {
        auto processor = loaded (e, 48000.0);
        ASSERT_NE (processor, nullptr) << e.path();
        prints.push_back (fingerprint (play (*processor, 48000.0)));
        std::string values;
        for (const auto& info : params::kParameters)
            if (! info.global)
                values += std::to_string (prig::raw (*processor, info.id.data())) + ";";
        params.push_back (values);
    }

    std::string report;
    double quiet = 1e9, loud = -1e9;
    std::string quietName, loudName;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const bool perc = percussive (entries[i]);
        char line[256];
        const double dc = std::max (std::abs (prints[i].dcLeft), std::abs (prints[i].dcRight));
        std::snprintf (line, sizeof line, "[Factory] %6.1f %6.1f %8.6f %s%s\n", prints[i].rms, prints[i].peak, dc,
            entries[i].path().c_str(), perc ? " (percussive)" : "");
        report += line;
        if (! perc)
        {
            if (prints[i].rms < quiet)
                quiet = prints[i].rms, quietName = entries[i].path();
            if (prints[i].rms > loud)
                loud = prints[i].rms, loudName = entries[i].path();
        }
    }

    double closest = 1e9;
    std::size_t a = 0, b = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j)
        {
            EXPECT_NE (params[i], params[j]) << entries[i].path() << " and " << entries[j].path();
            const double d = distance (prints[i], prints[j]);
            EXPECT_GT (d, kAlike) << entries[i].path() << " and " << entries[j].path() << " sound alike";
            if (d < closest)
                closest = d, a = i, b = j;
        }
    char summary[512];
    std::snprintf (summary, sizeof summary,
        "[Factory] sustained sounds from %.1f dB (%s) to %.1f dB (%s); closest pair %s and %s, %.2f dB apart\n",
        quiet, quietName.c_str(), loud, loudName.c_str(), entries[a].path().c_str(), entries[b].path().c_str(),
        closest);
    report += summary;
    std::fputs (report.c_str(), stdout);
    if (const char* out = std::getenv ("FACTORY_LEVELS_OUT"))
        std::ofstream (out) << report;

    EXPECT_LE (loud - quiet, 12.0);
}
} // namespace
