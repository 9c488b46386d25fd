// Snapshots: .z80 (versions 1, 2 and 3) and .sna (48K and 128K).
#include "formats/zx/decoding.h"

#include <algorithm>
#include <bitset>

namespace zx::detail {

// Expands the .z80 run code, in which ED ED count value stands for count copies of value and other
// bytes stand for themselves. A null out only counts, which LooksLikeZ80 uses to test data without
// a buffer. On return Read is at the first byte not used, or at the run code that caused the stop,
// so callers can turn it into a file offset.
Unpacked UnpackZ80(Bytes in, std::uint8_t* out, std::size_t capacity)
{
    Unpacked u;
    while (u.Read < in.size()) {
        // Tested before the next code is looked at, so input left over after a full buffer is not
        // judged and Read shows where it starts.
        if (u.Written == capacity) {
            u.End = Unpacked::Stop::Full;
            return u;
        }
        // A single ED, or one that is the last byte, is an ordinary byte. Two in a row open a run
        // and need two more bytes after them.
        if (in[u.Read] == 0xED && u.Read + 1 < in.size() && in[u.Read + 1] == 0xED) {
            if (in.size() - u.Read < 4) {
                u.End = Unpacked::Stop::CutRun;
                return u;
            }
            const std::size_t count = in[u.Read + 2];
            const std::uint8_t value = in[u.Read + 3];
            if (count == 0) {
                u.End = Unpacked::Stop::ZeroRun;
                return u;
            }
            // A run that is too long is cut to the room left: with 10 bytes free and a count of
            // 20, 10 are written and the stop is Over, with Read still on the run code.
            const std::size_t fits = std::min(count, capacity - u.Written);
            if (out)
                std::fill_n(out + u.Written, fits, value);
            u.Written += fits;
            if (fits < count) {
                u.End = Unpacked::Stop::Over;
                return u;
            }
            u.Read += 4;
        } else {
            if (out)
                out[u.Written] = in[u.Read];
            ++u.Written;
            ++u.Read;
        }
    }
    // Input that ends just as the buffer fills leaves the loop before the test at its top, and
    // must still count as Full.
    u.End = u.Written == capacity ? Unpacked::Stop::Full : Unpacked::Stop::Input;
    return u;
}

namespace {

constexpr std::size_t PageSize = 16384;
constexpr std::size_t Ram48 = 3 * PageSize;
constexpr std::uint8_t V1EndMarker[] = {0x00, 0xED, 0xED, 0x00};

// How a machine's memory pages are laid out in a .z80 file.
enum class Layout { Ram48, Ram128, Unknown };

// The layout and the number of banks decide how z80Page reads page numbers; the name is for the
// report.
struct Machine {
    std::string Name;
    Layout Memory = Layout::Unknown;
    unsigned Banks = 8; // of a 128K layout
};

// The machine a version 2 or 3 header names by its hardware mode, with the
// "modify hardware" bit that turns a 48K into a 16K, a 128K into a +2 and a
// +3 into a +2A.
Machine z80Machine(unsigned version, unsigned mode, bool modified)
{
    const std::string spectrum = "ZX Spectrum ";
    const std::string small = modified ? "16K" : "48K";
    const std::string big = spectrum + (modified ? "+2" : "128K");
    const std::string plus3 = spectrum + (modified ? "+2A" : "+3");
    // The version has to be looked at first because modes 3 and 4 differ: 3 is a 128K in version 2
    // but a 48K with M.G.T. in version 3. Modes that neither switch returns for go on to the
    // shared list, where 5 and 6 of version 2 end as unknown.
    if (version == 2) {
        switch (mode) {
        case 0: return {spectrum + small, Layout::Ram48};
        case 1: return {spectrum + small + " + Interface 1", Layout::Ram48};
        case 2: return {spectrum + "48K + SamRam", Layout::Ram48};
        case 3: return {big, Layout::Ram128};
        case 4: return {big + " + Interface 1", Layout::Ram128};
        default: break;
        }
    } else {
        switch (mode) {
        case 0: return {spectrum + small, Layout::Ram48};
        case 1: return {spectrum + small + " + Interface 1", Layout::Ram48};
        case 2: return {spectrum + "48K + SamRam", Layout::Ram48};
        case 3: return {spectrum + small + " + M.G.T.", Layout::Ram48};
        case 4: return {big, Layout::Ram128};
        case 5: return {big + " + Interface 1", Layout::Ram128};
        case 6: return {big + " + M.G.T.", Layout::Ram128};
        default: break;
        }
    }
    switch (mode) {
    case 7:
    case 8: return {plus3, Layout::Ram128};
    case 9: return {"Pentagon 128", Layout::Ram128};
    case 10: return {"Scorpion ZS 256", Layout::Ram128, 16};
    case 11: return {"Didaktik Kompakt", Layout::Ram48};
    case 12: return {spectrum + "+2", Layout::Ram128};
    case 13: return {spectrum + "+2A", Layout::Ram128};
    case 14: return {"Timex TC2048", Layout::Ram48};
    case 15: return {"Timex TC2068", Layout::Ram48};
    case 128: return {"Timex TS2068", Layout::Ram48};
    default: return {"an unknown machine (hardware mode " + std::to_string(mode) + ")", Layout::Unknown};
    }
}

// What a page block holds, by its page number.
struct Page {
    std::string Name;
    // In 48K memory: where the page lies from 0x4000; otherwise a source of
    // its own.
    std::optional<std::size_t> At48;
};

// Gives a page its name and, for the three RAM pages of a 48K, its place in the joined memory. A
// page with no place becomes a source of its own in decodeZ80v2.
Page z80Page(const Machine& machine, unsigned page)
{
    const Layout layout = machine.Memory;
    if (page == 0 || page == 1 || page == 2 || page == 11)
        return {"ROM page " + std::to_string(page), {}};
    if (layout == Layout::Ram48) {
        // Page 8 is 16384-32767, page 4 is 32768-49151 and page 5 is 49152-65535. Ram48 lies past
        // the last place and marks the other numbers as having none.
        const std::size_t at = page == 8 ? 0 : page == 4 ? PageSize : page == 5 ? 2 * PageSize : Ram48;
        if (at < Ram48)
            return {"memory " + std::to_string(0x4000 + at) + "-" + std::to_string(0x4000 + at + PageSize - 1), at};
    }
    // Bank numbers start at page 3, so with 8 banks the range is pages 3 to 10.
    if (layout == Layout::Ram128 && page >= 3 && page < 3 + machine.Banks)
        return {"RAM bank " + std::to_string(page - 3), {}};
    return {"page " + std::to_string(page), {}};
}

// The end address is inclusive, so 49152 bytes give 16384-65535. The size must not be 0, which the
// callers check.
std::string memoryName(std::size_t size) { return "memory 16384-" + std::to_string(0x4000 + size - 1); }

// Hands out `bytes` as a source, with the listing of the BASIC program
// they hold when they start at 0x4000.
bool deriveMemory(Sink& sink, std::uint64_t offset, std::string name, std::vector<std::uint8_t> bytes, bool basic)
{
    std::vector<Line> lines;
    if (basic) {
        std::vector<DerivedSource> none;
        // The listing goes through a sink of its own so that its lines are attached to the derived
        // source and not mixed into the caller's. It has to be made before the bytes are moved
        // away below.
        Sink listing(lines, none);
        ListMemoryBasic(bytes, 0, listing);
    }
    // The result tells whether to go on: decodeZ80v2 ends its page loop on false.
    return sink.derive(offset, std::move(name), std::move(bytes), std::move(lines));
}

// Says how an RLE stream that should have given `expected` bytes went
// wrong, if it did. `at` is the source offset of its first byte.
void reportUnpacked(const Unpacked& u, std::uint64_t at, std::size_t expected, const std::string& what, Sink& sink)
{
    const std::string got = std::to_string(u.Written) + " of " + std::to_string(expected) + " bytes";
    // Full is silent here; callers that care about input left over after it test that themselves.
    switch (u.End) {
    case Unpacked::Stop::Full: break;
    case Unpacked::Stop::Input: sink.warn(at + u.Read, what + " ends after " + got); break;
    case Unpacked::Stop::ZeroRun: sink.warn(at + u.Read, what + " has a run of length 0 after " + got); break;
    case Unpacked::Stop::CutRun: sink.warn(at + u.Read, what + " ends inside a run code after " + got); break;
    case Unpacked::Stop::Over:
        sink.warn(at + u.Read, what + " gives more than " + std::to_string(expected) + " bytes");
        break;
    }
}

// The name of a snapshot's display memory, as its screen.
constexpr std::string_view Display = "display";

// Byte 12 of a .z80 header, where 0xFF stands for 1.
unsigned z80Flags(Bytes bytes) { return bytes[12] == 0xFF ? 1 : bytes[12]; }
// The border is in bits 1 to 3. Going through z80Flags matters for 0xFF, which gives border 0 and
// not 7.
std::uint8_t z80Border(Bytes bytes) { return (z80Flags(bytes) >> 1) & 7; }

// Version 1 holds the 48K as one stretch after the 30-byte header, so there are no pages to join.
// DecodeZ80 has checked that the header is there.
void decodeZ80v1(Bytes bytes, Sink& sink)
{
    const bool compressed = (z80Flags(bytes) & 0x20) != 0;
    const auto info = sink.add(
        0, "snapshot-info",
        std::string("Z80 snapshot, version 1: ZX Spectrum 48K, ") + (compressed ? "compressed" : "not compressed"));
    const Bytes body = bytes.subspan(30);
    std::vector<std::uint8_t> memory;
    if (compressed) {
        // An encoder never writes a run of length 0, so the first 00 ED ED 00
        // is the end marker.
        const auto marker = std::search(body.begin(), body.end(), V1EndMarker, V1EndMarker + 4);
        // If no marker was found, end is the size of the body and everything is unpacked.
        const std::size_t end = marker - body.begin();
        // The buffer is given its full size for the unpacking and then cut to what was written, so
        // short data is not padded with zeros.
        memory.resize(Ram48);
        const Unpacked u = UnpackZ80(body.first(end), memory.data(), Ram48);
        memory.resize(u.Written);
        // The order of these cases matters. A missing marker is reported before surplus data,
        // because without a marker there is no telling whether the bytes left over belong to the
        // memory.
        if (u.End == Unpacked::Stop::Full && marker == body.end()) {
            sink.warn(30 + u.Read, "the memory is not followed by the end marker 00 ED ED 00");
        } else if (u.End == Unpacked::Stop::Full && u.Read < end) {
            sink.warn(30 + u.Read, "the memory goes on past 49152 bytes before the end marker");
        } else if (u.End == Unpacked::Stop::Full) {
            // The marker itself takes 4 bytes, so only what lies beyond them is surplus.
            if (body.size() > end + 4)
                sink.warn(30 + end + 4, Plural(body.size() - end - 4, "byte follows", "bytes follow") +
                                            " the end marker");
        } else if (u.End == Unpacked::Stop::Input && marker != body.end()) {
            // The data was sound but short, so the warning points at the marker that came too
            // early.
            sink.warn(30 + end, "the end marker comes after only " + std::to_string(u.Written) + " of 49152 bytes");
        } else {
            // What is left is a broken run code, or input that ran out with no marker in sight.
            reportUnpacked(u, 30, Ram48, "the memory", sink);
        }
    } else {
        // Uncompressed memory has no end marker, so its size alone tells whether bytes are missing
        // or left over.
        const std::size_t size = std::min(body.size(), Ram48);
        memory.assign(body.begin(), body.begin() + size);
        if (size < Ram48)
            sink.warn(bytes.size(), "the memory ends after " + std::to_string(size) + " of 49152 bytes");
        else if (body.size() > Ram48)
            sink.warn(30 + Ram48, Plural(body.size() - Ram48, "byte follows", "bytes follow") + " the memory");
    }
    // The screen has to be handed out before the memory is moved into its derived source.
    sink.screen(info, memory, z80Border(bytes), std::string(Display));
    if (!memory.empty()) {
        std::string name = memoryName(memory.size());
        deriveMemory(sink, 30, std::move(name), std::move(memory), true);
    }
}

// Reads the extra header for version and machine, then walks the page blocks, each a 16-bit
// length, a page number and the data. Pages of a 48K are gathered and handed out after the loop;
// others are handed out as they come. What was read before a structural fault is still handed out.
void decodeZ80v2(Bytes bytes, Sink& sink)
{
    const unsigned extra = *U16(bytes, 30);
    if (extra != 23 && extra != 54 && extra != 55) {
        sink.stop(30, "the extra header's length " + std::to_string(extra) + " is not 23, 54 or 55");
        return;
    }
    const unsigned version = extra == 23 ? 2 : 3;
    // The shortest extra header, 23 bytes, reaches offset 55, so this check also covers the reads
    // of bytes 34, 35 and 37 below.
    if (!Has(bytes, 32, extra)) {
        sink.stop(30, "the version " + std::to_string(version) + " header of " + std::to_string(32 + extra) +
                          " bytes goes past the end of the file");
        return;
    }
    const Machine machine = z80Machine(version, bytes[34], (bytes[37] & 0x80) != 0);
    const auto info
        = sink.add(0, "snapshot-info", "Z80 snapshot, version " + std::to_string(version) + ": " + machine.Name);
    // The page the display memory is on: 0x4000's on a 48K, on a 128K RAM
    // bank 5, or 7 when the last OUT to 0x7FFD chose the shadow screen.
    const unsigned displayPage = machine.Memory == Layout::Ram128 ? 3 + ((bytes[35] & 0x08) != 0 ? 7 : 5) : 8;
    // Set once the 48K page at 0x4000 has yielded a whole screen. The picture is then taken from
    // the joined memory after the loop.
    bool displayGiven = false;

    // 48K memory is put together from its three pages into one source, so
    // that text and BASIC that cross a page's end read on; parts no page
    // gave stay zero.
    std::vector<std::uint8_t> memory;
    // The end of the highest part written. If page 4 alone is given in full, this is 32768: the
    // first 16384 bytes are zeros and the part after the page is cut off.
    std::size_t memoryEnd = 0;
    // The lowest file offset among the 48K pages, which may come in any order. It is set along
    // with the first of them, so it has a value whenever memoryEnd is above 0.
    std::optional<std::uint64_t> memoryOffset;
    // Indexed by the page number as stored, a single byte, so 256 bits cover each possible value.
    std::bitset<256> seen;
    std::uint64_t at = 32 + extra;
    while (at < bytes.size() && !sink.full()) {
        const auto length = U16(bytes, at);
        const auto number = U8(bytes, at + 2);
        if (!length || !number) {
            sink.stop(at, "the file ends inside a page block's header");
            break;
        }
        // A block of length 0 would hold nothing. The one accepted form is the SLT extension,
        // which opens with three zero bytes and its name; its contents follow a different layout,
        // so the walk ends there either way.
        if (*length == 0) {
            if (*number == 0 && Has(bytes, at + 3, 3) && bytes[at + 3] == 'S' && bytes[at + 4] == 'L' &&
                bytes[at + 5] == 'T') {
                sink.add(at, "snapshot-page",
                         "SLT extension: " + Plural(bytes.size() - at, "byte", "bytes") + ", not decoded");
                break;
            }
            sink.stop(at, "a page block of length 0");
            break;
        }
        const std::uint64_t data = at + 3;
        // The length 0xFFFF marks a page stored as it is, and the bytes that follow are then
        // 16384, not 65535.
        const bool raw = *length == 0xFFFF;
        const std::uint64_t stored = raw ? PageSize : *length;
        // The page number was read at offset 2 of the block, so data is at most the file's size
        // and the subtraction can't wrap. A block cut off by the end of the file gives what is
        // left.
        const Bytes in = bytes.subspan(data, std::min<std::uint64_t>(stored, bytes.size() - data));
        const Page page = z80Page(machine, *number);
        sink.add(at, "snapshot-page",
                 page.Name + ": " + (raw ? "16384 bytes, not compressed" : Plural(stored, "byte", "bytes") + " compressed"));
        // The first copy wins. The block is still stepped over by its length, so the pages after
        // it are found.
        if (seen[*number]) {
            sink.warn(at, "page " + std::to_string(*number) + " was given before; this copy is left out");
        } else {
            seen[*number] = true;
            std::vector<std::uint8_t> out;
            std::uint8_t* target = nullptr;
            if (page.At48) {
                // Allocated when the first 48K page turns up, zero-filled and at full size, so
                // target pointers can be taken at fixed places in it.
                if (memory.empty())
                    memory.resize(Ram48);
                target = memory.data() + *page.At48;
                memoryOffset = std::min(memoryOffset.value_or(data), data);
            } else {
                out.resize(PageSize);
                target = out.data();
            }
            std::size_t written = 0;
            if (raw) {
                // This can't overrun the page: for a raw block the input was cut to at most 16384
                // bytes above.
                std::copy(in.begin(), in.end(), target);
                written = in.size();
            } else {
                const Unpacked u = UnpackZ80(in, target, PageSize);
                written = u.Written;
                // Input left over once the page is full gets its own warning, since reportUnpacked
                // says nothing about Full.
                if (u.End == Unpacked::Stop::Full && u.Read < in.size())
                    sink.warn(data + u.Read, page.Name + " gives 16384 bytes before its block ends");
                else if (in.size() == stored) // else the block's end is reported below
                    reportUnpacked(u, data, PageSize, page.Name, sink);
            }
            // The page number is 8 for bank 5 or a 48K, and 10 for bank 7. A page that gave fewer
            // than 6912 bytes is passed over, as the rest of the picture would be missing.
            if (*number == displayPage && machine.Memory != Layout::Unknown && written >= ScreenSize) {
                if (page.At48)
                    displayGiven = true; // taken from the 48K memory once it is put together
                else
                    sink.screen(info, Bytes(out).first(written), z80Border(bytes), std::string(Display));
            }
            if (page.At48) {
                memoryEnd = std::max(memoryEnd, *page.At48 + written);
            } else if (written > 0) {
                // The page is cut to what was written before it goes out. This comes after the
                // screen was taken, because the move empties the buffer.
                out.resize(written);
                // Bank 5 is the one that sits at 0x4000 on a 128K, which is where the BASIC
                // listing expects its bytes to start.
                if (!deriveMemory(sink, data, page.Name, std::move(out), page.Name == "RAM bank 5"))
                    break;
            }
        }
        // Checked last so that the part of the page that is present has been unpacked and handed
        // out first.
        if (in.size() < stored) {
            sink.stop(at, page.Name + "'s " + Plural(stored, "byte", "bytes") + " go past the end of the file (" +
                              std::to_string(in.size()) + " left)");
            break;
        }
        at = data + stored;
    }
    // This must come before the memory is cut and moved below.
    if (displayGiven)
        sink.screen(info, memory, z80Border(bytes), std::string(Display));
    if (memoryEnd > 0) {
        memory.resize(memoryEnd);
        std::string name = memoryName(memoryEnd);
        deriveMemory(sink, *memoryOffset, std::move(name), std::move(memory), true);
    }
}

} // namespace

// A version 1 header holds the program counter at offset 6. Later versions store 0 there and put
// the length of an extra header at 30, so this word chooses the decoder.
void DecodeZ80(Bytes bytes, Sink& sink)
{
    if (bytes.size() < 30) {
        sink.stop(0, "the header of 30 bytes is cut off");
        return;
    }
    if (*U16(bytes, 6) != 0) {
        decodeZ80v1(bytes, sink);
        return;
    }
    if (!Has(bytes, 30, 2)) {
        sink.stop(30, "the file ends before the length of the version 2 or 3 header");
        return;
    }
    decodeZ80v2(bytes, sink);
}

namespace {

constexpr std::size_t SnaHeader = 27;
constexpr std::size_t Sna48Size = SnaHeader + Ram48;     // 49179
// The 4 bytes between the 48K and the other banks hold, at offset 2, the last value sent to the
// paging port and, at offset 3, the TR-DOS flag. The banks start at 49183.
constexpr std::size_t Sna128Rest = Sna48Size + 4;         // where the other banks start

} // namespace

// The size alone tells the two kinds apart: from 65567 bytes on, enough for one more bank, the
// file is read as a 128K, and below that as a 48K with missing or surplus bytes.
void DecodeSna(Bytes bytes, Sink& sink)
{
    if (bytes.size() < SnaHeader) {
        sink.stop(0, "the header of 27 bytes is cut off");
        return;
    }
    // The memory from 0x4000 lies in the file as it was paged in: the 48K,
    // or banks 5, 2 and the one at 0xC000 in order. The other banks of a
    // 128K are each whole, so their text reads as it lies too.
    const bool big = bytes.size() >= Sna128Rest + PageSize;
    const std::uint8_t border = bytes[26] & 7;
    if (!big) {
        const auto info = sink.add(0, "snapshot-info", "SNA snapshot: ZX Spectrum 48K");
        sink.screen(info, bytes.subspan(SnaHeader), border, std::string(Display));
        if (bytes.size() < Sna48Size)
            sink.warn(bytes.size(), "the memory ends after " + std::to_string(bytes.size() - SnaHeader) +
                                        " of 49152 bytes");
        else if (bytes.size() > Sna48Size)
            sink.warn(Sna48Size, Plural(bytes.size() - Sna48Size, "byte follows", "bytes follow") + " the memory");
    } else {
        // Bits 0 to 2 of the port are the bank at 0xC000, and bit 3 chooses the shadow screen.
        const unsigned port = bytes[Sna48Size + 2];
        const unsigned paged = port & 7;
        const auto info = sink.add(0, "snapshot-info",
                                   "SNA snapshot: ZX Spectrum 128K, RAM bank " + std::to_string(paged) + " paged in"
                                       + (bytes[Sna48Size + 3] == 1 ? ", TR-DOS ROM paged" : ""));
        // This is the order of the banks in the file. With bank 0 paged in it is 5, 2, 0, 1, 3, 4,
        // 6, 7. If bank 5 or 2 is paged in, it is stored twice and the list has nine entries.
        std::vector<unsigned> banks = {5, 2, paged};
        for (unsigned b = 0; b < 8; ++b)
            if (b != 5 && b != 2 && b != paged)
                banks.push_back(b);
        // The display memory: bank 5, first in the file, or bank 7 when the
        // port chose the shadow screen.
        std::uint64_t displayAt = SnaHeader;
        if ((port & 0x08) != 0) {
            // Bank 7 is in the list in either case, as the paged bank or among the rest. Paged in,
            // it lies at 27 + 2 * 16384 = 32795; with bank 0 paged in it is entry 7, at 49183 + 4
            // * 16384 = 114719.
            const std::size_t i = std::find(banks.begin(), banks.end(), 7u) - banks.begin();
            displayAt = i < 3 ? SnaHeader + i * PageSize : Sna128Rest + (i - 3) * PageSize;
        }
        if (Has(bytes, displayAt, ScreenSize))
            sink.screen(info, bytes.subspan(displayAt), border, std::string(Display));
        // Eight entries give 131103 bytes and nine give 147487, the two 128K sizes LooksLikeSna
        // accepts.
        const std::uint64_t expected = Sna128Rest + (banks.size() - 3) * PageSize;
        if (bytes.size() != expected)
            sink.warn(Sna48Size, "the file has " + std::to_string(bytes.size()) + " bytes; with RAM bank " +
                                     std::to_string(paged) + " paged in it should have " + std::to_string(expected));
        for (std::size_t i = 0; i < banks.size() && !sink.full(); ++i) {
            const std::uint64_t at = i < 3 ? SnaHeader + i * PageSize : Sna128Rest + (i - 3) * PageSize;
            // In a short file the later banks are missing. Stopping here also keeps the
            // subtraction below from wrapping.
            if (at >= bytes.size())
                break;
            const std::uint64_t size = std::min<std::uint64_t>(PageSize, bytes.size() - at);
            sink.add(at, "snapshot-page", "RAM bank " + std::to_string(banks[i]) + ": " + Plural(size, "byte", "bytes"));
        }
    }
    // Both kinds have the memory from 0x4000 right after the header, so one call serves them. The
    // length is capped at 49152 to keep the 4 extra bytes and the other banks out of the listing.
    ListMemoryBasic(bytes.subspan(SnaHeader, std::min(bytes.size() - SnaHeader, Ram48)), SnaHeader, sink);
}

namespace {

bool endsWithZ80(std::string_view name)
{
    if (name.size() < 4)
        return false;
    const std::string_view ext = name.substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] == 'z' || ext[1] == 'Z') && ext[2] == '8' && ext[3] == '0';
}

} // namespace

