// Inside the engine: the byte-level work of a scan, built once for every
// processor the engine knows (plain x86-64 with SSE2, and AVX2 with BMI and
// POPCNT) and chosen when the program starts.
//
// A kernel turns the bytes of a block into verdicts on the runs that end in
// it, 64 words of 64 bytes at a time, and tells whether a line holds a
// credit keyword. It knows nothing of lists or files: the scanner appends
// what the verdicts say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace harvest::kernel {

constexpr std::size_t kWord = 64;       // bytes looked at together, one bit each in a mask
constexpr std::size_t kGroupWords = 64; // words whose masks are made together
constexpr std::size_t kGroupBytes = kWord * kGroupWords;
// A kernel may read this many bytes past the end of what it is given.
constexpr std::size_t kReadAhead = 128;

// Every ASCII punctuation character except the asterisk, which counts as an
// ordinary character.
inline constexpr char kPunctuationChars[] = "!\"#$%^&'()+,-./:;<=>?@[\\]_~`{}|";
static_assert(sizeof kPunctuationChars - 1 == 31);

// The credit keywords, lower-case; spaces belong to them.
inline constexpr const char* kCreditKeywords[] = {
    "by ",       " by",      "disked",     "disc", "cracked", "modified", "present", "hacked",
    "fucked",    "copyright", "author",    "soft", "(c)",     "(r)",      "(tm)",    "loader",
    "modyf",     "restor",   "version",    "ver.", " tel ",   "tel.",     "phone",   "build",
    "distribut", "imported", "all rights", "inc.", " ltd",    "pirat",
};
static_assert(sizeof kCreditKeywords / sizeof kCreditKeywords[0] == 30);

// Which runs the word scan must look at, for one Tolerance. Lengths are
// capped at 64, so that longer Tolerances make every run of 64 and more a
// candidate, which the verdict then measures exactly.
struct RunLengths {
    std::int64_t tolerance = 0;
    unsigned shortLength = 0; // such a run is delivered if a high byte adds a character
    bool fullExtra = false;   // otherwise it needs one character more
    unsigned steps[8] = {};   // shifts that build a run of shortLength out of runs of 1
    unsigned stepCount = 0;

    constexpr explicit RunLengths(std::int64_t tolerance_) : tolerance(tolerance_)
    {
        const std::int64_t full = tolerance < 1 ? 1 : tolerance > 64 ? 64 : tolerance;
        shortLength = static_cast<unsigned>(tolerance - 1 < 0 ? 0 : tolerance - 1 > 64 ? 64 : tolerance - 1);
        fullExtra = static_cast<unsigned>(full) > shortLength;
        for (unsigned have = 1; have < shortLength;) {
            const unsigned step = have < shortLength - have ? have : shortLength - have;
            steps[stepCount++] = step;
            have += step;
        }
    }
};

// What the word scan carries from one block to the next.
struct WalkState {
    // The masks of the word scanned last.
    std::uint64_t printable = 0;
    std::uint64_t stages[8] = {}; // long-run masks before each step
    std::uint64_t longRuns = 0;
    std::uint64_t fullRuns = 0;
    // First byte of the run open now, block-relative; negative when it began
    // in an earlier block. Equal to the scan position when no run is open.
    std::int64_t runStart = 0;
};

// A delivered run. Positions are block-relative.
struct Verdict {
    enum : std::uint32_t {
        Judged = 1,          // the run lies in its group: the fields below hold
        HasDelete = 2,       // the line holds 0x7F, which reads as a space
        EndsInExtension = 4, // the line's last character comes from the high byte at `end`
    };
    std::int64_t start; // first byte of the run; negative when it began in an earlier block
    std::uint32_t end;  // the byte that ended it
    // When Judged and accepted: the line after trimming is [first, last);
    // first == last for a line that trimming leaves empty. A rejected run
    // gives no verdict.
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t flags;
};

// Most verdicts one group can give: with a Tolerance of 0 or less, one per
// byte.
constexpr std::size_t kMaxVerdicts = kGroupBytes;

// Scans `count` words (at most kGroupWords) from word `firstWord` of
// `block` and writes the verdicts on the runs that end there, in order;
// returns how many. Reads kReadAhead bytes past the words.
using GroupWalker = std::size_t (*)(const unsigned char* block, std::size_t firstWord, std::size_t count,
                                    const RunLengths& lengths, WalkState& state, Verdict* out);

// A line's text, read in place.
struct LineText {
    const char* text;
    std::size_t size;
};

// Writes the indices of the lines that hold a credit keyword (compared
// without regard to case), in order, and returns how many. Reads kReadAhead
// bytes past each line.
using CreditFinder = std::size_t (*)(const LineText* lines, std::size_t count, std::uint32_t* credits);

struct Kernel {
    const char* name;
    // walkers[t] for the Tolerances 1 to 9 with their shifts built in,
    // walkers[0] for any other Tolerance of 1 or more, walkers[10] for a
    // Tolerance of 0 or less.
    GroupWalker walkers[11];
    CreditFinder findCredits;

    GroupWalker walkerFor(std::int64_t tolerance) const
    {
        if (tolerance <= 0)
            return walkers[10];
        return tolerance <= 9 ? walkers[tolerance] : walkers[0];
    }
};

// The kernel for any x86-64 processor (or plain C++ elsewhere).
const Kernel& BaselineKernel();
// The AVX2 kernel, or nullptr when the program has none.
const Kernel* Avx2Kernel();
// The fastest kernel this processor runs.
const Kernel& ChosenKernel();

} // namespace harvest::kernel
