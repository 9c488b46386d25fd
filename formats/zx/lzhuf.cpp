// LZHUF (LZSS with adaptive Huffman codes, Okumura and Yoshizaki), as
// Teledisk's advanced compression uses it.
//
// The Huffman tree is built and updated by the decoder alone, never read
// from the input, so damaged input cannot make it loop: every symbol takes
// at least one bit, and decoding ends with the input or at the limit.
#include "formats/zx/decoding.h"

#include <array>

namespace zx::detail {
namespace {

// Unpacks a bit stream into bytes, where a symbol is either a literal byte or the length of a
// match with earlier output. The main loop has the tree decode a symbol, which also adjusts the
// tree, then stores the literal or reads a position and copies from a ring of the latest 4096
// bytes. Bit reader, tree and ring start fresh in each call and must advance together, because a
// symbol's code depends on the symbols before it. What was decoded before the input or the limit
// ran out is returned.
constexpr unsigned RingSize = 4096;
constexpr unsigned Lookahead = 60;
constexpr unsigned Threshold = 2;
constexpr unsigned Symbols = 256 - Threshold + Lookahead; // 314
constexpr unsigned TreeSize = Symbols * 2 - 1;            // 627
constexpr unsigned Root = TreeSize - 1;
constexpr unsigned MaxFreq = 0x8000;

// The upper six bits of a match position by its first byte, and how many
// bits its code takes.
struct PositionTables {
    std::array<std::uint8_t, 256> Code{}, Length{};
    constexpr PositionTables()
    {
        // (bytes per code, codes, code length)
        constexpr unsigned Groups[6][3] = {{32, 1, 3}, {16, 3, 4}, {8, 8, 5}, {4, 12, 6}, {2, 24, 7}, {1, 16, 8}};
        // The groups cover each byte value once, 32 + 48 + 64 + 48 + 48 + 16 = 256, with 64 codes
        // among them, so both tables are filled to the end.
        unsigned b = 0, code = 0;
        for (const auto& g : Groups)
            for (unsigned c = 0; c < g[1]; ++c, ++code)
                for (unsigned k = 0; k < g[0]; ++k, ++b) {
                    Code[b] = static_cast<std::uint8_t>(code);
                    Length[b] = static_cast<std::uint8_t>(g[2]);
                }
    }
};
constexpr PositionTables Positions;

class Bits {
public:
    explicit Bits(Bytes in) : in_(in) {}
    unsigned bit()
    {
        // Past the end the reader gives zeros and raises the flag, so a symbol already begun can
        // finish. The caller has to ask ended() before using it. Taking the very last bit does not
        // raise the flag.
        if (at_ / 8 >= in_.size()) {
            ended_ = true;
            return 0;
        }
        const unsigned b = (in_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return b;
    }
    unsigned bits(unsigned n)
    {
        unsigned v = 0;
        while (n--)
            v = (v << 1) | bit();
        return v;
    }
    bool ended() const { return ended_; }

private:
    Bytes in_;
    std::uint64_t at_ = 0;
    bool ended_ = false;
};

class Tree {
public:
    Tree()
    {
        // Leaves come first, each with count 1. A son of TreeSize or more marks a leaf and carries
        // its symbol.
        for (unsigned i = 0; i < Symbols; ++i) {
            freq_[i] = 1;
            son_[i] = i + TreeSize;
            parent_[i + TreeSize] = i;
        }
        for (unsigned i = 0, j = Symbols; j <= Root; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        // Higher than Root's count can get, so the scan in update() stops here without a bounds
        // test.
        freq_[TreeSize] = 0xFFFF;
        // Zero ends the climb in update(). It is free for this because node 0 is a leaf and so
        // nobody's parent.
        parent_[Root] = 0;
    }

    unsigned decode(Bits& in)
    {
        unsigned c = son_[Root];
        // A son below TreeSize is the first of two adjacent nodes, and the bit picks one of them.
        while (c < TreeSize)
            c = son_[c + in.bit()];
        c -= TreeSize;
        update(c);
        return c;
    }

private:
    // Halves the leaves' counts and builds the tree again from them.
    void rebuild()
    {
        unsigned j = 0;
        for (unsigned i = 0; i < TreeSize; ++i)
            if (son_[i] >= TreeSize) {
                // Rounding up keeps a count from reaching zero: 1 stays 1, 5 becomes 3.
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        for (unsigned i = 0, j2 = Symbols; j2 < TreeSize; i += 2, ++j2) {
            const unsigned f = freq_[i] + freq_[i + 1];
            freq_[j2] = f;
            unsigned k = j2;
            while (k > 0 && f < freq_[k - 1])
                --k;
            for (unsigned m = j2; m > k; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[k] = f;
            son_[k] = i;
        }
        for (unsigned i = 0; i < TreeSize; ++i) {
            const unsigned k = son_[i];
            if (k >= TreeSize)
                parent_[k] = i;
            else
                parent_[k] = parent_[k + 1] = i;
        }
    }

    void update(unsigned c)
    {
        if (freq_[Root] == MaxFreq)
            rebuild();
        c = parent_[c + TreeSize];
        do {
            const unsigned k = ++freq_[c];
            unsigned l = c + 1;
            if (k > freq_[l]) {
                // Counts never fall from one node to the next, so the raised node trades places
                // with the last one whose count is smaller. The first symbol 0 raises node 0 to 2
                // and swaps it with node 313, the last with count 1.
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                const unsigned i = son_[c];
                parent_[i] = l;
                if (i < TreeSize)
                    parent_[i + 1] = l;
                const unsigned j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < TreeSize)
                    parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = parent_[c]) != 0);
    }

    std::array<unsigned, TreeSize + 1> freq_{};
    std::array<unsigned, TreeSize + Symbols> parent_{};
    std::array<unsigned, TreeSize> son_{};
};

} // namespace

std::vector<std::uint8_t> Lzhuf(Bytes packed, std::uint64_t limit, bool* over)
{
    std::vector<std::uint8_t> out;
    if (over)
        *over = false;
    std::array<std::uint8_t, RingSize> ring;
    ring.fill(' ');
    unsigned r = RingSize - Lookahead;
    Bits in(packed);
    Tree tree;
    const auto put = [&](std::uint8_t c) {
        // Only a byte that no longer fits sets the flag; output of exactly the limit does not.
        if (out.size() >= limit) {
            if (over)
                *over = true;
            return false;
        }
        out.push_back(c);
        ring[r] = c;
        r = (r + 1) % RingSize;
        return true;
    };
    while (true) {
        const unsigned c = tree.decode(in);
        if (in.ended())
            break;
        if (c < 256) {
            if (!put(static_cast<std::uint8_t>(c)))
                break;
            continue;
        }
        unsigned i = in.bits(8);
        const unsigned upper = Positions.Code[i];
        // Byte 0x20 has code 1 and length 4, so two more bits follow. If they are 01, the low six
        // bits are 1 and the position is 64 + 1 = 65.
        i = (i << (Positions.Length[i] - 2)) | in.bits(Positions.Length[i] - 2);
        if (in.ended())
            break;
        const unsigned position = (upper << 6) | (i & 0x3F);
        // Unsigned wrap is harmless here because 4096 divides 2^32: r = 0 and position 0 give
        // 4095.
        const unsigned from = (r - position - 1) % RingSize;
        const unsigned length = c - 255 + Threshold;
        bool room = true;
        // A match may overlap its own output, so bytes go one at a time: position 0 repeats the
        // last byte.
        for (unsigned k = 0; k < length && room; ++k)
            room = put(ring[(from + k) % RingSize]);
        if (!room)
            break;
    }
    return out;
}

} // namespace zx::detail
