/*
 * Builds ZX Spectrum tape, disk and snapshot images byte by byte, so that a test knows exactly
 * what a decoder is given. The small builders return byte vectors that Cat joins, and larger ones
 * nest them: a BASIC line goes into a program, the program into a block, file or memory page, and
 * that into a container. Offsets, lengths and checksums are worked out from the parts, so a
 * changed text carries through, except where a length is written out by hand. WellFormed puts one
 * program through many of the containers, and WellFormedNamed picks a single result by name. No
 * state is kept between calls.
 */
#include "fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace zxtest {

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string AsString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A brace group inside a Cat call becomes one part holding those byte values: {16} is the single
// byte 16, whereas Bytes(13, 0) in parentheses is thirteen zeros. Empty parts add nothing.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Only the low 16 bits are kept, low byte first: 0x5CCB gives CB 5C. Larger values wrap silently,
// so sizes passed here must stay below 65536.
Bytes Le16(unsigned value) { return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }
Bytes Le32(std::uint32_t value) { return Cat({Le16(value & 0xFFFF), Le16(value >> 16)}); }

Bytes TapBlock(std::uint8_t flag, const Bytes& data, std::uint8_t checksumFix)
{
    std::uint8_t sum = flag;
    for (const std::uint8_t b : data)
        sum ^= b;
    // The length counts the flag and the checksum as well as the data, hence the 2. With flag 0xFF
    // and data 1, 2, 3 the block is 05 00 FF 01 02 03 FF, since 1 ^ 2 ^ 3 is 0. A zero checksumFix
    // leaves the sum right.
    return Cat({Le16(data.size() + 2), {flag}, data, {static_cast<std::uint8_t>(sum ^ checksumFix)}});
}

Bytes TapHeader(std::uint8_t type, std::string_view name, unsigned length, unsigned param1, unsigned param2)
{
    std::string padded(name);
    // Pads a short name and cuts a long one, so that the fields after it keep their places. The
    // header data is then 1 + 10 + 6 = 17 bytes, and the block's length word 19.
    padded.resize(10, ' ');
    return TapBlock(0x00, Cat({{type}, Text(padded), Le16(length), Le16(param1), Le16(param2)}));
}

Bytes BasicLine(unsigned number, const Bytes& text)
{
    // The line number is stored high byte first, unlike the length after it. The length includes
    // the closing ENTER, hence the 1.
    return Cat({{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}, Le16(text.size() + 1), text,
                {0x0D}});
}

Bytes Number(unsigned value)
{
    return {0x0E, 0, 0, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0};
}

Bytes TapProgram(std::string_view name, unsigned autostart, const Bytes& program)
{
    // The second parameter equals the length, which says that no variables follow the program.
    return Cat({TapHeader(0, name, program.size(), autostart, program.size()), TapBlock(0xFF, program)});
}

