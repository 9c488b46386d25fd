// SZX snapshots (zx-state): the machine, the creator, a line per chunk, and
// the memory pages and embedded images inflated into derived sources, with
// the BASIC program in memory listed on the page that holds it.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zx::detail {
namespace {

// The header's bytes 4 to 7 are read by fixed index in run(), which tests the file's size against
// this constant first. Chunks follow the header directly.
constexpr std::size_t HeaderSize = 8;   // "ZXST", major, minor, machine, flags
// Body offsets become file offsets by adding this. A field at offset 6 in the body of a chunk that
// starts at 100 is at 100 + 8 + 6 = 114 in the file.
constexpr std::size_t ChunkHeader = 8;  // id, size
constexpr std::size_t PageSize = 16384;

// Indexed by the header's machine byte, so the order belongs to the format and must not be sorted.
// fixedMemory() and the tests of machine_ against 0 use the same numbers. A byte past the table,
// such as 17, is shown by run() as "machine 17".
constexpr std::array<std::string_view, 17> Machines = {
    "ZX Spectrum 16K", "ZX Spectrum 48K", "ZX Spectrum 128K", "ZX Spectrum +2", "ZX Spectrum +2A/+2B",
    "ZX Spectrum +3", "ZX Spectrum +3e", "Pentagon 128", "Timex TC2048", "Timex TC2068", "Scorpion ZS-256",
    "ZX Spectrum SE", "Timex TS2068", "Pentagon 512", "Pentagon 1024", "ZX Spectrum 48K (NTSC)",
    "ZX Spectrum 128Ke",
};

// Machines whose memory from 0xC000 is always bank 0; the others page it
// by port 0x7FFD. The 16K machine has bank 5 only.
bool fixedMemory(unsigned machine) { return machine == 1 || machine == 8 || machine == 9 || machine == 12 || machine == 15; }

struct ChunkKind {
    std::string_view Id;
    std::string_view Name;
};
// Looked up by the id without its NUL padding, so the sound chip is "AY" here. An id that is not
// found gives an "unknown" line. page() counts on finding its kind here, so an id added to
// PageKinds needs an entry in this table as well.
constexpr ChunkKind ChunkKinds[] = {
    {"AMXM", "AMX mouse"}, {"ATRP", "ZXATASP RAM page"}, {"AY", "AY sound chip"}, {"B128", "Beta 128 interface"},
    {"BDSK", "Beta disk"}, {"CFRP", "ZXCF RAM page"}, {"COVX", "Covox"}, {"CRTR", "creator"},
    {"DIDE", "DivIDE"}, {"DIRP", "DivIDE RAM page"}, {"DMMC", "DivMMC"}, {"DMRP", "DivMMC RAM page"},
    {"DOCK", "Timex dock page"}, {"DRUM", "SpecDrum"}, {"DSK", "+3 disk"}, {"GS", "General Sound"},
    {"GSRP", "General Sound RAM page"}, {"IF1", "Interface 1"}, {"IF2R", "Interface 2 cartridge"},
    {"JOY", "joysticks"}, {"KEYB", "keyboard"}, {"LCRP", "LEC RAM page"}, {"LEC", "LEC memory"},
    {"MDRV", "Microdrive"}, {"MFCE", "Multiface"}, {"MOUS", "mouse"}, {"ODSK", "Opus disk"},
    {"OPUS", "Opus Discovery"}, {"PDSK", "+D disk"}, {"PLSD", "+D interface"}, {"PLTT", "ULAplus palette"},
    {"+3", "+3 disk drives"}, {"RAMP", "RAM page"}, {"ROM", "custom ROM"}, {"SCLD", "Timex SCLD"},
    {"SIDE", "Simple IDE"}, {"SNEF", "Spectranet flash"}, {"SNER", "Spectranet RAM"}, {"SNET", "Spectranet"},
    {"SPCR", "Spectrum registers"}, {"TAPE", "tape"}, {"USPE", "uSpeech"}, {"ZMMC", "ZXMMC"},
    {"ZXAT", "ZXATASP"}, {"ZXCF", "ZXCF"}, {"ZXPR", "ZX Printer"}, {"Z80R", "Z80 registers"},
};

// The pages laid out as RAM pages are (flags, page number, data), with
// their size.
struct PageKind {
    std::string_view Id;
    std::size_t Size;
};
// Size is the page's length once decoded, which keep() takes as the expected size. chunk()
// searches this table before anything else, so an id listed here never gets to the later branches.
constexpr PageKind PageKinds[] = {
    {"RAMP", PageSize}, {"ATRP", 16384}, {"CFRP", 16384}, {"DIRP", 8192},
    {"DMRP", 8192},     {"GSRP", 32768}, {"LCRP", 32768},
};

// A chunk id as text: its NUL padding dropped, anything unprintable as '?'.
std::string chunkId(Bytes id)
{
    // Zeros are dropped from the end only. One in the middle is kept as '?', so the bytes 'A', 0,
    // 'Y', 0 give "A?Y", which matches no known id.
    std::string text;
    std::size_t end = id.size();
    while (end > 0 && id[end - 1] == 0)
        --end;
    for (std::size_t i = 0; i < end; ++i)
        text += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    return text;
}

// A decoded payload waiting for run() to hand it out. Offset is where its stored data starts in
// the snapshot, while Bytes holds the decoded contents. Lines stays empty unless listBasic() finds
// program lines on that page.
struct Pending {
    std::uint64_t Offset = 0;
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::vector<Line> Lines;
};

// One pass over the chunks gathers state: the port and border from the registers, the decoded
// payloads in pending_, and the place of each RAM bank among them in banks_. The program and the
// screen are worked out after the last chunk, since both need pages and a port value that may
// stand in any order in the file. An object serves for one run() only, because the payloads are
// moved out at its end.
class SzxDecoder {
public:
    SzxDecoder(Bytes bytes, Sink& sink) : bytes_(bytes), sink_(sink) {}
    void run();

private:
    void chunk(std::string_view id, Bytes body, std::uint64_t at);
    void page(const PageKind& kind, Bytes body, std::uint64_t at);
    void creator(Bytes body, std::uint64_t at);
    void tape(Bytes body, std::uint64_t at);
    void plus3Disk(Bytes body, std::uint64_t at);
    void otherDisk(std::string_view id, Bytes body, std::uint64_t at);
    // A payload as stored or inflated, `expected` bytes long (0: as long
    // as it comes, within the room left), kept to be handed out as `name`.
    void keep(Bytes data, bool compressed, std::uint64_t expected, std::uint64_t at, std::string name);
    void listBasic();
    void display();

