#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn
{
enum class BandType : std::int32_t
{
    lowPass = 0,
    highPass = 1,
    peak = 2,
    lowShelf = 3,
    highShelf = 4 // and every higher value
};

struct EqBand
{
    std::int32_t type;
    double frequency; // Hz
    double q;
    double gainDb; // peak and shelf types only
};

struct Machine
{
    const char* name;
    double kneePos;                // knee for non-negative pre-shaped values
    double kneeNeg;                // knee for negative pre-shaped values
    double p;                      // sharpness of the knee
    double k;                      // square term of the pre-shaper: the curve's asymmetry
    std::array<double, 5> driveDb; // pre-gain at drive 0, 0.25, 0.5, 0.75, 1
    const EqBand* eq;
    std::int32_t eqCount;
    bool eqBefore; // true: EQ before the shaper, false: after it
};

inline constexpr std::array<EqBand, 6> kEqVintagize { {
    { 1, 163.1766, 0.7775, -7.5524 },
    { 1, 20.0, 0.2, -25.3395 },
    { 0, 5557.7271, 1.1289, -23.0038 },
    { 0, 2204.1614, 0.699, -2.8287 },
    { 0, 9217.6136, 1.8039, 7.6345 },
    { 0, 21164.7146, 6.0, 1.9513 },
} };

inline constexpr std::array<EqBand, 5> kEqOverdrive { {
    { 1, 198.1708, 0.7819, 0.0047 },
    { 1, 20.0415, 0.7864, -0.4959 },
    { 0, 4730.8026, 0.949, -0.2849 },
    { 0, 10499.5978, 1.8134, 0.9994 },
    { 0, 15631.2425, 0.2, -0.3098 },
} };

inline constexpr std::array<EqBand, 3> kEqFire { {
    { 3, 7183.0728, 0.5772, -1.6154 },
    { 4, 26903.1861, 6.0, 4.86 },
    { 2, 418.2893, 6.0, -0.5752 },
} };

inline constexpr std::array<EqBand, 2> kEqDistort { {
    { 3, 26903.1861, 0.472, 8.8872 },
    { 4, 20.0, 0.5667, 7.3427 },
} };

inline constexpr std::array<EqBand, 2> kEqSputter { {
    { 3, 28.4102, 0.627, -1.5511 },
    { 4, 26903.1861, 0.5515, 1.6272 },
} };

inline constexpr std::array<EqBand, 3> kEqSweeten { {
    { 3, 344.7573, 0.2, 4.9363 },
    { 2, 9968.7078, 0.2, 5.8448 },
    { 4, 26903.1861, 0.5984, -16.122 },
} };

inline constexpr std::array<EqBand, 1> kEqEdge { {
    { 2, 26903.1861, 0.7168, 0.5886 },
} };

inline constexpr std::array<EqBand, 2> kEqGlow { {
    { 4, 26903.1861, 0.472, -8.8871 },
    { 3, 20.0, 0.5668, -7.3939 },
} };

inline constexpr std::array<EqBand, 4> kEqWarm { {
    { 3, 1628.6729, 1.3433, -0.4074 },
    { 2, 251.9459, 0.3318, -1.8644 },
    { 0, 7919.4826, 0.7615, -4.1006 },
    { 0, 18074.3749, 0.7249, 5.9757 },
} };

inline constexpr std::array<EqBand, 5> kEqThicken { {
    { 1, 135.9203, 0.6847, 1.4796 },
    { 0, 3990.2841, 0.6386, -0.0273 },
    { 0, 15760.53, 1.6244, -0.2335 },
    { 0, 6770.4211, 1.0462, 0.12 },
    { 0, 11816.6017, 2.0334, -4.0264 },
} };

// Rows of kMachines by name.
enum MachineId : int
{
    vintagize = 0,
    overdrive,
    fire,
    distort,
    sputter,
    sweeten,
    edge,
    glow,
    warm,
    thicken,
    machineCount
};

inline constexpr std::array<Machine, machineCount> kMachines { {
    { "VINTAGIZE", 0.69009, 0.690896, 1.364672, 0.0012058, { 0.0, 5.9749, 11.9315, 17.8698, 23.7897 },
        kEqVintagize.data(), static_cast<std::int32_t> (kEqVintagize.size()), true },
    { "OVERDRIVE", 0.055262, 0.055318, 1.587761, -0.0012852, { 0.0, 2.9868, 5.299, 6.9368, 7.9 },
        kEqOverdrive.data(), static_cast<std::int32_t> (kEqOverdrive.size()), true },
    { "FIRE", 0.14425, 0.135317, 1.364127, 0.0138855, { 0.0, 2.9486, 5.6004, 7.9552, 10.0131 },
        kEqFire.data(), static_cast<std::int32_t> (kEqFire.size()), false },
    { "DISTORT", 0.356968, 0.439636, 15.855882, 0.1481891, { 0.0, 6.044, 12.0369, 17.9788, 23.8696 },
        kEqDistort.data(), static_cast<std::int32_t> (kEqDistort.size()), false },
    { "SPUTTER", 0.165846, 0.966475, 10.978665, 0.0452204, { 0.0, 6.7538, 13.5032, 20.2482, 26.9888 },
        kEqSputter.data(), static_cast<std::int32_t> (kEqSputter.size()), false },
    { "SWEETEN", 15.068958, 23.30676, 1.011693, 0.0089658, { 0.0, 6.2594, 13.6947, 22.3058, 32.0928 },
        kEqSweeten.data(), static_cast<std::int32_t> (kEqSweeten.size()), false },
    { "EDGE", 0.976158, 3.418159, 54.59815, 0.0009183, { 0.0, 5.3729, 10.8958, 16.5689, 22.3921 },
        kEqEdge.data(), static_cast<std::int32_t> (kEqEdge.size()), false },
    { "GLOW", 1.255824, 1.674279, 13.713227, 0.0060378, { 0.0, 6.0115, 12.0231, 18.0347, 24.0463 },
        kEqGlow.data(), static_cast<std::int32_t> (kEqGlow.size()), false },
    { "WARM", 5.546467, 5.676941, 1.239392, 0.00854, { 0.0, 5.861, 12.2877, 19.2799, 26.8377 },
        kEqWarm.data(), static_cast<std::int32_t> (kEqWarm.size()), false },
    { "THICKEN", 1.29892, 1.29892, 1.277207, 0.0, { 0.0, 4.1211, 8.5403, 13.2576, 18.273 },
        kEqThicken.data(), static_cast<std::int32_t> (kEqThicken.size()), true },
} };

// The machine's static soft-knee curve: a square term for asymmetry, then a knee
// of sharpness p at knee+ or knee- depending on the sign.
double shape (const Machine& m, double x) noexcept;

// Points of one period of the sine that calibrates levels (auto-gain here, the
// hard clipper's loudness compensation in the distortion).
inline constexpr int kProbeSize = 512;
double probeSine (int i) noexcept; // sin(2 pi i / 512)

// The stage's equaliser response |H| at angular frequency w (radians per sample).
struct EqDesign
{
    static constexpr int kMaxBands = 8;
    int count = 0;
    std::array<double, kMaxBands> b0 {}, b1 {}, b2 {}, a1 {}, a2 {};

    void design (const Machine& m, double sampleRate) noexcept;
    double magnitude (double w) const noexcept;
};
} // namespace zarn

