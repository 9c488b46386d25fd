// The kernel for processors with AVX2, BMI and POPCNT. This file alone is
// built for them (see CMakeLists.txt); ChosenKernel runs it only where the
// processor has them.
#include "harvest/runwalk.h"

#include <immintrin.h>

namespace harvest::kernel {
namespace {

// A 16-byte table for _mm256_shuffle_epi8, the same in both lanes.
struct NibbleTable {
    alignas(32) unsigned char bytes[32] = {};
    constexpr void add(unsigned nibble, unsigned char bits)
    {
        bytes[nibble] |= bits;
        bytes[nibble + 16] |= bits;
    }
    __m256i load() const { return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes)); }
};

// Punctuation by nibbles: bit h - 2 of byLow[c & 15] says that c with high
// nibble h (2 to 7) is punctuation; byHigh[h] holds that bit alone.
struct PunctuationNibbles {
    NibbleTable byLow;
    NibbleTable byHigh;
    constexpr PunctuationNibbles()
    {
        for (const char* p = kPunctuationChars; *p != 0; ++p)
            byLow.add(*p & 15, static_cast<unsigned char>(1u << ((*p >> 4) - 2)));
        for (unsigned h = 2; h <= 7; ++h)
            byHigh.add(h, static_cast<unsigned char>(1u << (h - 2)));
    }
};
constexpr PunctuationNibbles kPunctuationNibbles;