// Stricter than DecodeSna, which also takes files that are short or too long. The format has no
// signature, so the test rests on the exact size, an interrupt mode of 0 to 2 and a border of 0 to
// 7.
bool LooksLikeSna(Bytes head, std::uint64_t size)
{
    if (size != Sna48Size && size != Sna128Rest + 5 * PageSize && size != Sna128Rest + 6 * PageSize)
        return false;
    return head.size() >= SnaHeader && head[25] <= 2 && head[26] <= 7;
}

// Judges by the start of the file and its full size; head may be shorter than size. A fault seen
// in the head refuses the file, while running out of head is not held against it once something
// has been confirmed.
bool LooksLikeZ80(Bytes head, std::uint64_t size, std::string_view name)
{
    // The low two bits of byte 29 are the interrupt mode, and the processor has no mode 3.
    if (head.size() < 30 || size > MaxDecodedSize || (head[29] & 3) == 3)
        return false;
    if (*U16(head, 6) != 0) {
        // Version 1 has nothing of its own to tell it from other bytes.
        if (!endsWithZ80(name))
            return false;
        const unsigned flags = head[12] == 0xFF ? 1 : head[12];
        // Without compression nothing in the data can be checked, so the size must at least cover
        // the header and 49152 bytes.
        if ((flags & 0x20) == 0)
            return size >= 30 + Ram48;
        // The least a compressed file can hold is the 30-byte header and the 4-byte end marker.
        if (size < 34)
            return false;
        const Unpacked u = UnpackZ80(head.subspan(30), nullptr, Ram48);
        // These two stops are faults of the data itself. Input and CutRun may simply mean that the
        // head ended, so they are left to the tests below.
        if (u.End == Unpacked::Stop::ZeroRun || u.End == Unpacked::Stop::Over)
            return false;
        if (size > head.size())
            return true;
        // With the whole file at hand, the data must fill exactly 49152 bytes and be followed at
        // once by the end marker.
        return u.End == Unpacked::Stop::Full && head.size() - 30 - u.Read >= 4 &&
            std::equal(V1EndMarker, V1EndMarker + 4, head.begin() + 30 + u.Read);
    }
    const auto extra = U16(head, 30);
    if (!extra || (*extra != 23 && *extra != 54 && *extra != 55))
        return false;
    // The page blocks must tile the file, as far as the head shows them.
    std::uint64_t at = 32 + *extra;
    unsigned pages = 0;
    while (at < size) {
        // The position is below size here, and the check on stored keeps it from passing size, so
        // neither subtraction can wrap.
        if (size - at < 3)
            return false;
        // The next block header lies beyond the head, so the blocks seen so far decide.
        if (!Has(head, at, 3))
            break;
        const unsigned length = *U16(head, at);
        const unsigned page = head[at + 2];
        // A length of 0 is accepted as the start of an SLT extension, after at least one page. If
        // the head ends before the three letters, the zeros are enough.
        if (length == 0)
            return pages > 0 && page == 0 && (!Has(head, at + 3, 3) || std::equal(head.begin() + at + 3,
                                                                                  head.begin() + at + 6, "SLT"));
        // The highest page number in use is 18, which is bank 15 of a machine with 16 banks.
        if (page > 18)
            return false;
        const std::uint64_t stored = length == 0xFFFF ? PageSize : length;
        if (stored > size - at - 3)
            return false;
        at += 3 + stored;
        ++pages;
    }
    // At least one page block must have been stepped over, so a header with nothing after it is
    // refused.
    return at > 32 + *extra;
}

} // namespace zx::detail
