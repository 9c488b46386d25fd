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