inline __m256i lowNibbles(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi8(0x0F)); }
inline __m256i highNibbles(__m256i v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }
inline std::uint32_t bitsOf(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

// shiftIn of four words at once: `words` shifted up by `n` (0-63), the bits
// shifted in from `before`, the same words one place earlier.
inline __m256i shiftIn4(__m256i words, __m256i before, unsigned n)
{
    if (n == 0)
        return words;
    return _mm256_or_si256(_mm256_sll_epi64(words, _mm_cvtsi32_si128(static_cast<int>(n))),
                           _mm256_srl_epi64(before, _mm_cvtsi32_si128(static_cast<int>(64 - n))));
}

inline __m256i load4(const std::uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store4(std::uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

struct Avx2Masks {
    static constexpr bool kWideCandidates = true;

    // runEnds, four words at a time: each step of the run-length test is a
    // pass over the group's words that reads each word's predecessor from
    // the array, so that no word waits for the one before.
    template <int FixedTolerance>
    static std::uint64_t candidates(const std::uint64_t* printables, const std::uint64_t* addsMasks, std::size_t count,
                                    WalkState& carry, std::uint64_t* out)
    {
        static constexpr RunLengths lengths(FixedTolerance);
        // Each array holds its word before the group at [0], then the
        // group's words, then room up to a multiple of four.
        constexpr std::size_t kRoom = kGroupWords + 4;
        std::uint64_t first[kRoom];
        std::uint64_t second[kRoom];
        std::uint64_t printable[kRoom];
        std::uint64_t fullRuns[kRoom];
        const std::size_t vectors = (count + 3) / 4;
        printable[0] = carry.printable;
        for (std::size_t i = 0; i < 4 * vectors; ++i)
            printable[i + 1] = i < count ? printables[i] : 0;
        // Step s: bit p stays set when it was set at p and steps[s] bytes
        // before p. After the last step the masks are the long runs.
        std::uint64_t* longRuns = first;
        if constexpr (lengths.shortLength == 0) {
            for (std::size_t i = 0; i <= 4 * vectors; ++i)
                first[i] = ~std::uint64_t{0};
        } else {
            for (std::size_t i = 0; i <= 4 * vectors; ++i)
                first[i] = printable[i];
            std::uint64_t* from = first;
            std::uint64_t* to = second;
            for (unsigned s = 0; s < lengths.stepCount; ++s) {
                from[0] = carry.stages[s];
                carry.stages[s] = from[count];
                for (std::size_t v = 0; v < vectors; ++v) {
                    const __m256i runs = load4(from + 4 * v + 1);
                    store4(to + 4 * v + 1,
                           _mm256_and_si256(runs, shiftIn4(runs, load4(from + 4 * v), lengths.steps[s])));
                }
                std::uint64_t* done = to;
                to = from;
                from = done;
            }
            longRuns = from;
        }
        longRuns[0] = carry.longRuns;
        fullRuns[0] = carry.fullRuns;
        std::uint64_t found = 0;
        // The full-run masks one word earlier come from registers: read
        // back from the array, a vector just stored there would wait for
        // the store to reach the cache.
        __m256i fullBefore = _mm256_set1_epi64x(static_cast<long long>(carry.fullRuns));
        for (std::size_t v = 0; v < vectors; ++v) {
            const std::size_t at = 4 * v + 1;
            const __m256i p = load4(printable + at);
            const __m256i pBefore = load4(printable + at - 1);
            const __m256i l = load4(longRuns + at);
            __m256i f = l;
            if constexpr (lengths.fullExtra)
                f = _mm256_and_si256(f, shiftIn4(p, pBefore, lengths.shortLength));
            store4(fullRuns + at, f);
            // [f3, f0, f1, f2], its first word replaced by the last word
            // of the vector before.
            const __m256i rotated = _mm256_permute4x64_epi64(f, _MM_SHUFFLE(2, 1, 0, 3));
            const __m256i fBefore = _mm256_blend_epi32(rotated, fullBefore, 0x03);
            fullBefore = rotated;
            const __m256i ends = _mm256_andnot_si256(p, shiftIn4(p, pBefore, 1));
            const __m256i withAdds =
                _mm256_and_si256(shiftIn4(l, load4(longRuns + at - 1), 1), load4(addsMasks + at - 1));
            const __m256i c = _mm256_and_si256(ends, _mm256_or_si256(shiftIn4(f, fBefore, 1), withAdds));
            store4(out + at - 1, c);
            const auto empty = static_cast<unsigned>(
                _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(c, _mm256_setzero_si256()))));
            found |= std::uint64_t{~empty & 15u} << (4 * v);
        }
        carry.printable = printable[count];
        carry.longRuns = longRuns[count];
        carry.fullRuns = fullRuns[count];
        return count == kGroupWords ? found : found & ((std::uint64_t{1} << count) - 1);
    }

    static void group(const unsigned char* bytes, std::size_t words, std::uint64_t* printable, std::uint64_t* adds)
    {
        // Signed: exactly 0x20-0x7F are greater than 0x1F; 0xA0-0xFF with
        // bit 7 flipped are 0x20-0x7F.
        const __m256i limit = _mm256_set1_epi8(0x1F);
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
        for (std::size_t i = 0; i < words; ++i, bytes += kWord) {
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
            printable[i] = bitsOf(_mm256_cmpgt_epi8(low, limit)) |
                           std::uint64_t{bitsOf(_mm256_cmpgt_epi8(high, limit))} << 32;
            adds[i] = bitsOf(_mm256_cmpgt_epi8(_mm256_xor_si256(low, flip), limit)) |
                      std::uint64_t{bitsOf(_mm256_cmpgt_epi8(_mm256_xor_si256(high, flip), limit))} << 32;
        }
    }

    static void text(const unsigned char* group, std::size_t first, std::size_t words, TextMasks& masks)
    {
        const __m256i byLow = kPunctuationNibbles.byLow.load();
        const __m256i byHigh = kPunctuationNibbles.byHigh.load();
        const __m256i space = _mm256_set1_epi8(' ');
        const __m256i del = _mm256_set1_epi8(0x7F);
        const __m256i zero = _mm256_setzero_si256();
        for (std::size_t i = first; i < first + words; ++i) {
            const unsigned char* bytes = group + i * kWord;
            std::uint64_t punctuation = 0;
            std::uint64_t spaces = 0;
            std::uint64_t deletes = 0;
            for (unsigned half = 0; half < 2; ++half) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * half));
                const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(byLow, lowNibbles(v)),
                                                         _mm256_shuffle_epi8(byHigh, highNibbles(v)));
                const __m256i d = _mm256_cmpeq_epi8(v, del);
                punctuation |= std::uint64_t{~bitsOf(_mm256_cmpeq_epi8(classes, zero))} << (32 * half);
                spaces |= std::uint64_t{bitsOf(_mm256_or_si256(_mm256_cmpeq_epi8(v, space), d))} << (32 * half);
                deletes |= std::uint64_t{bitsOf(d)} << (32 * half);
            }
            masks.punctuation[i + 1] = punctuation;
            masks.space[i + 1] = spaces;
            masks.deleteChar[i + 1] = deletes;
        }
    }
};