    Bytes bytes_;
    Sink& sink_;
    unsigned machine_ = 0;
    // Empty until an SPCR chunk is read. Its readers then take 0, which puts bank 0 at 0xC000 and
    // leaves the screen in bank 5.
    std::optional<unsigned> port7ffd_;
    std::optional<std::uint8_t> border_;
    std::optional<std::size_t> info_;
    // Derived sources are handed out at the end, once the program in
    // memory has been listed on the pages that hold it.
    std::vector<Pending> pending_;
    // The bytes held in pending_. The sink has not been given them yet, so keep() takes them off
    // the sink's room itself.
    std::uint64_t pendingBytes_ = 0;
    // For each RAM bank number, its index in pending_. An index stays good when the vector grows,
    // where a pointer would not. When a bank occurs twice, the later page takes the place.
    std::array<std::optional<std::size_t>, 64> banks_{};
    // Set when a payload is first left out for lack of room, so that the message is given once.
    bool roomGone_ = false;
};

void SzxDecoder::run()
{
    if (bytes_.size() < HeaderSize) {
        sink_.stop(bytes_.size(), "the file ends inside the SZX header");
        return;
    }
    machine_ = bytes_[6];
    std::string info = "SZX " + std::to_string(bytes_[4]) + "." + std::to_string(bytes_[5]) + ": ";
    info += machine_ < Machines.size() ? std::string(Machines[machine_]) : "machine " + std::to_string(machine_);
    if (bytes_[7] & 1)
        info += ", late timings";
    info_ = sink_.add(0, "snapshot-info", info);

    std::uint64_t at = HeaderSize;
    // Fewer bytes than a chunk's header after the last chunk are padding.
    while (bytes_.size() - at >= ChunkHeader && !sink_.full()) {
        const std::string id = chunkId(bytes_.subspan(at, 4));
        const std::uint64_t size = *U32(bytes_, at + 4);
        // The size comes from the file and can be anything up to 4 GB less a byte, so it is tested
        // before the body is cut out. A chunk that does not fit ends the walk, since the next one
        // can be found only through this size.
        if (!Has(bytes_, at + ChunkHeader, size)) {
            sink_.stop(at, "chunk " + id + " of " + Plural(size, "byte", "bytes") + " goes past the end of the file ("
                               + std::to_string(bytes_.size() - at - ChunkHeader) + " left)");
            break;
        }
        chunk(id, bytes_.subspan(at + ChunkHeader, size), at);
        // The chunk was found to fit, so `at` never passes the end and the unsigned subtraction in
        // the loop's test cannot wrap. A chunk of size 0 still moves `at` on by 8, so the loop
        // always advances.
        at += ChunkHeader + size;
    }
    // Both calls read the page bytes in pending_, and listBasic() also adds lines to them. They
    // have to come before the loop below, which moves those vectors away.
    listBasic();
    display();
    for (Pending& p : pending_)
        sink_.derive(p.Offset, std::move(p.Name), std::move(p.Bytes), std::move(p.Lines));
}

void SzxDecoder::chunk(std::string_view id, Bytes body, std::uint64_t at)
{
    for (const PageKind& kind : PageKinds)
        if (id == kind.Id)
            return page(kind, body, at);
    if (id == "CRTR")
        return creator(body, at);
    const auto known = std::find_if(std::begin(ChunkKinds), std::end(ChunkKinds),
                                    [&](const ChunkKind& k) { return k.Id == id; });
    const std::string line = std::string(id) + ": " +
                             (known != std::end(ChunkKinds) ? std::string(known->Name) : "unknown") + ", " +
                             Plural(body.size(), "byte", "bytes");
    // Added before the chunk's own fields are read, so a chunk too short for them still has its
    // line, with the warning after it.
    sink_.add(at, "snapshot-chunk", line);
    const std::uint64_t bodyAt = at + ChunkHeader;
    // The values are just stored here, and a later SPCR chunk replaces them. The mask keeps the
    // border within the eight colours 0 to 7.
    if (id == "SPCR" && body.size() >= 2) {
        border_ = body[0] & 7;
        port7ffd_ = body[1];
    } else if (id == "TAPE") {
        tape(body, at);
    } else if (id == "DSK") {
        plus3Disk(body, at);
    } else if (id == "BDSK" || id == "PDSK" || id == "ODSK") {
        otherDisk(id, body, at);
    } else if (id == "MDRV") {
        if (body.size() < 12)
            return sink_.warn(at, "the Microdrive chunk is too short for its fields");
        // The stated length is held to what follows the 12 bytes of fields. A body of 20 bytes
        // that states 100 gives a name of 8.
        const std::uint64_t length = std::min<std::uint64_t>(*U32(body, 8), body.size() - 12);
        sink_.add(at, "file-name", "Microdrive " + std::to_string(body[2] + 1) + ": " + FieldText(body.subspan(12, length)));
    } else if (id == "ROM") {
        if (body.size() < 6)
            return sink_.warn(at, "the custom ROM chunk is too short for its fields");
        keep(body.subspan(6), (*U16(body, 0) & 1) != 0, *U32(body, 2), bodyAt + 6, "custom ROM");
    } else if (id == "IF2R") {
        if (body.size() < 4)
            return sink_.warn(at, "the Interface 2 chunk is too short for its fields");
        const Bytes data = body.subspan(4);
        // No compression flag is read for this chunk: the data is always inflated and is expected
        // to come to one 16K page. The size word limits the stored bytes, not the decoded ones.
        keep(data.first(std::min<std::uint64_t>(*U32(body, 0), data.size())), true, PageSize, bodyAt + 4,
             "Interface 2 cartridge");
    }
}

void SzxDecoder::page(const PageKind& kind, Bytes body, std::uint64_t at)
{
    if (body.size() < 3) {
        sink_.add(at, "snapshot-chunk", std::string(kind.Id) + ": " + Plural(body.size(), "byte", "bytes"));
        sink_.warn(at, "the page chunk is too short for its flags and page number");
        return;
    }
    const bool compressed = (*U16(body, 0) & 1) != 0;
    const unsigned number = body[2];
    const bool ram = kind.Id == "RAMP";
    const std::string name = ram ? "RAM bank " + std::to_string(number)
                                 : std::string(std::find_if(std::begin(ChunkKinds), std::end(ChunkKinds),
                                                            [&](const ChunkKind& k) { return k.Id == kind.Id; })
                                                   ->Name)
                                       + " " + std::to_string(number);
    sink_.add(at, "snapshot-chunk",
              std::string(kind.Id) + ": " + name + ", " + Plural(body.size() - 3, "byte", "bytes")
                  + (compressed ? " compressed" : ""));
    // keep() adds nothing when there is no room or nothing was decoded, so comparing sizes shows
    // whether there is a new entry to point at. The page number is a byte and can pass the 64
    // places of banks_. Such a page is still derived, but takes no part in the listing or the
    // screen.
    const std::size_t before = pending_.size();
    keep(body.subspan(3), compressed, kind.Size, at + ChunkHeader + 3, name);
    if (ram && number < banks_.size() && pending_.size() > before)
        banks_[number] = before;
}

void SzxDecoder::creator(Bytes body, std::uint64_t at)
{
    if (body.size() < 36) {
        sink_.add(at, "snapshot-chunk", "CRTR: creator, " + Plural(body.size(), "byte", "bytes"));
        sink_.warn(at, "the creator chunk is too short for its name and version");
        return;
    }
    // The name fills bytes 0 to 31 and the version words sit at 32 and 34, so the creator's own
    // data starts at 36. AddCreator() writes the line for this chunk, and no "snapshot-chunk" line
    // is added.
    AddCreator(at, body.first(32), *U16(body, 32), *U16(body, 34), body.subspan(36), at + ChunkHeader + 36, sink_);
}

void SzxDecoder::tape(Bytes body, std::uint64_t at)
{
    // 2 + 2 + 4 + 4 + 16 bytes. The tape's data, or the path of its file, starts right after them.
    constexpr std::size_t Fixed = 28; // block, flags, two sizes, extension
    if (body.size() < Fixed)
        return sink_.warn(at, "the tape chunk is too short for its fields");
    const unsigned flags = *U16(body, 2);
    const std::uint64_t uncompressed = *U32(body, 4);
    const std::uint64_t stored = *U32(body, 8);
    std::string ext = FieldText(body.subspan(12, 16));
    const Bytes rest = body.subspan(Fixed);
    if (stored > rest.size())
        sink_.warn(at, "the tape's stored size " + std::to_string(stored) + " is more than the chunk holds ("
                           + std::to_string(rest.size()) + ")");
    const Bytes data = rest.first(std::min<std::uint64_t>(stored, rest.size()));
    // In this chunk bit 0 means the tape is embedded and bit 1 that it is compressed. Without bit
    // 0 the data is the name of a file outside the snapshot, and nothing is derived.
    if (flags & 1)
        keep(data, (flags & 2) != 0, uncompressed, at + ChunkHeader + Fixed, ext.empty() ? "tape" : "tape." + ext);
    else
        sink_.add(at, "file-name", "Tape: " + FieldText(data));
}

void SzxDecoder::plus3Disk(Bytes body, std::uint64_t at)
{
    if (body.size() < 7)
        return sink_.warn(at, "the +3 disk chunk is too short for its fields");
    // The two bits are the other way round from the tape chunk: bit 0 is compressed, bit 1
    // embedded. The size at offset 3 is the decoded size of an embedded image, but the length of
    // the path when there is none.
    const unsigned flags = *U16(body, 0);
    const std::string drive(1, static_cast<char>('A' + (body[2] & 1)));
    const std::uint64_t size = *U32(body, 3);
    const Bytes data = body.subspan(7);
    if (flags & 2)
        keep(data, (flags & 1) != 0, size, at + ChunkHeader + 7, "+3 disk " + drive + ".dsk");
    else
        sink_.add(at, "file-name", "+3 disk in drive " + drive + ": "
                                       + FieldText(data.first(std::min<std::uint64_t>(size, data.size()))));
}

void SzxDecoder::otherDisk(std::string_view id, Bytes body, std::uint64_t at)
{
    if (body.size() < 7)
        return sink_.warn(at, "the disk chunk is too short for its fields");
    // Bit 0 is embedded and bit 1 compressed, as for tapes, but the flags take four bytes, which
    // puts the drive at offset 4.
    const std::uint32_t flags = *U32(body, 0);
    const std::string drive(1, static_cast<char>('A' + (body[4] & 3)));
    const std::string what = id == "BDSK" ? "Beta disk" : id == "PDSK" ? "+D disk" : "Opus disk";
    const Bytes data = body.subspan(7);
    if (flags & 1) {
        static constexpr std::array<std::string_view, 4> BetaTypes = {".trd", ".scl", ".fdi", ".udi"};
        // Byte 6 is the image type of a Beta disk, so 1 on drive B gives "Beta disk B.scl". The
        // other two kinds get no extension, nor does a type past the table.
        const std::string ext = id == "BDSK" && body[6] < BetaTypes.size() ? std::string(BetaTypes[body[6]]) : "";
        keep(data, (flags & 2) != 0, 0, at + ChunkHeader + 7, what + " " + drive + ext);
    } else {
        sink_.add(at, "file-name", what + " in drive " + drive + ": " + FieldText(data));
    }
}

void SzxDecoder::keep(Bytes data, bool compressed, std::uint64_t expected, std::uint64_t at, std::string name)
{
    // The pending bytes are held to the sink's room before the subtraction, so the unsigned result
    // stops at 0 and cannot wrap. With 10 MB of room and 4 MB pending, 6 MB are left.
    const std::uint64_t room = sink_.derivedRoom() - std::min(pendingBytes_, sink_.derivedRoom());
    // A stated size larger than the room is refused before any inflating is done.
    if (expected > room || room == 0) {
        if (!roomGone_)
            sink_.stop(at, "the decoded bytes of \"" + name + "\" pass " + std::to_string(MaxDerivedSize >> 20)
                               + " MB in all and are left out");
        roomGone_ = true;
        return;
    }
    std::vector<std::uint8_t> out;
    if (compressed) {
        // The stated size is the limit when there is one, otherwise the room left. At most one of
        // the warnings below is given, and what was inflated is kept even then, so a damaged page
        // can still be listed in part.
        Inflated inflated = Inflate(data, expected != 0 ? expected : room);
        if (inflated.Status == Inflated::End::Damaged)
            sink_.warn(at, "the compressed data of \"" + name + "\" is damaged after "
                               + Plural(inflated.Out.size(), "byte", "bytes"));
        else if (inflated.Status == Inflated::End::Over)
            sink_.warn(at, "\"" + name + "\" inflates to more than " + Plural(expected != 0 ? expected : room, "byte", "bytes"));
        else if (expected != 0 && inflated.Out.size() != expected)
            sink_.warn(at, "\"" + name + "\" inflates to " + Plural(inflated.Out.size(), "byte", "bytes")
                               + ", not " + std::to_string(expected));
        out = std::move(inflated.Out);
    } else {
        if (expected != 0 && data.size() != expected)
            sink_.warn(at, "\"" + name + "\" holds " + Plural(data.size(), "byte", "bytes") + ", not "
                               + std::to_string(expected));
        const Bytes kept = expected != 0 ? data.first(std::min<std::uint64_t>(expected, data.size())) : data;
        out.assign(kept.begin(), kept.end());
    }
    if (out.empty())
        return;
    // The size is added before `out` is moved into the entry, as it could not be relied on
    // afterwards.
    pendingBytes_ += out.size();
    pending_.push_back({at, std::move(name), std::move(out), {}});
}

// The display memory: bank 5's start, or on a machine that pages by port
// 0x7FFD bank 7's when the port chose the shadow screen.
void SzxDecoder::display()
{
    const bool paged = machine_ != 0 && !fixedMemory(machine_);
    // Bit 3 of the port picks the screen: 0x18 gives bank 7, 0x10 gives bank 5. A machine number
    // past the name table counts as one that pages.
    const unsigned bank = paged && (port7ffd_.value_or(0) & 0x08) != 0 ? 7 : 5;
    if (banks_[bank])
        sink_.screen(info_, pending_[*banks_[bank]].Bytes, border_, "display");
}

// The program lies from PROG on, in bank 5 and, when long, in the banks
// after it in the address space; each line goes with the page its first
// byte is on.
void SzxDecoder::listBasic()
{
    // Banks in address order: 5 at 0x4000, 2 at 0x8000, then the one at 0xC000. A 128K machine
    // with the port at 0x11 gives 5, 2, 1, and a 48K machine gives 5, 2, 0.
    std::vector<unsigned> order = {5};
    if (machine_ != 0)
        order.insert(order.end(), {2, fixedMemory(machine_) ? 0u : (port7ffd_.value_or(0) & 7)});
    std::vector<std::size_t> parts;
    std::vector<std::uint8_t> memory;
    for (const unsigned bank : order) {
        // The pages are joined end to end, so a missing one has to end the run. Joining the next
        // would put it 16K too low and break the offsets.
        if (!banks_[bank])
            break;
        const std::vector<std::uint8_t>& page = pending_[*banks_[bank]].Bytes;
        parts.push_back(*banks_[bank]);
        memory.insert(memory.end(), page.begin(), page.end());
        // Offsets are turned back into pages by dividing by PageSize, so a page of another length
        // can only be the last.
        if (page.size() != PageSize)
            break;
    }
    if (parts.empty())
        return;
    // The lines go to a sink of their own, so that they can be shared out among the pages and do
    // not land in the main output. Sources derived on the way would go to `none` and be dropped.
    std::vector<Line> lines;
    std::vector<DerivedSource> none;
    Sink local(lines, none);
    ListMemoryBasic(memory, 0, local);
    for (Line& line : lines) {
        // With three pages joined, a line at 20000 goes to part 1 at offset 3616. The limit covers
        // a line placed at the very end: with one page, offset 16384 stays on part 0.
        const std::size_t part = std::min<std::size_t>(line.Offset / PageSize, parts.size() - 1);
        line.Offset -= part * PageSize;
        pending_[parts[part]].Lines.push_back(std::move(line));
    }
}

} // namespace

void DecodeSzx(Bytes bytes, Sink& sink) { SzxDecoder(bytes, sink).run(); }

void AddCreator(std::uint64_t at, Bytes name, unsigned major, unsigned minor, Bytes custom, std::uint64_t customAt,
                Sink& sink)
{
    // Version words mean what each creator wants them to; shown as they are.
    sink.add(at, "creator", "Creator: " + FieldText(name) + " " + std::to_string(major) + "." + std::to_string(minor),
             true);
    // Free-form data, shown when it is text all through (trailing zeros
    // aside).
    std::size_t end = custom.size();
    while (end > 0 && custom[end - 1] == 0)
        --end;
    // The test for `end` is needed because all_of is true for an empty range. One byte outside
    // printable ASCII, tab, CR and LF keeps the whole field from being shown.
    const bool text = end > 0 && std::all_of(custom.begin(), custom.begin() + static_cast<std::ptrdiff_t>(end),
                                             [](std::uint8_t c) {
                                                 return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
                                             });
    if (text)
        for (std::string& line : Cp1252Lines(custom))
            sink.add(customAt, "creator", std::move(line));
}

} // namespace zx::detail