// Table-driven saturation stage: a machine's equaliser, a pre-gain set by the
// drive, the machine's curve tabulated with its antiderivative for first-order
// anti-aliasing, and an automatic output gain.
//
// The stage keeps two curves: the one it plays and a spare one that a rebuild
// fills, in bounded steps if the owner wants (continueRebuild), before the two
// are swapped between samples. So a drive change never has to compute 8192
// points inside one audio block, and the curve in use never changes half-way.
// One stage serves both channels: the channel index selects the EQ states and
// the previous input; the tables are the same for both.
class ZarnStage
{
public:
    static constexpr int kTableSize = 8192;
    static constexpr int kMaxBands = zarn::EqDesign::kMaxBands;
    static constexpr int kChannels = 2;

    // Everything a machine and drive derive; swapped as a whole.
    struct Curve
    {
        int machine = -1;
        double drive = 0.0;
        double sampleRate = 0.0;
        bool eqBefore = false;
        zarn::EqDesign eq;
        double preGain = 1.0;
        double autoGain = 1.0;
        double eqNormInv = 1.0;
        double range = 1.0;   // half-width R of the tables
        double step = 1.0;    // h = 2R / 8191
        double invStep = 1.0; // 1 / h
        // Every curve passes through 0, which falls between the two middle points:
        // in that cell the function lookup interpolates through (0, 0) too, so
        // that silence in gives silence out rather than a constant offset.
        double centreLow = -0.5, centreHigh = 0.5; // the two middle points
        double slopeLow = 0.0, slopeHigh = 0.0;    // curve over input at each
        std::array<double, kTableSize> antiderivative {};
        std::array<float, kTableSize> function {};

