// Inside the engine: the word scan and the keyword check, written once and
// compiled by each kernel file for its own processor.
//
// Everything here has internal linkage, and uses compiler built-ins rather
// than library templates: each kernel file must get its own copy, built
// with its own instruction set, and the linker must never hand one file's
// copy to another.
//
// The scan looks at 64 bytes at once: a bit mask of the printable bytes
// (0x20-0x7F) shows where runs start and end, and runs too short to ever be
// delivered are skipped without being looked at byte by byte. A run that is
// delivered is judged on masks too: its punctuation is a population count,
// its trimmed ends are the first and last bits outside the space mask.
#pragma once

#include "harvest/kernel.h"

namespace harvest::kernel {
namespace {

inline unsigned lowestBit(std::uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }
inline unsigned highestBit(std::uint64_t m) { return 63u - static_cast<unsigned>(__builtin_clzll(m)); }
inline unsigned bitCount(std::uint64_t m) { return static_cast<unsigned>(__builtin_popcountll(m)); }

// The bits below `n` (0-64).
inline std::uint64_t bitsBelow(unsigned n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// `word` shifted towards higher positions by `n` (0-64), the bits shifted in
// coming from `before`, the same mask of the word before: runs are tracked
// across words as if the masks were one long bit string.
inline std::uint64_t shiftIn(std::uint64_t word, std::uint64_t before, unsigned n)
{
    if (n == 0)
        return word;
    if (n >= kWord)
        return before;
    return (word << n) | (before >> (kWord - n));
}

// Bit c % 64 of bits[c / 64] is set when the character c is punctuation.
struct PunctuationBits {
    std::uint64_t bits[2] = {};
    constexpr PunctuationBits()
    {
        for (const char* p = kPunctuationChars; *p != 0; ++p)
            bits[*p >> 6] |= std::uint64_t{1} << (*p & 63);
    }
    constexpr bool contains(unsigned char c) const { return c < 0x80 && ((bits[c >> 6] >> (c & 63)) & 1); }
};
constexpr PunctuationBits kPunctuation;

constexpr unsigned char folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// For each lower-case first character, the keywords that start with it.
struct KeywordsByFirst {
    static constexpr unsigned kMost = 4;
    unsigned char ids[256][kMost] = {};
    unsigned char count[256] = {};
    unsigned char lengths[sizeof kCreditKeywords / sizeof kCreditKeywords[0]] = {};
    constexpr KeywordsByFirst()
    {
        for (unsigned k = 0; k < sizeof kCreditKeywords / sizeof kCreditKeywords[0]; ++k) {
            const auto first = static_cast<unsigned char>(kCreditKeywords[k][0]);
            ids[first][count[first]++] = static_cast<unsigned char>(k);
            while (kCreditKeywords[k][lengths[k]] != 0)
                ++lengths[k];
        }
    }
};
constexpr KeywordsByFirst kKeywordsByFirst;

// True when a keyword starts at text[at] and ends before text[size].
inline bool keywordAt(const char* text, std::size_t size, std::size_t at)
{
    const unsigned char first = folded(static_cast<unsigned char>(text[at]));
    for (unsigned i = 0; i < kKeywordsByFirst.count[first]; ++i) {
        const unsigned k = kKeywordsByFirst.ids[first][i];
        const std::size_t length = kKeywordsByFirst.lengths[k];
        if (length > size - at)
            continue;
        std::size_t j = 1;
        while (j < length && folded(static_cast<unsigned char>(text[at + j])) ==
                                 static_cast<unsigned char>(kCreditKeywords[k][j]))
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

// The character a high byte adds to an open run, or 0 when it adds none:
// 0xA0-0xFF add their low seven bits, 0x7F read as a space.
inline unsigned char extensionOf(unsigned char b)
{
    if (b < 0xA0)
        return 0;
    const unsigned char t = b & 0x7F;
    return t == 0x7F ? ' ' : t;
}

// The masks of a group's text that judging a run needs: punctuation, spaces
// (0x20 and 0x7F, which reads as a space) and 0x7F alone. Word i's masks
// are at [i + 1]; [0] is kept 0, so that a run in the first word has a
// word before it too.
struct TextMasks {
    std::uint64_t punctuation[kGroupWords + 1];
    std::uint64_t space[kGroupWords + 1];
    std::uint64_t deleteChar[kGroupWords + 1];
};

// The 64 mask bits of the bytes before group-relative position `to` (at
// least 1): bit 63 is byte to - 1, bit 0 byte to - 64. `masks` is a
// TextMasks array.
inline std::uint64_t window(const std::uint64_t* masks, std::size_t to)
{
    const std::size_t w = (to - 1) / kWord + 1;
    const unsigned e = static_cast<unsigned>((to - 1) % kWord);
    return (masks[w] << (63 - e)) | ((masks[w - 1] >> e) >> 1);
}

// Set bits of masks[] in the group-relative bit range [from, to).
inline unsigned bitsSetBetween(const std::uint64_t* masks, std::size_t from, std::size_t to)
{
    if (from >= to)
        return 0;
    std::size_t w = from / kWord;
    const std::size_t lastWord = (to - 1) / kWord;
    std::uint64_t m = masks[w] & ~bitsBelow(static_cast<unsigned>(from % kWord));
    unsigned count = 0;
    for (; w < lastWord; m = masks[++w])
        count += bitCount(m);
    return count + bitCount(m & bitsBelow(static_cast<unsigned>(to - lastWord * kWord)));
}

// The first position in [from, to) whose bit is clear, or `to`.
inline std::size_t firstClear(const std::uint64_t* masks, std::size_t from, std::size_t to)
{
    for (std::size_t w = from / kWord; w * kWord < to; ++w) {
        std::uint64_t m = ~masks[w];
        if (w == from / kWord)
            m &= ~bitsBelow(static_cast<unsigned>(from % kWord));
        if (m != 0) {
            const std::size_t at = w * kWord + lowestBit(m);
            return at < to ? at : to;
        }
    }
    return to;
}

// One past the last position in [from, to) whose bit is clear, or `from`.
inline std::size_t lastClearEnd(const std::uint64_t* masks, std::size_t from, std::size_t to)
{
    for (std::size_t w = (to - 1) / kWord + 1; w-- > from / kWord;) {
        std::uint64_t m = ~masks[w];
        if (w == (to - 1) / kWord)
            m &= bitsBelow(static_cast<unsigned>(to - w * kWord));
        if (m != 0) {
            const std::size_t at = w * kWord + highestBit(m) + 1;
            return at > from ? at : from;
        }
    }
    return from;
}

// Judges the run [start, end) ended by block[end]; `groupStart` is the
// group's first byte, `masks` its text masks. Returns false when the run is
// rejected.
[[gnu::always_inline]] inline bool judge(const unsigned char* block, std::int64_t start, std::size_t end,
                                         std::int64_t tolerance, std::size_t groupStart, const TextMasks& masks,
                                         Verdict& verdict)
{
    // An empty run (Tolerance 0 or less) takes no character from a high byte.
    const unsigned char extension = static_cast<std::int64_t>(end) > start ? extensionOf(block[end]) : 0;
    const std::int64_t length = static_cast<std::int64_t>(end) - start + (extension != 0);
    if (length < tolerance)
        return false;
    verdict.start = start;
    verdict.end = static_cast<std::uint32_t>(end);
    if (start < static_cast<std::int64_t>(groupStart)) {
        // Begun before the group: the scanner judges it from its bytes.
        verdict.flags = 0;
        return true;
    }
    const std::size_t from = static_cast<std::size_t>(start) - groupStart;
    const std::size_t to = end - groupStart;
    const bool extensionKept = extension != 0 && extension != ' ';
    std::size_t first = 0;
    std::size_t last = 0;
    bool hasDelete = false;
    if (to - from - 1 < kWord) {
        // The usual run, of 1 to 64 bytes: all its masks in one window,
        // the run's bytes at the top. Worked out without branches, as
        // which way they go depends on the text.
        const std::uint64_t all = ~std::uint64_t{0};
        const std::uint64_t inRun = all << (kWord - (to - from));
        const unsigned punctuation = bitCount(window(masks.punctuation, to) & inRun) + kPunctuation.contains(extension);
        const bool accepted = punctuation == 0 || punctuation <= static_cast<std::uint64_t>(length) / 3;
        const std::uint64_t text = ~window(masks.space, to) & inRun;
        const std::size_t base = to - kWord; // the byte of bit 0, maybe "before" the group
        const unsigned low = lowestBit(text | (std::uint64_t{1} << 63));
        const unsigned high = highestBit(text | 1);
        // All spaces and no character from a high byte: an empty line at
        // the run's start.
        first = text != 0 ? base + low : extensionKept ? to : from;
        last = extensionKept ? to + 1 : text != 0 ? base + high + 1 : from;
        // The line's bytes: from its first character to its last, or to
        // the run's end when the high byte's character closes it.
        const std::uint64_t kept = (all << low) & (extensionKept ? all : all >> (63 - high));
        hasDelete = text != 0 && (window(masks.deleteChar, to) & kept) != 0;
        if (!accepted)
            return false;
    } else if (to == from) {
        first = last = from; // an empty run
    } else {
        const std::uint64_t* punctuationMasks = masks.punctuation + 1;
        const std::uint64_t* spaceMasks = masks.space + 1;
        const unsigned punctuation = bitsSetBetween(punctuationMasks, from, to) + kPunctuation.contains(extension);
        if (punctuation != 0 && punctuation > static_cast<std::uint64_t>(length) / 3)
            return false;
        first = firstClear(spaceMasks, from, to);
        if (extensionKept)
            last = to + 1;
        else if (first < to)
            last = lastClearEnd(spaceMasks, first, to);
        else
            first = last = from; // all spaces: an empty line at the run's start
        const std::size_t textEnd = last < to ? last : to;
        hasDelete = first < textEnd && bitsSetBetween(masks.deleteChar + 1, first, textEnd) != 0;
    }
    verdict.first = static_cast<std::uint32_t>(groupStart + first);
    verdict.last = static_cast<std::uint32_t>(groupStart + last);
    verdict.flags = Verdict::Judged | (hasDelete ? Verdict::HasDelete : 0u) |
                    (extensionKept ? Verdict::EndsInExtension : 0u);
    return true;
}

// Where the run ending at bit `bit` of word `i` of the group starts, from
// the non-printable masks of the words before it.
inline std::int64_t runStartBefore(const std::uint64_t* others, std::size_t i, unsigned bit, std::size_t firstWord,
                                   std::int64_t openRunStart)
{
    std::uint64_t before = others[i] & bitsBelow(bit);
    while (before == 0) {
        if (i == 0)
            return openRunStart;
        before = others[--i];
    }
    return static_cast<std::int64_t>((firstWord + i) * kWord + highestBit(before) + 1);
}

// The ends of the runs worth judging in `count` words, one bit each in
// candidates[]: an end is a non-printable byte after a run of at least the
// Tolerance, or of one less when the byte is a high byte that adds a
// character. Returns a mask of the words with any. FixedTolerance as for
// walkGroup below.
template <int FixedTolerance>
[[gnu::always_inline]] inline std::uint64_t runEnds(const std::uint64_t* printables, const std::uint64_t* addsMasks, std::size_t count,
                      const RunLengths& lengths, WalkState& carry, std::uint64_t* candidates)
{
    std::uint64_t wordsWithCandidates = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t printable = printables[i];
        if constexpr (FixedTolerance < 0) {
            candidates[i] = ~printable;
        } else {
            const std::uint64_t adds = addsMasks[i];
            // Bit p: the lengths.shortLength bytes ending at p are printable.
            std::uint64_t longRuns = ~std::uint64_t{0};
            if (lengths.shortLength > 0) {
                longRuns = printable;
                for (unsigned s = 0; s < lengths.stepCount; ++s) {
                    const std::uint64_t before = carry.stages[s];
                    carry.stages[s] = longRuns;
                    longRuns &= shiftIn(longRuns, before, lengths.steps[s]);
                }
            }
            std::uint64_t fullRuns = longRuns;
            if (lengths.fullExtra)
                fullRuns &= shiftIn(printable, carry.printable, lengths.shortLength);
            const std::uint64_t ends = ~printable & shiftIn(printable, carry.printable, 1);
            candidates[i] =
                ends & (shiftIn(fullRuns, carry.fullRuns, 1) | (shiftIn(longRuns, carry.longRuns, 1) & adds));
            carry.printable = printable;
            carry.longRuns = longRuns;
            carry.fullRuns = fullRuns;
        }
        wordsWithCandidates |= std::uint64_t{candidates[i] != 0} << i;
    }
    return wordsWithCandidates;
}

// The group walk for one kernel's Masks:
//   Masks::group(bytes, words, printable, adds) makes, for word i, bit b of
//     printable[i] set when its byte b is 0x20-0x7F, and of adds[i] when it
//     is 0xA0-0xFF (a high byte that adds a character to an open run);
//   Masks::text(bytes, first, words, TextMasks&) makes the text masks of
//     words first to first + words - 1, word i's at [i + 1];
//   Masks::candidates<FixedTolerance> does what runEnds does, for the
//     Tolerances 1 to 9, if Masks::kWideCandidates.
// FixedTolerance: 1-9 built in, 0 for any other of 1 or more (from
// `lengths`), -1 for 0 or less, where every non-printable byte delivers.
template <class Masks, int FixedTolerance>
std::size_t walkGroup(const unsigned char* block, std::size_t firstWord, std::size_t count,
                      const RunLengths& dynamicLengths, WalkState& state, Verdict* out)
{
    static constexpr RunLengths fixedLengths(FixedTolerance);
    const RunLengths& lengths = FixedTolerance > 0 ? fixedLengths : dynamicLengths;
    const unsigned char* bytes = block + firstWord * kWord;
    std::uint64_t printables[kGroupWords];
    std::uint64_t addsMasks[kGroupWords];
    Masks::group(bytes, count, printables, addsMasks);
    if constexpr (FixedTolerance >= 0) {
        // A group with no printable byte, after a byte that was not
        // printable either, ends no run and leaves every mask empty: zeros,
        // padding and the like skip the rest. (With a Tolerance of 0 or
        // less every such byte delivers a line.)
        std::uint64_t anyPrintable = state.printable >> 63;
        for (std::size_t i = 0; i < count; ++i)
            anyPrintable |= printables[i];
        if (anyPrintable == 0) {
            state = WalkState{};
            state.runStart = static_cast<std::int64_t>((firstWord + count) * kWord);
            return 0;
        }
    }
    std::uint64_t candidates[kGroupWords];
    WalkState carry = state; // a local copy stays in registers
    std::uint64_t wordsWithCandidates = 0; // bit i: candidates[i] != 0
    if constexpr (FixedTolerance > 0 && Masks::kWideCandidates)
        wordsWithCandidates = Masks::template candidates<FixedTolerance>(printables, addsMasks, count, carry, candidates);
    else
        wordsWithCandidates = runEnds<FixedTolerance>(printables, addsMasks, count, lengths, carry, candidates);
    // The non-printable masks with a word of none before the first.
    std::uint64_t breaks[kGroupWords + 1];
    breaks[0] = 0;
    for (std::size_t i = 0; i < count; ++i)
        breaks[i + 1] = ~printables[i];
    const std::uint64_t* others = breaks + 1;
    std::size_t verdicts = 0;
    if (wordsWithCandidates != 0) {
        TextMasks masks;
        masks.punctuation[0] = masks.space[0] = masks.deleteChar[0] = 0;
        Masks::text(bytes, 0, count, masks);
        const std::size_t groupStart = firstWord * kWord;
        // The run ends in order, group-relative. Each word's are written
        // four at a time, whatever its count (slots past it are written
        // over next), so that there is no branch per end.
        std::uint16_t ends[kGroupBytes + 4];
        std::size_t endCount = 0;
        for (std::uint64_t w = wordsWithCandidates; w != 0; w &= w - 1) {
            const unsigned i = lowestBit(w);
            std::uint64_t c = candidates[i];
            const unsigned found = bitCount(c);
            const auto base = static_cast<std::uint16_t>(i * kWord);
            for (unsigned j = 0; j < 4; ++j, c &= c - 1)
                ends[endCount + j] = static_cast<std::uint16_t>(base + lowestBit(c | (std::uint64_t{1} << 63)));
            for (unsigned j = 4; j < found; ++j, c &= c - 1)
                ends[endCount + j] = static_cast<std::uint16_t>(base + lowestBit(c));
            endCount += found;
        }
        for (std::size_t e = 0; e < endCount; ++e) {
            const std::size_t to = ends[e];
            // A run of less than 64 bytes starts after the last break in
            // the 64 bytes before its end.
            const std::uint64_t before = to != 0 ? window(breaks, to) : 0;
            const std::int64_t start =
                before != 0 ? static_cast<std::int64_t>(groupStart + to - kWord + highestBit(before) + 1)
                            : runStartBefore(others, to / kWord, static_cast<unsigned>(to % kWord), firstWord, carry.runStart);
            verdicts += judge(block, start, groupStart + to, lengths.tolerance, groupStart, masks, out[verdicts]);
        }
    }
    for (std::size_t i = count; i-- > 0;) {
        if (others[i] != 0) {
            carry.runStart = static_cast<std::int64_t>((firstWord + i) * kWord + highestBit(others[i]) + 1);
            break;
        }
    }
    state = carry;
    return verdicts;
}

// One bit for each lower-case pair of characters that opens a keyword.
struct KeywordPairs {
    std::uint64_t bits[65536 / 64] = {};
    constexpr KeywordPairs()
    {
        for (const char* k : kCreditKeywords) {
            const unsigned key = static_cast<unsigned char>(k[0]) | static_cast<unsigned char>(k[1]) << 8;
            bits[key / 64] |= std::uint64_t{1} << (key % 64);
        }
    }
    constexpr bool contains(unsigned char first, unsigned char second) const
    {
        const unsigned key = folded(first) | folded(second) << 8;
        return (bits[key / 64] >> (key % 64)) & 1;
    }
};
constexpr KeywordPairs kKeywordPairs;

// Every position whose first two characters open a keyword, checked in full.
inline std::size_t findCreditsPlain(const LineText* lines, std::size_t count, std::uint32_t* credits)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(lines[i].text);
        for (std::size_t at = 0; at + 2 < lines[i].size; ++at) {
            if (kKeywordPairs.contains(bytes[at], bytes[at + 1]) && keywordAt(lines[i].text, lines[i].size, at)) {
                credits[found++] = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    return found;
}

template <class Masks>
constexpr Kernel makeKernel(const char* name, CreditFinder findCredits)
{
    return Kernel{name,
                  {
                      &walkGroup<Masks, 0>,
                      &walkGroup<Masks, 1>,
                      &walkGroup<Masks, 2>,
                      &walkGroup<Masks, 3>,
                      &walkGroup<Masks, 4>,
                      &walkGroup<Masks, 5>,
                      &walkGroup<Masks, 6>,
                      &walkGroup<Masks, 7>,
                      &walkGroup<Masks, 8>,
                      &walkGroup<Masks, 9>,
                      &walkGroup<Masks, -1>,
                  },
                  findCredits};
}

} // namespace
} // namespace harvest::kernel