Bytes Tzx(std::initializer_list<Bytes> blocks)
{
    Bytes out = Cat({Text("ZXTape!"), {0x1A, 1, 20}});
    for (const Bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes TzxArchiveInfo(const std::vector<std::pair<std::uint8_t, std::string>>& fields)
{
    // The field count and each text's length take one byte, so both must stay at or below 255. A
    // single field 0x03 with "1984" has a body of 1 + 2 + 4 = 7 bytes: 32 07 00 01 03 04 and the
    // four characters.
    Bytes body{static_cast<std::uint8_t>(fields.size())};
    for (const auto& [id, text] : fields)
        body = Cat({body, {id, static_cast<std::uint8_t>(text.size())}, Text(text)});
    return Cat({{0x32}, Le16(body.size()), body});
}

// A TAP block already begins with its own length word, which is just what has to follow the pause
// here, so it goes in unchanged.
Bytes TzxData(const Bytes& tapBlock) { return Cat({{0x10}, Le16(1000), tapBlock}); }

namespace {

// Gives 14 bytes, the form SCL stores, or 16 with the starting sector and track that a TRD
// catalogue adds. The sector count is rounded up from Data, not from Length: 3 bytes take 1
// sector, 257 take 2, none take 0.
Bytes entryBytes(const TrdFile& f, bool withPlace, unsigned sector, unsigned track)
{
    std::string name = f.Name;
    name.resize(8, ' ');
    Bytes e = Cat({Text(name), {static_cast<std::uint8_t>(f.Type)}, Le16(f.Start), Le16(f.Length),
                   {static_cast<std::uint8_t>((f.Data.size() + 255) / 256)}});
    // Replaced after the name is laid down, so the other seven characters stay readable.
    if (f.FirstByte != 0)
        e[0] = f.FirstByte;
    if (withPlace)
        e.insert(e.end(), {static_cast<std::uint8_t>(sector), static_cast<std::uint8_t>(track)});
    return e;
}

} // namespace

Bytes Trd(const std::vector<TrdFile>& files, std::string_view label, std::size_t tracks)
{
    // Track 0 holds the catalogue and the disk information; data starts at track 1. Entries are 16
    // bytes from offset 0 and the information sector is at 0x800, so 128 entries fit before it.
    Bytes image(tracks * 16 * 256, 0);
    unsigned linear = 16; // files from track 1 on
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The running sector number splits into sector and track: 18 is sector 2 of track 1.
        const Bytes e = entryBytes(files[i], true, linear % 16, linear / 16);
        std::copy(e.begin(), e.end(), image.begin() + i * 16);
        const std::size_t at = std::size_t{linear} * 256;
        // Data that would run past the image is left out, but its catalogue entry stays and the
        // sector count still moves on.
        if (at + files[i].Data.size() <= image.size())
            std::copy(files[i].Data.begin(), files[i].Data.end(), image.begin() + at);
        linear += (files[i].Data.size() + 255) / 256;
    }
    std::uint8_t* info = image.data() + 0x800;
    info[0xE1] = linear % 16;
    info[0xE2] = linear / 16;
    info[0xE3] = 0x16;
    info[0xE4] = static_cast<std::uint8_t>(files.size());
    // Counted against 2544 sectors (159 tracks of 16), not against the size of the image, so a
    // 3-track image still describes a full-size disk.
    const unsigned freeSectors = 2544 - (linear - 16);
    info[0xE5] = freeSectors & 0xFF;
    info[0xE6] = freeSectors >> 8;
    info[0xE7] = 0x10;
    std::fill(info + 0xEA, info + 0xEA + 9, ' ');
    std::string padded(label);
    padded.resize(8, ' ');
    std::copy(padded.begin(), padded.end(), info + 0xF5);
    return image;
}

Bytes Scl(const std::vector<TrdFile>& files)
{
    Bytes out = Cat({Text("SINCLAIR"), {static_cast<std::uint8_t>(files.size())}});
    for (const TrdFile& f : files)
        out = Cat({out, entryBytes(f, false, 0, 0)});
    // The data follows all the entries, in the same order, because an SCL entry has no position: a
    // reader finds a file by adding up the sector counts before it. Padding each file to whole
    // sectors keeps that sum true.
    for (const TrdFile& f : files) {
        Bytes data = f.Data;
        data.resize((data.size() + 255) / 256 * 256, 0);
        out = Cat({out, data});
    }
    // Covers everything written so far, signature included, so it has to be taken last.
    std::uint32_t sum = 0;
    for (const std::uint8_t b : out)
        sum += b;
    return Cat({out, Le32(sum)});
}

Bytes Fdi(const Bytes& trd, std::string_view comment, unsigned tracks)
{
    // Header, one track header per track (all on head 0 of a one-sided
    // disk), the comment, then the sectors in reverse order within each
    // track so that the reader has to follow the table.
    const std::size_t headers = tracks * (7 + 16 * 7);
    // The fixed header is 3 + 1 + 5 * 2 = 14 bytes and each track header 7 + 16 * 7 = 119. For 3
    // tracks the comment starts at 14 + 357 = 371; a 14-character comment and its zero byte put
    // the data at 386.
    const std::size_t textAt = 14 + headers;
    const std::size_t dataAt = textAt + comment.size() + 1;
    Bytes out = Cat({Text("FDI"), {0}, Le16(tracks), Le16(1), Le16(textAt), Le16(dataAt), Le16(0)});
    for (unsigned t = 0; t < tracks; ++t) {
        out = Cat({out, Le32(t * 16 * 256), Le16(0), {16}});
        // Offsets are relative to the track's data and mirror the write order below: sector 1 is
        // at 3840 and sector 16 at 0. Change one loop and the other must follow.
        for (unsigned s = 0; s < 16; ++s)
            out = Cat({out, {static_cast<std::uint8_t>(t), 0, static_cast<std::uint8_t>(s + 1), 1, 0x02},
                       Le16((15 - s) * 256)});
    }
    out = Cat({out, Text(comment), {0}});
    // The test decrements before the body runs, so s goes from 15 to 0. The source image must hold
    // at least `tracks` * 4096 bytes, as nothing here checks it.
    for (unsigned t = 0; t < tracks; ++t)
        for (unsigned s = 16; s-- > 0;) {
            const std::size_t at = (t * 16 + s) * 256;
            out.insert(out.end(), trd.begin() + at, trd.begin() + at + 256);
        }
    return out;
}

Bytes BasicFile(const Bytes& program, unsigned autostart)
{
    return Cat({program, {0x80, 0xAA}, Le16(autostart)});
}

Bytes Zlib(const Bytes& data)
{
    // compress2 reads size as the room available and sets it to the length used; the resize below
    // then drops the unused tail.
    uLongf size = compressBound(data.size());
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), data.size(), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes SzxChunk(std::string_view id, const Bytes& body)
{
    std::string padded(id);
    padded.resize(4, '\0');
    return Cat({Text(padded), Le32(body.size()), body});
}

Bytes Szx(unsigned machine, std::initializer_list<Bytes> chunks)
{
    Bytes out = Cat({Text("ZXST"), {1, 4, static_cast<std::uint8_t>(machine), 0}});
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes SzxCreator(std::string_view name, unsigned major, unsigned minor, std::string_view custom)
{
    std::string padded(name);
    // The name field is always 32 bytes. The custom text has no length of its own and simply runs
    // to the end of the chunk.
    padded.resize(32, '\0');
    return SzxChunk("CRTR", Cat({Text(padded), Le16(major), Le16(minor), Text(custom)}));
}

Bytes SzxRamPage(unsigned bank, const Bytes& page, bool compressed)
{
    return SzxChunk("RAMP", Cat({Le16(compressed ? 1 : 0), {static_cast<std::uint8_t>(bank)},
                                 compressed ? Zlib(page) : page}));
}

Bytes Bank5(const Bytes& program)
{
    constexpr unsigned Prog = 0x5CCB;
    Bytes page(16384, 0);
    const Bytes vars = Le16(Prog + program.size());
    const Bytes prog = Le16(Prog);
    std::copy(vars.begin(), vars.end(), page.begin() + (0x5C4B - 0x4000));
    std::copy(prog.begin(), prog.end(), page.begin() + (0x5C53 - 0x4000));
    // Offsets are addresses less 0x4000, where this bank is mapped. From 0x5CCB there is room for
    // 16384 - 7371 = 9013 bytes; a longer program is cut, while VARS still points past its full
    // length.
    std::copy(program.begin(), program.begin() + std::min<std::size_t>(program.size(), 16384 - (Prog - 0x4000)),
              page.begin() + (Prog - 0x4000));
    return page;
}

// The length counts the id and the length field itself, so an empty body gives 5.
Bytes RzxBlock(std::uint8_t id, const Bytes& body) { return Cat({{id}, Le32(body.size() + 5), body}); }

Bytes Rzx(std::initializer_list<Bytes> blocks)
{
    Bytes out = Cat({Text("RZX!"), {0, 13}, Le32(0)});
    for (const Bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes Z80Rle(const Bytes& data)
{
    Bytes out;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t b = data[i];
        std::size_t run = 1;
        // Runs stop at 255 because the count is one byte: 300 equal bytes become a run of 255 and
        // one of 45.
        while (i + run < data.size() && data[i + run] == b && run < 255)
            ++run;
        // A code takes 4 bytes, so shorter runs gain nothing. ED is the exception: two in a row
        // would read as the start of a code, so they are written ED ED 02 ED.
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
            i += run;
            continue;
        }
        out.push_back(b);
        ++i;
        // The byte after a lone ED is copied without looking for a run. ED and six zeros become ED
        // 00 ED ED 05 00; coding all six zeros would put three EDs in a row and mislead the
        // reader.
        if (b == 0xED && i < data.size())
            out.push_back(data[i++]);
    }
    return out;
}

Bytes Memory48(const Bytes& program)
{
    constexpr unsigned Prog = 23755;
    Bytes memory(49152, 0);
    const Bytes prog = Le16(Prog);
    const Bytes vars = Le16(Prog + program.size());
    std::copy(prog.begin(), prog.end(), memory.begin() + (0x5C53 - 0x4000));
    std::copy(vars.begin(), vars.end(), memory.begin() + (0x5C4B - 0x4000));
    // The copy is not cut to fit as in Bank5: the program may have at most 49152 - 7371 = 41781
    // bytes.
    std::copy(program.begin(), program.end(), memory.begin() + (Prog - 0x4000));
    return memory;
}

namespace {

Bytes z80Base(unsigned pc, std::uint8_t flags)
{
    // A PC of zero in this 30-byte header marks version 2 or later, where the real PC is in the
    // extra header. Z80Header therefore passes 0 and Z80v1 must not.
    Bytes h(30, 0);
    h[6] = pc & 0xFF;
    h[7] = pc >> 8;
    h[8] = 0x00; // SP 0xFF00
    h[9] = 0xFF;
    h[12] = flags;
    h[29] = 1; // IM 1
    return h;
}

} // namespace

Bytes Z80v1(const Bytes& memory, bool compressed)
{
    if (!compressed)
        return Cat({z80Base(0x8000, 0), memory});
    // Flag 0x20 says the memory is compressed. The end mark cannot be mistaken for data, since
    // Z80Rle never writes a count of 0.
    return Cat({z80Base(0x8000, 0x20), Z80Rle(memory), {0x00, 0xED, 0xED, 0x00}});
}

Bytes Z80Header(unsigned extraLength, unsigned hardware, bool modified)
{
    // The fixed indexes below need an extra length of at least 6.
    Bytes extra(extraLength, 0);
    extra[0] = 0x00; // PC 0x8000
    extra[1] = 0x80;
    extra[2] = static_cast<std::uint8_t>(hardware);
    extra[5] = modified ? 0x80 : 0x00;
    return Cat({z80Base(0, 0), Le16(extraLength), extra});
}

Bytes Z80Page(unsigned page, const Bytes& data, bool compressed)
{
    if (!compressed)
        return Cat({Le16(0xFFFF), {static_cast<std::uint8_t>(page)}, data});
    const Bytes packed = Z80Rle(data);
    return Cat({Le16(packed.size()), {static_cast<std::uint8_t>(page)}, packed});
}

Bytes Sna48(const Bytes& memory)
{
    Bytes header(27, 0);
    header[23] = 0x00; // SP 0xFF00
    header[24] = 0xFF;
    header[25] = 1;
    return Cat({header, memory});
}

Bytes Sna128(const std::vector<Bytes>& banks, unsigned paged, bool trdos)
{
    // The first 48K are what the processor sees: bank 5, bank 2, then the paged one. `banks` must
    // have eight entries and `paged` be 0 to 7.
    Bytes out = Cat({Sna48(Cat({banks[5], banks[2], banks[paged]})), Le16(0x8000),
                     {static_cast<std::uint8_t>(paged | 0x10), static_cast<std::uint8_t>(trdos ? 1 : 0)}});
    // The banks not yet written follow in rising order. That is five for `paged` 0, but six when
    // it is 5 or 2, as that bank then appears twice in the first 48K.
    for (unsigned b = 0; b < 8; ++b)
        if (b != 5 && b != 2 && b != paged)
            out = Cat({out, banks[b]});
    return out;
}

std::vector<std::string> Show(const std::vector<zx::Line>& lines)
{
    std::vector<std::string> out;
    for (const zx::Line& l : lines)
        out.push_back(std::to_string(l.Offset) + " " + std::string(l.Kind) + ": " + l.Text + (l.Credit ? " *" : ""));
    return out;
}

namespace {

// A short +3 disk (3 tracks) with a program and a code file.
Bytes plus3Disk(const Bytes& program)
{
    DskDisk disk = Plus3({{"BOOT", "BAS", Plus3Headed(0, 10, program.size(), program)},
                          {"GAME", "BIN", Plus3Headed(3, 24576, 32768, {1, 2, 3})}});
    disk.Tracks = 3;
    return Dsk(disk);
}

} // namespace

std::vector<Fixture> WellFormed()
{
    const Bytes program = Cat({BasicLine(10, Cat({{0xEA}, Text("\x7F 1984 Ultimate")})),
                               BasicLine(20, Cat({{0xF5}, Text("\"Written by M. Smith\"")})),
                               BasicLine(30, Cat({{0xEC}, Text("10"), {0x0E, 0, 0, 10, 0, 0}}))});
    const Bytes tap = Cat({TapProgram("JETSET", 10, program), TapHeader(3, "JSW", 3, 32768, 32768),
                           TapBlock(0xFF, {1, 2, 3})});
    // The text lengths 18 and 7 are written by hand and must change with their texts.
    const Bytes tzx = Tzx({TzxArchiveInfo({{0x00, "Jet Set Willy"}, {0x01, "Software Projects"},
                                           {0x02, "Matthew Smith"}, {0x03, "1984"}}),
                           Cat({{0x30, 18}, Text("Press Z to jump.\rx")}),
                           TzxData(TapHeader(0, "JETSET", program.size(), 10, program.size())),
                           TzxData(TapBlock(0xFF, program)),
                           {0x20, 0xE8, 0x03},
                           Cat({{0x31, 5, 7}, Text("Loading")})});
    // The boot file's Data is 4 bytes longer than its Length, because BasicFile appends the
    // autostart mark and line. The last entry is a deleted one.
    const std::vector<TrdFile> files = {
        {"boot", 'B', static_cast<unsigned>(program.size()), static_cast<unsigned>(program.size()),
         BasicFile(program, 10)},
        {"game", 'C', 24576, 3, {1, 2, 3}},
        {"old", 'C', 32768, 1, {9}, 0x01},
    };
    const Bytes trd = Trd(files, "GAMES");
    Bytes credit(16384, 0);
    const Bytes note = Text("1.0 by Nick of GDC");
    std::copy(note.begin(), note.end(), credit.begin() + 100);
    const Bytes szx = Szx(1, {SzxCreator("Fuse", 1, 2, "libspectrum: 1.4.4\n"), SzxChunk("Z80R", Bytes(37, 0)),
                              SzxRamPage(5, Bank5(program), true), SzxRamPage(2, Bytes(16384, 0), false),
                              SzxRamPage(0, credit, true)});
    // The snapshot block holds the whole SZX file compressed, with its unpacked size before it.
    // The recording has two frames: the first with one input byte, the second with count 0xFFFF,
    // which repeats the previous frame's input.
    const Bytes rzx = Rzx({RzxBlock(0x10, Cat({Text("TestEmu"), Bytes(13, 0), Le16(1), Le16(0)})),
                           RzxBlock(0x30, Cat({Le32(2), Text("szx"), {0}, Le32(szx.size()), Zlib(szx)})),
                           RzxBlock(0x80, Cat({Le32(2), {0}, Le32(0), Le32(0), Le16(1000), Le16(1), {0xFF},
                                               Le16(500), Le16(0xFFFF)}))});
    const Bytes memory = Memory48(program);
    const auto page = [&](std::size_t at) { return Bytes(memory.begin() + at, memory.begin() + at + 16384); };
    // A version 3 48K snapshot: memory pages 8 (0x4000), 4 and 5 (stored).
    const Bytes z80 = Cat({Z80Header(54, 0), Z80Page(8, page(0)), Z80Page(4, page(16384)),
                           Z80Page(5, page(32768), false)});
    // Names must be unique, since WellFormedNamed returns the first match. The two-sided disk
    // images use 4 tracks so that both cylinders are complete. The Teledisk comment contains zero
    // bytes, so its length of 30 is given explicitly; a plain literal would end at the first one.
    return {
        {"tap", zx::Format::Tap, tap},
        {"tzx", zx::Format::Tzx, tzx},
        {"trd", zx::Format::Trd, trd},
        {"scl", zx::Format::Scl, Scl(files)},
        {"fdi", zx::Format::Fdi, Fdi(trd, "Made by hand\r\n", 3)},
        {"udi", zx::Format::Udi, Cat({Text("UDI!"), Le32(12), {0, 79, 1, 0}, Le32(0)})},
        {"szx", zx::Format::Szx, szx},
        {"rzx", zx::Format::Rzx, rzx},
        {"pzx", zx::Format::Pzx,
         Pzx({PzxHeader({"Jet Set Willy", "Publisher", "Software Projects", "Author", "Matthew Smith"}),
              PzxBlock("PULS", Cat({Le16(0x8000 | 3223), Le16(2168), Le16(667), Le16(735)})),
              PzxData(TapHeader(0, "JETSET", program.size(), 10, program.size())), PzxData(TapBlock(0xFF, program)),
              PzxBlock("PAUS", Le32(3500000)), PzxBlock("BRWS", Text("Side B"))})},
        {"udi tr-dos", zx::Format::Udi, Udi(Trd(files, "GAMES", 4))},
        {"td0", zx::Format::Td0, Td0(trd, 1, std::string_view("Imaged by Me\0(c) 1987 Someone\0", 30))},
        {"td0 packed", zx::Format::Td0, Td0(Trd(files, "GAMES", 4), 2, "", true)},
        {"z80", zx::Format::Z80, z80},
        {"sna", zx::Format::Sna, Sna48(memory)},
        {"dsk", zx::Format::Dsk, plus3Disk(program)},
        {"hobeta", zx::Format::Hobeta, Hobeta("boot", 'B', program.size(), program.size(), BasicFile(program, 10))},
        {"mdr", zx::Format::Mdr,
         Mdr("GAMES",
             {{"run", 0, true, true,
               Cat({{0}, Le16(program.size()), Le16(0x5CCB), Le16(program.size()), Le16(10), program})},
              {"notes", 0, true, false, Text("Hello")}},
             5)},
    };
}

Bytes WellFormedNamed(std::string_view name)
{
    // Builds every fixture anew on each call. The temporary vector lives until the loop is left,
    // so moving the bytes out of it avoids a copy.
    for (Fixture& f : WellFormed())
        if (f.Name == name)
            return std::move(f.Data);
    throw std::invalid_argument("no fixture named " + std::string(name));
}

} // namespace zxtest
