// The kernel every x86-64 processor runs (SSE2), or plain C++ elsewhere,
// and the choice of kernel at run time.
#include "harvest/runwalk.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace harvest::kernel {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Signed byte compares: exactly 0x20-0x7F are greater than 0x1F, and high
// bytes, negative, lie below every range of text.
struct Sse2Masks {
    // False here, where the struct supplies only group() and text(); the AVX2 masks set it to true
    // and bring a candidates() of their own.
    static constexpr bool kWideCandidates = false;
    static std::uint64_t bitsOf(__m128i v, unsigned part)
    {
        // The 16 result bits are widened to 64 before the shift, since part 3 moves them up by 48,
        // which an int could not hold. Byte 5 of part 3 thus lands on bit 53 of the word.
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * part);
    }
    static __m128i inRange(__m128i v, char low, char high)
    {
        // Both compares are strict, so each bound is moved out by one to make the range inclusive.
        // `high` must stay below 0x7F: one more would wrap to -128, and nothing would match.
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
    }

    static void group(const unsigned char* bytes, std::size_t words, std::uint64_t* printable, std::uint64_t* adds)
    {
        const __m128i limit = _mm_set1_epi8(0x1F);
        // Flipping bit 7 lets the one signed compare serve both masks. 0xE9 is negative as it
        // stands, so not printable, but flipped it is 0x69 and sets its `adds` bit; 0x85 becomes
        // 0x05 and sets neither. No byte can set both.
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        for (std::size_t i = 0; i < words; ++i, bytes += kWord) {
            std::uint64_t p = 0;
            std::uint64_t a = 0;
            for (unsigned part = 0; part < 4; ++part) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
                p |= bitsOf(_mm_cmpgt_epi8(v, limit), part);
                // 0xA0-0xFF with bit 7 flipped are 0x20-0x7F.
                a |= bitsOf(_mm_cmpgt_epi8(_mm_xor_si128(v, flip), limit), part);
            }
            printable[i] = p;
            adds[i] = a;
        }
    }

    // Word i of the group goes to slot i + 1 of each mask array. Slot 0 is not written here, nor
    // is any slot outside the words asked for.
    static void text(const unsigned char* group, std::size_t first, std::size_t words, TextMasks& masks)
    {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i del = _mm_set1_epi8(0x7F);
        const __m128i star = _mm_set1_epi8('*');
        for (std::size_t i = first; i < first + words; ++i) {
            const unsigned char* bytes = group + i * kWord;
            std::uint64_t punctuation = 0;
            std::uint64_t spaces = 0;
            std::uint64_t deletes = 0;
            for (unsigned part = 0; part < 4; ++part) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
                // 0x21-0x2F but the asterisk, 0x3A-0x40, 0x5B-0x60, 0x7B-0x7E.
                const __m128i p = _mm_or_si128(
                    _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, star), inRange(v, 0x21, 0x2F)),
                                 inRange(v, 0x3A, 0x40)),
                    _mm_or_si128(inRange(v, 0x5B, 0x60), inRange(v, 0x7B, 0x7E)));
                // 0x7F gets a bit in two masks: it counts as a space, and its own mask still tells
                // it from a real one. The last punctuation range stops at 0x7E to leave it out.
                const __m128i d = _mm_cmpeq_epi8(v, del);
                punctuation |= bitsOf(p, part);
                spaces |= bitsOf(_mm_or_si128(_mm_cmpeq_epi8(v, space), d), part);
                deletes |= bitsOf(d, part);
            }
            masks.punctuation[i + 1] = punctuation;
            masks.space[i + 1] = spaces;
            masks.deleteChar[i + 1] = deletes;
        }
    }
};
using BaselineMasks = Sse2Masks;
#else
// Must give the same bits as the SSE2 masks for every byte value, so a change to one character
// class belongs in both.
struct PlainMasks {
    static constexpr bool kWideCandidates = false;
    static void group(const unsigned char* bytes, std::size_t words, std::uint64_t* printable, std::uint64_t* adds)
    {
        for (std::size_t i = 0; i < words; ++i, bytes += kWord) {
            std::uint64_t p = 0;
            std::uint64_t a = 0;
            for (unsigned b = 0; b < kWord; ++b) {
                // The bytes are unsigned, so plain range tests do without the flip. The braces
                // widen the bool to 64 bits first, because b runs up to 63.
                p |= std::uint64_t{bytes[b] >= 0x20 && bytes[b] <= 0x7F} << b;
                a |= std::uint64_t{bytes[b] >= 0xA0} << b;
            }
            printable[i] = p;
            adds[i] = a;
        }
    }

    static void text(const unsigned char* group, std::size_t first, std::size_t words, TextMasks& masks)
    {
        for (std::size_t i = first; i < first + words; ++i) {
            const unsigned char* bytes = group + i * kWord;
            std::uint64_t punctuation = 0;
            std::uint64_t spaces = 0;
            std::uint64_t deletes = 0;
            for (unsigned b = 0; b < kWord; ++b) {
                punctuation |= std::uint64_t{kPunctuation.contains(bytes[b])} << b;
                spaces |= std::uint64_t{bytes[b] == ' ' || bytes[b] == 0x7F} << b;
                deletes |= std::uint64_t{bytes[b] == 0x7F} << b;
            }
            masks.punctuation[i + 1] = punctuation;
            masks.space[i + 1] = spaces;
            masks.deleteChar[i + 1] = deletes;
        }
    }
};
using BaselineMasks = PlainMasks;
#endif

// Being constexpr, the table is ready before any code runs, so other static initialisers may use
// it. The keyword search is the plain one, even beside the SSE2 masks.
constexpr Kernel kBaseline = makeKernel<BaselineMasks>("baseline", findCreditsPlain);

} // namespace

const Kernel& BaselineKernel()
{
    return kBaseline;
}

const Kernel& ChosenKernel()
{
#if defined(__x86_64__) || defined(__i386__)
    // A function-local static: the processor is asked once, on the first call, and threads that
    // arrive together wait for that one answer.
    static const Kernel& chosen = [] () -> const Kernel& {
        const Kernel* avx2 = Avx2Kernel();
        // The null test comes first, for programs built without the AVX2 kernel. One missing
        // feature is enough to fall back to the baseline, as code built for it could stop on an
        // unknown instruction.
        return avx2 != nullptr && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                       __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")
                   ? *avx2
                   : kBaseline;
    }();
    return chosen;
#else
    return kBaseline;
#endif
}

#if !defined(QUELVAR_HARVEST_AVX2)
// Stands in when the AVX2 file is not part of the build. The macro must be defined exactly when
// that file is linked, or the function has two definitions or the kernel goes unused.
const Kernel* Avx2Kernel()
{
    return nullptr;
}
#endif

} // namespace harvest::kernel