// The keyword search: the first four characters of every keyword (three
// for the three-letter ones) sit in one of eight buckets. A position may
// start a keyword when, for some bucket, each of its four characters has
// both nibbles among those of the bucket's characters at that place (any
// character where a bucket's keyword has none); upper-case letters share
// their lower-case letters' nibble bits. That lets through about one
// position in two hundred of ordinary text, and keywordAt decides. The
// buckets group prefixes whose nibbles overlap, which keeps the false
// matches few.
struct PrefixBucket {
    const char* prefix;
    unsigned bucket;
};
constexpr PrefixBucket kPrefixBuckets[] = {
    {"disk", 0}, {"disc", 0}, {"by ", 0}, {"dist", 0}, {"impo", 1}, {"copy", 1}, {"mody", 1}, {"modi", 1},
    {" ltd", 1}, {"all ", 2}, {"load", 2}, {"soft", 2}, {" by", 3},  {"(c)", 3},  {"(r)", 3},  {"fuck", 4},
    {" tel", 4}, {"hack", 4}, {"(tm)", 4}, {"crac", 5}, {"pres", 5}, {"auth", 5}, {"buil", 5}, {"vers", 6},
    {"rest", 6}, {"pira", 6}, {"ver.", 6}, {"phon", 7}, {"tel.", 7}, {"inc.", 7},
};
constexpr unsigned kPrefixLength = 4;

constexpr bool opens(const char* keyword, const char* prefix)
{
    for (unsigned j = 0; j < kPrefixLength && (keyword[j] != 0 || prefix[j] != 0); ++j)
        if (keyword[j] != prefix[j])
            return false;
    return true;
}

constexpr bool everyKeywordHasABucket()
{
    for (const char* k : kCreditKeywords) {
        bool found = false;
        for (const PrefixBucket& p : kPrefixBuckets)
            found = found || opens(k, p.prefix);
        if (!found)
            return false;
    }
    return true;
}
static_assert(everyKeywordHasABucket());

struct PrefixNibbles {
    NibbleTable byLow[kPrefixLength];
    NibbleTable byHigh[kPrefixLength];
    constexpr PrefixNibbles()
    {
        for (const PrefixBucket& p : kPrefixBuckets) {
            const auto bit = static_cast<unsigned char>(1u << p.bucket);
            for (unsigned j = 0; j < kPrefixLength; ++j) {
                const auto c = static_cast<unsigned char>(p.prefix[j]);
                if (c == 0) {
                    for (unsigned n = j; n < kPrefixLength; ++n)
                        for (unsigned nibble = 0; nibble < 16; ++nibble) {
                            byLow[n].add(nibble, bit);
                            byHigh[n].add(nibble, bit);
                        }
                    break;
                }
                byLow[j].add(c & 15, bit);
                byHigh[j].add(c >> 4, bit);
                if (c >= 'a' && c <= 'z')
                    byHigh[j].add((c >> 4) - 2, bit);
            }
        }
    }
};
constexpr PrefixNibbles kPrefixNibbles;

std::size_t findCreditsAvx2(const LineText* lines, std::size_t count, std::uint32_t* credits)
{
    __m256i low[kPrefixLength];
    __m256i high[kPrefixLength];
    for (unsigned j = 0; j < kPrefixLength; ++j) {
        low[j] = kPrefixNibbles.byLow[j].load();
        high[j] = kPrefixNibbles.byHigh[j].load();
    }
    const __m256i zero = _mm256_setzero_si256();
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* text = lines[i].text;
        const std::size_t size = lines[i].size;
        // Positions at + 0..31 with room for a keyword of three.
        for (std::size_t at = 0; at + 2 < size; at += 32) {
            __m256i buckets = _mm256_set1_epi8(-1);
            for (unsigned j = 0; j < kPrefixLength; ++j) {
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + j));
                buckets = _mm256_and_si256(buckets, _mm256_and_si256(_mm256_shuffle_epi8(low[j], lowNibbles(c)),
                                                                     _mm256_shuffle_epi8(high[j], highNibbles(c))));
            }
            std::uint32_t hits = ~bitsOf(_mm256_cmpeq_epi8(buckets, zero));
            const std::size_t positions = size - 2 - at;
            if (positions < 32)
                hits &= (std::uint32_t{1} << positions) - 1;
            bool credit = false;
            for (; hits != 0 && !credit; hits &= hits - 1)
                credit = keywordAt(text, size, at + lowestBit(hits));
            if (credit) {
                credits[found++] = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    return found;
}

constexpr Kernel kAvx2 = makeKernel<Avx2Masks>("avx2", findCreditsAvx2);

} // namespace

const Kernel* Avx2Kernel()
{
    return &kAvx2;
}

} // namespace harvest::kernel
