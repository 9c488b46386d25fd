#include "fixtures.h"

#include <algorithm>

namespace zxtest {

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Le16(unsigned value) { return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }
Bytes Le32(std::uint32_t value) { return Cat({Le16(value & 0xFFFF), Le16(value >> 16)}); }

Bytes TapBlock(std::uint8_t flag, const Bytes& data, std::uint8_t checksumFix)
{
    std::uint8_t sum = flag;
    for (const std::uint8_t b : data)
        sum ^= b;
    return Cat({Le16(data.size() + 2), {flag}, data, {static_cast<std::uint8_t>(sum ^ checksumFix)}});
}

Bytes TapHeader(std::uint8_t type, std::string_view name, unsigned length, unsigned param1, unsigned param2)
{
    std::string padded(name);
    padded.resize(10, ' ');
    return TapBlock(0x00, Cat({{type}, Text(padded), Le16(length), Le16(param1), Le16(param2)}));
}

Bytes BasicLine(unsigned number, const Bytes& text)
{
    return Cat({{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}, Le16(text.size() + 1), text,
                {0x0D}});
}

Bytes TapProgram(std::string_view name, unsigned autostart, const Bytes& program)
{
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
    Bytes body{static_cast<std::uint8_t>(fields.size())};
    for (const auto& [id, text] : fields)
        body = Cat({body, {id, static_cast<std::uint8_t>(text.size())}, Text(text)});
    return Cat({{0x32}, Le16(body.size()), body});
}

Bytes TzxData(const Bytes& tapBlock) { return Cat({{0x10}, Le16(1000), tapBlock}); }

namespace {

Bytes entryBytes(const TrdFile& f, bool withPlace, unsigned sector, unsigned track)
{
    std::string name = f.Name;
    name.resize(8, ' ');
    Bytes e = Cat({Text(name), {static_cast<std::uint8_t>(f.Type)}, Le16(f.Start), Le16(f.Length),
                   {static_cast<std::uint8_t>((f.Data.size() + 255) / 256)}});
    if (f.FirstByte != 0)
        e[0] = f.FirstByte;
    if (withPlace)
        e.insert(e.end(), {static_cast<std::uint8_t>(sector), static_cast<std::uint8_t>(track)});
    return e;
}

} // namespace

Bytes Trd(const std::vector<TrdFile>& files, std::string_view label, std::size_t tracks)
{
    Bytes image(tracks * 16 * 256, 0);
    unsigned linear = 16; // files from track 1 on
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes e = entryBytes(files[i], true, linear % 16, linear / 16);
        std::copy(e.begin(), e.end(), image.begin() + i * 16);
        const std::size_t at = std::size_t{linear} * 256;
        if (at + files[i].Data.size() <= image.size())
            std::copy(files[i].Data.begin(), files[i].Data.end(), image.begin() + at);
        linear += (files[i].Data.size() + 255) / 256;
    }
    std::uint8_t* info = image.data() + 0x800;
    info[0xE1] = linear % 16;
    info[0xE2] = linear / 16;
    info[0xE3] = 0x16;
    info[0xE4] = static_cast<std::uint8_t>(files.size());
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
    for (const TrdFile& f : files) {
        Bytes data = f.Data;
        data.resize((data.size() + 255) / 256 * 256, 0);
        out = Cat({out, data});
    }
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
    const std::size_t textAt = 14 + headers;
    const std::size_t dataAt = textAt + comment.size() + 1;
    Bytes out = Cat({Text("FDI"), {0}, Le16(tracks), Le16(1), Le16(textAt), Le16(dataAt), Le16(0)});
    for (unsigned t = 0; t < tracks; ++t) {
        out = Cat({out, Le32(t * 16 * 256), Le16(0), {16}});
        for (unsigned s = 0; s < 16; ++s)
            out = Cat({out, {static_cast<std::uint8_t>(t), 0, static_cast<std::uint8_t>(s + 1), 1, 0x02},
                       Le16((15 - s) * 256)});
    }
    out = Cat({out, Text(comment), {0}});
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
    const Bytes tzx = Tzx({TzxArchiveInfo({{0x00, "Jet Set Willy"}, {0x01, "Software Projects"},
                                           {0x02, "Matthew Smith"}, {0x03, "1984"}}),
                           Cat({{0x30, 18}, Text("Press Z to jump.\rx")}),
                           TzxData(TapHeader(0, "JETSET", program.size(), 10, program.size())),
                           TzxData(TapBlock(0xFF, program)),
                           {0x20, 0xE8, 0x03},
                           Cat({{0x31, 5, 7}, Text("Loading")})});
    const std::vector<TrdFile> files = {
        {"boot", 'B', static_cast<unsigned>(program.size()), static_cast<unsigned>(program.size()),
         BasicFile(program, 10)},
        {"game", 'C', 24576, 3, {1, 2, 3}},
        {"old", 'C', 32768, 1, {9}, 0x01},
    };
    const Bytes trd = Trd(files, "GAMES");
    return {
        {"tap", zx::Format::Tap, tap},
        {"tzx", zx::Format::Tzx, tzx},
        {"trd", zx::Format::Trd, trd},
        {"scl", zx::Format::Scl, Scl(files)},
        {"fdi", zx::Format::Fdi, Fdi(trd, "Made by hand\r\n", 3)},
        {"udi", zx::Format::Udi, Cat({Text("UDI!"), Le32(12), {0, 79, 1, 0}, Le32(0)})},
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

} // namespace zxtest