        double lookupFunction (double v) const noexcept;
        double lookupAntiderivative (double v) const noexcept;
    };

    // Settings the owner writes before (re)building.
    double sampleRate = 48000.0;
    int machine = 0;
    double drive = 0.0;

    ZarnStage();

    // True when the curve in use was built for sampleRate, machine and drive.
    bool built() const noexcept;

    // Builds for the current settings at once and puts the result in use.
    void rebuild() noexcept;

    // Starts building the current settings into the spare curve (abandoning a build
    // in progress); continueRebuild does at most `budget` curve evaluations of it
    // and returns how many it did. When the build completes, the new curve is put
    // in use and rebuilding() turns false.
    void startRebuild() noexcept;
    int continueRebuild (int budget) noexcept;
    bool rebuilding() const noexcept { return buildPhase != BuildPhase::idle; }
    // Abandons a build in progress; the curve in use stays.
    void cancelRebuild() noexcept { buildPhase = BuildPhase::idle; }

    // Curve evaluations one whole build takes.
    static constexpr int kBuildCost = zarn::kProbeSize + kTableSize;

    // Clears EQ states and previous inputs of both channels.
    void clearState() noexcept;
    // Takes over the EQ states and previous inputs of a stage of the same machine
    // (the previous inputs rescaled to this stage's pre-gain), so that a stage
    // faded in for a new drive continues the other's history instead of starting
    // from silence.
    void continueFrom (const ZarnStage& other) noexcept;

    float process (float x, int channel) noexcept;
    // The same as process on every frame of both channels, in place: the two
    // channels side by side in vector lanes, each with the same arithmetic.
    void processStereo (float* left, float* right, int n) noexcept;
    // The same stage without the anti-aliasing: the curve at each sample. Kept as
    // the reference the anti-aliasing is measured against.
    float processWithoutAntialiasing (float x, int channel) noexcept;

    const Curve& curve() const noexcept { return curves[static_cast<std::size_t> (front)]; }

private:
    enum class BuildPhase
    {
        idle,
        probe,
        table
    };

    double runEq (double v, int channel) noexcept;
    void beginBuild() noexcept;
    int buildProbe (int budget) noexcept;
    int buildTable (int budget) noexcept;

    std::vector<Curve> curves; // two: in use and spare, sized once at construction
    int front = 0;

    std::array<std::array<double, kMaxBands>, kChannels> s1 {}, s2 {};
    std::array<double, kChannels> prev {};

    BuildPhase buildPhase = BuildPhase::idle;
    int buildIndex = 0;
    double buildProbeAmplitude = 0.0;
    double buildEqNorm = 1.0;
    double buildLastShape = 0.0;
    std::array<double, zarn::kProbeSize> probeValues {};
};
