/*
 * Finds a fixed byte string by checking its two end bytes before comparing the whole. The
 * constructor folds the needle and prepares a value and a mask for each end; find picks candidate
 * places with them, and equalAt decides. Where SSE2 is present a block loop covers most of the
 * text and a byte loop finishes the tail; elsewhere the byte loop does it all.
 */
#include "literal.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace search {

namespace {

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

LiteralFinder::LiteralFinder(std::string_view needle, bool matchCase)
    : needle_(needle)
    , matchCase_(matchCase)
{
    if (!matchCase_)
        for (char& c : needle_)
            c = static_cast<char>(kFoldCase[static_cast<unsigned char>(c)]);
    if (needle_.empty())
        return;
    const auto prepare = [this](unsigned char c, unsigned char& value, unsigned char& mask) {
        // Setting bit 0x20 turns an ASCII capital into its small letter: K, 0x4B, becomes k, 0x6B.
        // Other bytes get mask 0 and must match exactly.
        mask = !matchCase_ && isAsciiLetter(c) ? 0x20 : 0;
        value = static_cast<unsigned char>(c | mask);
    };
    prepare(static_cast<unsigned char>(needle_.front()), first_, firstMask_);
    prepare(static_cast<unsigned char>(needle_.back()), last_, lastMask_);
}

// Reads as many bytes as the needle has without checking, so the caller must know they are there.
bool LiteralFinder::equalAt(const char* at) const noexcept
{
    if (matchCase_)
        return std::memcmp(at, needle_.data(), needle_.size()) == 0;
    for (std::size_t i = 0; i < needle_.size(); ++i)
        if (kFoldCase[static_cast<unsigned char>(at[i])] != static_cast<unsigned char>(needle_[i]))
            return false;
    return true;
}

std::size_t LiteralFinder::find(const char* text, std::size_t size) const noexcept
{
    const std::size_t m = needle_.size();
    if (m == 0 || size < m)
        return npos;
    // A single letter without match case has two spellings, which memchr can't look for, so it
    // goes through the loops.
    if (m == 1 && firstMask_ == 0) {
        const void* at = std::memchr(text, first_, size);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text) : npos;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen candidate places a round: those whose first and last byte
    // both fit.
    const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
    const __m128i firstMask = _mm_set1_epi8(static_cast<char>(firstMask_));
    const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
    const __m128i lastMask = _mm_set1_epi8(static_cast<char>(lastMask_));
    // The second load ends at i + m + 15. With m = 5 and size = 40, rounds run at 0 and 16, and
    // the byte loop tries 32 to 35.
    for (; i + m - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), firstMask);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1)), lastMask);
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        // The lowest set bit is the leftmost place, so the first full match is the earliest.
        while (bits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (equalAt(text + at))
                return at;
            bits &= bits - 1;
        }
    }
#endif
    for (; i + m <= size; ++i) {
        if ((static_cast<unsigned char>(text[i]) | firstMask_) == first_ && equalAt(text + i))
            return i;
    }
    return npos;
}

} // namespace search
