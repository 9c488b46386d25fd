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

struct Avx2Masks {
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

    static void text(const unsigned char* bytes, std::size_t words, TextMasks& masks)
    {
        const __m256i byLow = kPunctuationNibbles.byLow.load();
        const __m256i byHigh = kPunctuationNibbles.byHigh.load();
        const __m256i space = _mm256_set1_epi8(' ');
        const __m256i del = _mm256_set1_epi8(0x7F);
        const __m256i zero = _mm256_setzero_si256();
        for (std::size_t i = 0; i < words; ++i, bytes += kWord) {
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
            masks.punctuation[i] = punctuation;
            masks.space[i] = spaces;
            masks.deleteChar[i] = deletes;
        }
    }
};

// The keyword search: every keyword's first three characters sit in one of
// eight buckets. A position may start a keyword when, for some bucket, each
// of its three characters has both nibbles among those of the bucket's
// characters at that place; upper-case letters share their lower-case
// letters' nibble bits. That lets through about one position in sixty of
// ordinary text, and keywordAt decides. The buckets group trigrams whose
// nibbles overlap, which keeps the false matches few.
struct TrigramBucket {
    const char* trigram;
    unsigned bucket;
};
constexpr TrigramBucket kTrigramBuckets[] = {
    {"sof", 0}, {"cop", 0}, {"loa", 0}, {"mod", 0}, {"cra", 1}, {"tel", 1}, {"aut", 2}, {"all", 2},
    {" te", 3}, {"pre", 3}, {"pho", 3}, {"(tm", 3}, {"(c)", 4}, {" lt", 4}, {" by", 4}, {"(r)", 4},
    {"by ", 5}, {"fuc", 5}, {"bui", 5}, {"dis", 6}, {"imp", 6}, {"hac", 6}, {"inc", 6}, {"res", 7},
    {"pir", 7}, {"ver", 7},
};

constexpr bool sameTrigram(const char* a, const char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

constexpr bool everyKeywordHasABucket()
{
    for (const char* k : kCreditKeywords) {
        bool found = false;
        for (const TrigramBucket& t : kTrigramBuckets)
            found = found || sameTrigram(k, t.trigram);
        if (!found)
            return false;
    }
    return true;
}
static_assert(everyKeywordHasABucket());

struct TrigramNibbles {
    NibbleTable byLow[3];
    NibbleTable byHigh[3];
    constexpr TrigramNibbles()
    {
        for (const TrigramBucket& t : kTrigramBuckets) {
            const auto bit = static_cast<unsigned char>(1u << t.bucket);
            for (unsigned j = 0; j < 3; ++j) {
                const auto c = static_cast<unsigned char>(t.trigram[j]);
                byLow[j].add(c & 15, bit);
                byHigh[j].add(c >> 4, bit);
                if (c >= 'a' && c <= 'z')
                    byHigh[j].add((c >> 4) - 2, bit);
            }
        }
    }
};
constexpr TrigramNibbles kTrigramNibbles;

bool containsKeywordAvx2(const char* text, std::size_t size)
{
    if (size < 3)
        return false;
    const __m256i low0 = kTrigramNibbles.byLow[0].load();
    const __m256i low1 = kTrigramNibbles.byLow[1].load();
    const __m256i low2 = kTrigramNibbles.byLow[2].load();
    const __m256i high0 = kTrigramNibbles.byHigh[0].load();
    const __m256i high1 = kTrigramNibbles.byHigh[1].load();
    const __m256i high2 = kTrigramNibbles.byHigh[2].load();
    const __m256i zero = _mm256_setzero_si256();
    // Positions at + 0..31 whose three characters lie in the text.
    for (std::size_t at = 0; at + 2 < size; at += 32) {
        const auto* p = reinterpret_cast<const __m256i*>(text + at);
        const __m256i c0 = _mm256_loadu_si256(p);
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 1));
        const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 2));
        const __m256i b0 = _mm256_and_si256(_mm256_shuffle_epi8(low0, lowNibbles(c0)),
                                            _mm256_shuffle_epi8(high0, highNibbles(c0)));
        const __m256i b1 = _mm256_and_si256(_mm256_shuffle_epi8(low1, lowNibbles(c1)),
                                            _mm256_shuffle_epi8(high1, highNibbles(c1)));
        const __m256i b2 = _mm256_and_si256(_mm256_shuffle_epi8(low2, lowNibbles(c2)),
                                            _mm256_shuffle_epi8(high2, highNibbles(c2)));
        std::uint32_t hits = ~bitsOf(_mm256_cmpeq_epi8(_mm256_and_si256(_mm256_and_si256(b0, b1), b2), zero));
        const std::size_t positions = size - 2 - at;
        if (positions < 32)
            hits &= (std::uint32_t{1} << positions) - 1;
        for (; hits != 0; hits &= hits - 1)
            if (keywordAt(text, size, at + lowestBit(hits)))
                return true;
    }
    return false;
}

constexpr Kernel kAvx2 = makeKernel<Avx2Masks>("avx2", containsKeywordAvx2);

} // namespace

const Kernel* Avx2Kernel()
{
    return &kAvx2;
}

} // namespace harvest::kernel
