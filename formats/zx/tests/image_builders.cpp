// PZX tapes, UDI and Teledisk disk images built from bytes.
#include "fixtures.h"

#include <array>
#include <cstring>

namespace zxtest {

// The size counts the body alone, not the eight bytes of tag and size before it. The tag is
// written as given, so callers must pass exactly four characters.
Bytes PzxBlock(std::string_view tag, const Bytes& body) { return Cat({Text(tag), Le32(body.size()), body}); }

// The strings are divided by zero bytes. With endLast false the last one runs up to the end of the
// block: "A" and "B" give 1, 0, 'A', 0, 'B'.
Bytes PzxHeader(const std::vector<std::string>& strings, bool endLast)
{
    Bytes body{1, 0};
    for (std::size_t i = 0; i < strings.size(); ++i) {
        body = Cat({body, Text(strings[i])});
        if (endLast || i + 1 < strings.size())
            body.push_back(0);
    }
    return PzxBlock("PZXT", body);
}

// Turns a TAP block into a data block. tapBlock must hold at least its two length bytes, which are
// dropped because the new block carries a size of its own.
Bytes PzxData(const Bytes& tapBlock)
{
    const Bytes data(tapBlock.begin() + 2, tapBlock.end());
    // The data's length is given in bits, so 19 bytes are written as 152. The two 2s say how many
    // pulse lengths follow for a 0 bit and for a 1 bit: 855 twice, then 1710 twice.
    return PzxBlock("DATA", Cat({Le32(data.size() * 8), Le16(945), {2, 2}, Le16(855), Le16(855), Le16(1710),
                                 Le16(1710), data}));
}

// Joins the blocks in the given order and adds nothing, so the caller has to put the header block
// first.
Bytes Pzx(std::initializer_list<Bytes> blocks)
{
    Bytes out;
    for (const Bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Differs from the common CRC-32 in that the right shift copies the sign bit. With an unsigned crc
// a zero would come in at the top and the sums would change. Empty input gives 0xFFFFFFFF.
std::uint32_t UdiCrc(const Bytes& bytes)
{
    // The reference routine shifts a signed value right.
    std::int32_t crc = -1;
    for (const std::uint8_t b : bytes) {
        // Inverts the register and mixes in the byte. The inversion undoes the one that ended the
        // previous byte, so only the last byte's remains in the result.
        crc ^= ~0 ^ b;
        for (int k = 0; k < 8; ++k) {
            // All ones if the lowest bit is set, otherwise zero, so the polynomial is applied
            // without a branch.
            const std::int32_t t = -(crc & 1);
            crc = (crc >> 1) ^ (static_cast<std::int32_t>(0xEDB88320u) & t);
        }
        crc ^= ~0;
    }
    return static_cast<std::uint32_t>(crc);
}

// The floppy controller's 16-bit CRC, top bit first, starting from 0xFFFF, which is also the
// result for no bytes.
unsigned FdcCrc(const Bytes& bytes)
{
    unsigned crc = 0xFFFF;
    for (const std::uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) {
            // Both shifts leave higher bits behind, and the final & 1 keeps just the crc's top bit
            // combined with bit k of the byte.
            const bool top = ((crc >> 15) ^ (b >> k)) & 1;
            crc = ((crc << 1) & 0xFFFF) ^ (top ? 0x1021 : 0);
        }
    return crc;
}

// Lays out one track of 16 sectors of 256 bytes, 5418 raw bytes in all. `track` picks the data in
// trd, which must reach to that track's end, while cylinder and side are only written into the
// sector headers.
UdiTrack MfmTrack(const Bytes& trd, unsigned track, unsigned cylinder, unsigned side)
{
    UdiTrack t;
    std::vector<std::size_t> syncs;
    const auto put = [&](const Bytes& b) { t.Raw.insert(t.Raw.end(), b.begin(), b.end()); };
    const auto mark = [&](std::uint8_t m) {
        for (int k = 0; k < 3; ++k) {
            // Notes where each 0xA1 goes, before it is appended. Sync marks these positions, which
            // tells them from a 0xA1 that happens to be data.
            syncs.push_back(t.Raw.size());
            t.Raw.push_back(0xA1);
        }
        t.Raw.push_back(m);
    };
    // Appends the CRC of everything from `from` to the end, high byte first. The three 0xA1 bytes
    // and the mark count too, so `from` has to be taken before mark() runs.
    const auto crc = [&](std::size_t from) {
        const unsigned c = FdcCrc(Bytes(t.Raw.begin() + from, t.Raw.end()));
        put({static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    };
    put(Bytes(10, 0x4E));
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned r = i % 2 == 0 ? 1 + i / 2 : 9 + i / 2; // 1, 9, 2, 10, ...
        put(Bytes(12, 0x00));
        std::size_t from = t.Raw.size();
        mark(0xFE);
        put({static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(r), 1});
        crc(from);
        put(Bytes(22, 0x4E));
        put(Bytes(12, 0x00));
        from = t.Raw.size();
        mark(0xFB);
        // Sectors lie in trd by number, not in the order they pass the head: sector 9 of track 1
        // is at (16 + 8) * 256 = 6144.
        const std::size_t at = (std::size_t{track} * 16 + r - 1) * 256;
        put(Bytes(trd.begin() + at, trd.begin() + at + 256));
        crc(from);
        put(Bytes(20, 0x4E));
    }
    // One bit for each raw byte, rounded up to whole bytes and lowest bit first. The first 0xA1 is
    // at 22, so it sets bit 6 of Sync[2].
    t.Sync.assign((t.Raw.size() + 7) / 8, 0);
    for (const std::size_t s : syncs)
        t.Sync[s / 8] |= 1 << (s % 8);
    return t;
}

// Needs at least one full track of 4096 bytes and a nonzero side count. Bytes past the last full
// track are left out.
Bytes Udi(const Bytes& trd, unsigned sides, UdiEdit edit)
{
    const unsigned tracks = trd.size() / 4096;
    // Rounds up, so that 5 tracks on 2 sides make 3 cylinders, the last with one side only.
    const unsigned cylinders = (tracks + sides - 1) / sides;
    Bytes out = Cat({Text("UDI!"), Le32(0), {0, static_cast<std::uint8_t>(cylinders - 1),
                                             static_cast<std::uint8_t>(sides - 1), 0}, Le32(0)});
    for (unsigned t = 0; t < tracks; ++t) {
        UdiTrack track = MfmTrack(trd, t, t / sides, t % sides);
        // The edit comes before the track is written, so the length field follows any change it
        // makes to Raw. A changed Raw needs a Sync to match, since that is written as it stands.
        if (edit)
            edit(t / sides, t % sides, track);
        out = Cat({out, {0}, Le16(track.Raw.size()), track.Raw, track.Sync});
    }
    // Taken before the CRC is appended, so the size leaves out those last four bytes. It has to be
    // filled in first, because the CRC covers it.
    const Bytes size = Le32(out.size());
    std::copy(size.begin(), size.end(), out.begin() + 4);
    return Cat({out, Le32(UdiCrc(out))});
}

// The same bitwise method as FdcCrc with another polynomial and a start of 0, so zero bytes at the
// front do not change the result.
unsigned Td0Crc(const Bytes& bytes)
{
    unsigned crc = 0;
    for (const std::uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) {
            const bool top = ((crc >> 15) ^ (b >> k)) & 1;
            crc = ((crc << 1) & 0xFFFF) ^ (top ? 0xA097 : 0);
        }
    return crc;
}

namespace {

// A sector's data record: a repeated pair, fragments (literal runs and
// repeated pairs), or the bytes as they are, whichever is smallest.
Bytes td0Data(const Bytes& sector)
{
    // True if the whole sector is one repeated pair. The sector must have at least two bytes, as
    // both are read below.
    bool pair = true;
    for (std::size_t i = 2; i < sector.size(); ++i)
        pair = pair && sector[i] == sector[i - 2];
    if (pair) {
        // The count is in pairs, 128 for a sector of 256 bytes, so the body shrinks to five bytes.
        const Bytes body = Cat({{1}, Le16(sector.size() / 2), {sector[0], sector[1]}});
        return Cat({Le16(body.size()), body});
    }
    Bytes fragments{2};
    Bytes literal;
    // Writes the collected literals as one fragment. Their count is a single byte, which is why
    // the loop below flushes at 255.
    const auto flush = [&] {
        if (!literal.empty())
            fragments = Cat({fragments, {0, static_cast<std::uint8_t>(literal.size())}, literal});
        literal.clear();
    };
    for (std::size_t i = 0; i < sector.size();) {
        std::size_t run = 1;
        // Counts how often the pair at i repeats, up to the 255 that fit in the count byte, and
        // compares only while a full pair is left.
        while (i + 2 * run + 1 < sector.size() && run < 255 && sector[i + 2 * run] == sector[i]
               && sector[i + 2 * run + 1] == sector[i + 1])
            ++run;
        // A pair fragment takes four bytes, so two pairs would save nothing and three save two.
        // The literals found so far must go out first to keep the bytes in order.
        if (run >= 3 && i + 1 < sector.size()) {
            flush();
            fragments = Cat({fragments, {1, static_cast<std::uint8_t>(run), sector[i], sector[i + 1]}});
            i += 2 * run;
        } else {
            literal.push_back(sector[i++]);
            if (literal.size() == 255)
                flush();
        }
    }
    flush();
    // The plain form costs one byte more than the sector, for its leading 0, and also wins a tie.
    const Bytes body = fragments.size() < sector.size() + 1 ? fragments : Cat({{0}, sector});
    return Cat({Le16(body.size()), body});
}

} // namespace

// The header is never packed, since its "td" or "TD" tells a reader whether the rest is. Its own
// CRC covers the ten bytes before it.
Bytes Td0(const Bytes& trd, unsigned sides, std::string_view comment, bool packed)
{
    Bytes header = Cat({Text(packed ? "td" : "TD"), {0, 0, static_cast<std::uint8_t>(packed ? 0x21 : 0x15), 0, 3,
                                                     static_cast<std::uint8_t>(comment.empty() ? 0 : 0x80), 0,
                                                     static_cast<std::uint8_t>(sides)}});
    header = Cat({header, Le16(Td0Crc(header))});
    Bytes body;
    if (!comment.empty()) {
        const Bytes rest = Cat({Le16(comment.size()), {87, 4, 12, 13, 45, 30}, Text(comment)});
        // The CRC stands ahead of what it covers: the comment's length, six further bytes and the
        // text.
        body = Cat({Le16(Td0Crc(rest)), rest});
    }
    const unsigned tracks = trd.size() / 4096;
    for (unsigned t = 0; t < tracks; ++t) {
        const Bytes track{16, static_cast<std::uint8_t>(t / sides), static_cast<std::uint8_t>(t % sides)};
        body = Cat({body, track, {static_cast<std::uint8_t>(Td0Crc(track))}});
        for (unsigned r = 1; r <= 16; ++r) {
            const std::size_t at = (std::size_t{t} * 16 + r - 1) * 256;
            const Bytes sector(trd.begin() + at, trd.begin() + at + 256);
            // Of the CRC only the low byte is kept, and it is taken over the sector's plain bytes,
            // not over the form that td0Data gives them.
            body = Cat({body, {track[1], track[2], static_cast<std::uint8_t>(r), 1, 0,
                               static_cast<std::uint8_t>(Td0Crc(sector))}, td0Data(sector)});
        }
    }
    // Stands where the next track's sector count would be, and ends the list of tracks.
    body.push_back(0xFF);
    return Cat({header, packed ? LzhufPack(body) : body});
}

namespace {

// The 314 symbols are the 256 byte values and the run lengths 3 to 60. A binary tree with 314
// leaves has 2 * 314 - 1 = 627 nodes, the last of which is the root.
constexpr unsigned RingSize = 4096, Lookahead = 60, Symbols = 314, TreeSize = 627, Root = 626;

// The adaptive Huffman tree both sides keep in step.
struct HuffTree {
    // Nodes are kept in rising order of frequency, with the two children of a node side by side. A
    // Son below TreeSize is the first child of such a pair; from TreeSize up it is a leaf for
    // symbol Son - TreeSize. Parent has extra places that lead from a symbol to its leaf.
    std::array<unsigned, TreeSize + 1> Freq{};
    std::array<unsigned, TreeSize + Symbols> Parent{};
    std::array<unsigned, TreeSize> Son{};

    HuffTree()
    {
        for (unsigned i = 0; i < Symbols; ++i) {
            Freq[i] = 1;
            Son[i] = i + TreeSize;
            Parent[i + TreeSize] = i;
        }
        for (unsigned i = 0, j = Symbols; j <= Root; i += 2, ++j) {
            Freq[j] = Freq[i] + Freq[i + 1];
            Son[j] = i;
            Parent[i] = Parent[i + 1] = j;
        }
        // A frequency no node can reach, so the search in Update stops at the array's end. The
        // root's parent of 0 ends the climb there.
        Freq[TreeSize] = 0xFFFF;
        Parent[Root] = 0;
    }
    // Halves the leaf frequencies, rounding up so that none becomes zero, and builds the inner
    // nodes anew. The leaves move down in place, which works because j never passes i.
    void Reconstruct()
    {
        unsigned j = 0;
        for (unsigned i = 0; i < TreeSize; ++i)
            if (Son[i] >= TreeSize) {
                Freq[j] = (Freq[i] + 1) / 2;
                Son[j] = Son[i];
                ++j;
            }
        for (unsigned i = 0, n = Symbols; n < TreeSize; i += 2, ++n) {
            const unsigned f = Freq[i] + Freq[i + 1];
            int k = static_cast<int>(n) - 1;
            // Finds the last node no more frequent than the new one, which goes right after it;
            // this keeps the order rising. The search cannot pass the node's own children, whose
            // frequencies are at most f.
            while (f < Freq[k])
                --k;
            ++k;
            std::memmove(&Freq[k + 1], &Freq[k], (n - k) * sizeof(unsigned));
            Freq[k] = f;
            std::memmove(&Son[k + 1], &Son[k], (n - k) * sizeof(unsigned));
            Son[k] = i;
        }
        for (unsigned i = 0; i < TreeSize; ++i) {
            const unsigned k = Son[i];
            Parent[k] = i;
            if (k < TreeSize)
                Parent[k + 1] = i;
        }
    }
    void Update(unsigned c)
    {
        if (Freq[Root] == 0x8000)
            Reconstruct();
        c = Parent[c + TreeSize];
        do {
            const unsigned k = ++Freq[c];
            unsigned l = c + 1;
            if (k > Freq[l]) {
                // Finds the last node that is now less frequent and swaps places with it. In a new
                // tree, counting symbol 0 raises node 0 to 2 while nodes 1 to 313 are still at 1,
                // so it trades with node 313.
                while (k > Freq[++l]) {
                }
                --l;
                Freq[c] = Freq[l];
                Freq[l] = k;
                const unsigned i = Son[c];
                Parent[i] = l;
                if (i < TreeSize)
                    Parent[i + 1] = l;
                const unsigned j = Son[l];
                Son[l] = i;
                Parent[j] = c;
                if (j < TreeSize)
                    Parent[j + 1] = c;
                Son[c] = j;
                c = l;
            }
        } while ((c = Parent[c]) != 0);
    }
};

struct BitWriter {
    Bytes Out;
    unsigned Count = 0;
    void Put(unsigned value, unsigned bits) // the low `bits` of value, top first
    {
        for (unsigned k = bits; k-- > 0;) {
            if (Count % 8 == 0)
                Out.push_back(0);
            // Bits fill a byte from the top: 5 in three bits makes 0xA0 in an empty writer. Places
            // never filled stay zero.
            Out.back() |= ((value >> k) & 1) << (7 - Count % 8);
            ++Count;
        }
    }
};

} // namespace

Bytes LzhufPack(const Bytes& data)
{
    // Position codes: the upper six bits of a position by a prefix code of
    // 3 to 8 bits (32, 16, 8, 4, 2, 1 first-byte values per code).
    std::array<unsigned, 64> codeBits{}, codeLength{};
    {
        const unsigned groups[6][3] = {{32, 1, 3}, {16, 3, 4}, {8, 8, 5}, {4, 12, 6}, {2, 24, 7}, {1, 16, 8}};
        unsigned first = 0, code = 0;
        for (const auto& g : groups)
            for (unsigned c = 0; c < g[1]; ++c, ++code, first += g[0]) {
                // A code is the top bits of the first byte value it covers. Code 1 starts at 32
                // and has four bits: 32 >> 4 is 2, so 0010.
                codeBits[code] = first >> (8 - g[2]);
                codeLength[code] = g[2];
            }
    }
    HuffTree tree;
    BitWriter out;
    const auto encode = [&](unsigned c) {
        std::vector<unsigned> bits;
        // The walk goes from leaf to root, but a reader starts at the root, so the bits are
        // collected and sent in reverse. A node's lowest bit tells which child of its pair it is.
        for (unsigned k = tree.Parent[c + TreeSize]; k != Root; k = tree.Parent[k])
            bits.push_back(k & 1);
        for (auto it = bits.rbegin(); it != bits.rend(); ++it)
            out.Put(*it, 1);
        // Only after the code is out, because a reader can update its own tree only once it knows
        // the symbol.
        tree.Update(c);
    };
    std::array<std::uint8_t, RingSize> ring;
    // The ring starts full of spaces, so even the first bytes of the data can be coded as a run if
    // they are spaces.
    ring.fill(' ');
    unsigned r = RingSize - Lookahead;
    for (std::size_t i = 0; i < data.size();) {
        // The longest earlier run that does not overlap the bytes it makes.
        unsigned best = 0, bestDistance = 0;
        for (unsigned d = 0; d < 1024; ++d) {
            // Distance 0 is the byte just written. Unsigned wrap-around is harmless here, as 4096
            // divides the range of unsigned.
            const unsigned from = (r - d - 1) % RingSize;
            unsigned n = 0;
            while (n < Lookahead && n <= d && i + n < data.size() && ring[(from + n) % RingSize] == data[i + n])
                ++n;
            // Only a longer run replaces the best, so the nearest of equally long ones is used.
            if (n > best)
                best = n, bestDistance = d;
        }
        // Shorter runs go out as single bytes. Symbols 256 to 313 stand for lengths 3 to 60,
        // followed by the distance: 100 splits into upper part 1, sent by its prefix code, and a
        // plain 36 in six bits.
        if (best >= 3) {
            encode(253 + best);
            const unsigned upper = bestDistance >> 6;
            out.Put(codeBits[upper], codeLength[upper]);
            out.Put(bestDistance & 0x3F, 6);
        } else {
            best = 1;
            encode(data[i]);
        }
        for (unsigned k = 0; k < best; ++k, ++i) {
            ring[r] = data[i];
            r = (r + 1) % RingSize;
        }
    }
    return out.Out;
}

} // namespace zxtest
