// Snapshots (.z80, .sna) built from bytes: their lines, their unpacked
// memory as derived sources, and the BASIC program found in it.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace zxtest;
using zx::Format;

// A small BASIC program is placed in a 48K memory, wrapped as .z80 or .sna bytes by the fixture
// builders and decoded again. ShowAll turns the decoded lines and derived sources into strings,
// and Check compares these with the expected list of each Case and, where given, the unpacked
// bytes. Offsets that depend on packed sizes are computed with the encoder that built the file, so
// that encoder has a test of its own. The last test gives zx::Recognise heads, sizes and names,
// with near misses beside valid files.
const Bytes Rem = {0xEA};
const Bytes Print = {0xF5};
const Bytes Program = Cat({BasicLine(10, Cat({Rem, Text("\x7F 1985 Snapshot Soft")})),
                           BasicLine(20, Cat({Print, Text("\"HELLO\"")}))});
// Where the program's lines lie in memory counted from 0x4000 (PROG is 23755).
const std::vector<std::string> Listing = {"7371 basic-line: 10 REM © 1985 Snapshot Soft",
                                          "7397 basic-line: 20 PRINT \"HELLO\""};

// The default length is one 16K page or bank. The range must lie inside b, as nothing here clips
// it.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n = 16384)
{
    return Bytes(b.begin() + at, b.begin() + at + n);
}
// Repeats the whole sequence of parts, not each part by itself. The callers pass one four-byte run
// code, such as ED ED FF 00 for 255 zeros.
Bytes Repeat(std::initializer_list<Bytes> parts, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Takes its own copy to shorten. A size above the current one would pad with zeros and not fail,
// so callers must pass a smaller one.
Bytes Cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}
std::string N(std::size_t n) { return std::to_string(n); }

// Lines, then each derived source with its own lines indented.
std::vector<std::string> ShowAll(const zx::Decoded& decoded)
{
    std::vector<std::string> out = Show(decoded.Lines);
    for (const zx::DerivedSource& s : decoded.Sources) {
        // The offset is where the source's data starts in the file, while the size is what came
        // out of it. For a version 3 file the first page gives 89: a header of 86 bytes and 3
        // bytes of page header.
        out.push_back("source \"" + s.Name + "\" at " + N(s.Offset) + ": " + N(s.Bytes.size()) + " bytes");
        for (const std::string& line : Show(s.Lines))
            out.push_back("  " + line);
    }
    return out;
}

struct Case {
    std::string Name;
    Format Type;
    Bytes Data;
    // Compared as a whole list, so a line that is missing, extra or out of order fails the case.
    // Lines from a derived source carry two leading spaces.
    std::vector<std::string> Expected;
    // When given, the bytes of each derived source in order.
    std::vector<Bytes> Sources = {};
};

void Check(const std::vector<Case>& cases)
{
    // The cases share one loop, and a failed ASSERT returns from Check, so the cases after it are
    // then not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const zx::Decoded decoded = zx::DecodeAll(c.Type, c.Data);
        EXPECT_EQ(ShowAll(decoded), c.Expected);
        for (const zx::Line& line : decoded.Lines) {
            // Each "snapshot-" kind must also be known to zx::IsOwnWording. Other kinds, such as
            // "warning", are not checked here.
            if (line.Kind.starts_with("snapshot-")) {
                EXPECT_TRUE(zx::IsOwnWording(line.Kind)) << line.Kind;
            }
        }
        // An empty list means that the bytes are not compared, not that no source is expected; the
        // names, offsets and sizes were already checked through ShowAll.
        if (c.Sources.empty())
            continue;
        // Must hold before the loop indexes both lists with the same i.
        ASSERT_EQ(decoded.Sources.size(), c.Sources.size());
        for (std::size_t i = 0; i < c.Sources.size(); ++i)
            EXPECT_TRUE(decoded.Sources[i].Bytes == c.Sources[i]) << decoded.Sources[i].Name;
    }
}

// The example files of the Z80 format's description, byte by byte: "HELLO"
// at 0x4000 and zeros, as version 1 and version 3.
const Bytes HelloHeader = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// The runs add up to the full memory: 5 letters, 192 runs of 255 zeros and one of 0xBB, or 187,
// give 5 + 48960 + 187 = 49152. The last four bytes are the end marker, which is not part of the
// memory.
Bytes HelloV1() { return Cat({HelloHeader, Text("HELLO"), Repeat({{0xED, 0xED, 0xFF, 0x00}}, 192), {0xED, 0xED, 0xBB, 0x00},
                              {0x00, 0xED, 0xED, 0x00}}); }
Bytes HelloV3()
{
    // Zero in bytes 6 and 7, the program counter, marks a header of version 2 or later. The
    // counter itself moves to the start of the extra header, where extra[1] = 0x80 makes it 0x8000
    // again.
    Bytes header = HelloHeader;
    header[6] = header[7] = 0;
    Bytes extra(54, 0);
    extra[1] = 0x80;
    // One page of zeros: 64 runs of 255 and one of 0x40 give 16320 + 64 = 16384 bytes, packed into
    // 65 codes of 4 bytes, or 260.
    const Bytes zeros = Cat({Repeat({{0xED, 0xED, 0xFF, 0x00}}, 64), {0xED, 0xED, 0x40, 0x00}});
    // Each page block is a packed length, low byte first, then the page number and the data. The
    // first page has 5 letters and 65 codes, 265 bytes or 0x0109. The blocks so start at 86, 86 +
    // 3 + 265 = 354 and 354 + 3 + 260 = 617.
    return Cat({header, {54, 0}, extra, {0x09, 0x01, 0x08}, Text("HELLO"), Repeat({{0xED, 0xED, 0xFF, 0x00}}, 64),
                {0xED, 0xED, 0x3B, 0x00}, {0x04, 0x01, 0x04}, zeros, {0x04, 0x01, 0x05}, zeros});
}

TEST(ZxSnapshot, Z80WellFormed)
{
    Bytes hello = Text("HELLO");
    hello.resize(49152, 0);
    const Bytes memory = Memory48(Program);
    const Bytes v1 = Z80v1(memory, true);
    const Bytes v1Raw = Z80v1(memory, false);
    // On a 48K machine page 8 is the memory at 0x4000, page 4 that at 0x8000 and page 5 that at
    // 0xC000, so the numbers do not rise with the address. The last page is stored without packing
    // to cover both forms in one file.
    const Bytes v3 = Cat({Z80Header(54, 0), Z80Page(8, Slice(memory, 0)), Z80Page(4, Slice(memory, 16384)),
                          Z80Page(5, Slice(memory, 32768), false)});
    const std::size_t page8 = Z80Rle(Slice(memory, 0)).size();
    const std::size_t page4 = Z80Rle(Slice(memory, 16384)).size();
    // The packed sizes depend on the contents, so the offsets are summed from them: each block is
    // its 3-byte header and its data, and the first starts at 86.
    const std::size_t at4 = 86 + 3 + page8;
    const std::size_t at5 = at4 + 3 + page4;

    // 128K: a ROM, RAM bank 5 with the program, bank 0 with text, bank 7
    // stored; the pages in no particular order.
    Bytes rom = Text("\x7F 1986 Sinclair Research Ltd");
    rom.resize(16384, 0xFF);
    const Bytes bank5 = Slice(memory, 0);
    // The 100 zeros and 21 characters take 121 bytes, and the filler brings the bank to exactly
    // 16384.
    const Bytes bank0 = Cat({Bytes(100, 0), Text("BANK ZERO ..........."), Bytes(16384 - 121, 0x55)});
    Bytes bank7(16384);
    // Neighbouring bytes always differ by 7 modulo 256, so the bank has no runs.
    for (std::size_t i = 0; i < bank7.size(); ++i)
        bank7[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes p0 = Z80Page(0, rom), p8 = Z80Page(8, bank5), p3 = Z80Page(3, bank0);
    // Page numbers are RAM bank numbers plus 3 on a 128K: page 8 is bank 5, page 3 is bank 0 and
    // page 10 is bank 7. The sources are expected in the order of the blocks in the file, not of
    // the banks.
    const Bytes k128 = Cat({Z80Header(54, 4), p0, p8, p3, Z80Page(10, bank7, false)});
    const std::size_t at8 = 86 + p0.size(), at3 = at8 + p8.size(), at10 = at3 + p3.size();

    std::vector<std::string> v1Lines = {"0 snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, compressed",
                                        "source \"memory 16384-65535\" at 30: 49152 bytes", "  " + Listing[0],
                                        "  " + Listing[1]};
    // The memory and its listing are the same whether packed or not, so only the first line
    // differs.
    std::vector<std::string> v1RawLines = v1Lines;
    v1RawLines[0] = "0 snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, not compressed";
    // A 48K snapshot gives one source for its joined pages, placed at the first page's data, while
    // a 128K one gives a source for each page. The last case has a single page, so its source ends
    // at 32767. Its extension is counted from the three zero bytes on: 3 + 3 for the letters + 4 =
    // 10 bytes.
    Check({
        {"version 1 example", Format::Z80, HelloV1(),
         {"0 snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, compressed",
          "source \"memory 16384-65535\" at 30: 49152 bytes"},
         {hello}},
        {"version 3 example: three pages make one 48K memory", Format::Z80, HelloV3(),
         {"0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 48K",
          "86 snapshot-page: memory 16384-32767: 265 bytes compressed",
          "354 snapshot-page: memory 32768-49151: 260 bytes compressed",
          "617 snapshot-page: memory 49152-65535: 260 bytes compressed",
          "source \"memory 16384-65535\" at 89: 49152 bytes"},
         {hello}},
        {"version 1 with a BASIC program", Format::Z80, v1, v1Lines, {memory}},
        {"version 1 not compressed", Format::Z80, v1Raw, v1RawLines, {memory}},
        {"version 3 48K, one page stored", Format::Z80, v3,
         {"0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 48K",
          "86 snapshot-page: memory 16384-32767: " + N(page8) + " bytes compressed",
          N(at4) + " snapshot-page: memory 32768-49151: " + N(page4) + " bytes compressed",
          N(at5) + " snapshot-page: memory 49152-65535: 16384 bytes, not compressed",
          "source \"memory 16384-65535\" at 89: 49152 bytes", "  " + Listing[0], "  " + Listing[1]},
         {memory}},
        {"version 3 128K: banks as sources, BASIC in bank 5", Format::Z80, k128,
         {"0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 128K",
          "86 snapshot-page: ROM page 0: " + N(p0.size() - 3) + " bytes compressed",
          N(at8) + " snapshot-page: RAM bank 5: " + N(p8.size() - 3) + " bytes compressed",
          N(at3) + " snapshot-page: RAM bank 0: " + N(p3.size() - 3) + " bytes compressed",
          N(at10) + " snapshot-page: RAM bank 7: 16384 bytes, not compressed",
          "source \"ROM page 0\" at 89: 16384 bytes", "source \"RAM bank 5\" at " + N(at8 + 3) + ": 16384 bytes",
          "  " + Listing[0], "  " + Listing[1], "source \"RAM bank 0\" at " + N(at3 + 3) + ": 16384 bytes",
          "source \"RAM bank 7\" at " + N(at10 + 3) + ": 16384 bytes"},
         {rom, bank5, bank0, bank7}},
        {"version 3 with the SLT extension after its pages", Format::Z80,
         Cat({Z80Header(54, 0), Z80Page(8, bank5), {0, 0, 0}, Text("SLT"), {1, 0, 0, 0}}),
         {"0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 48K",
          "86 snapshot-page: memory 16384-32767: " + N(page8) + " bytes compressed",
          N(89 + page8) + " snapshot-page: SLT extension: 10 bytes, not decoded",
          "source \"memory 16384-32767\" at 89: 16384 bytes", "  " + Listing[0], "  " + Listing[1]}},
    });
}

TEST(ZxSnapshot, Z80MachinesAndPageNames)
{
    // A hardware mode means different machines in versions 2 and 3: mode 3 is a 128K with an extra
    // header of 23 bytes but a 48K with M.G.T. with one of 54. The modified flag then turns the
    // machine into a sibling, such as a 48K into a 16K. Lengths 54 and 55 both count as version 3.
    const struct {
        unsigned Extra, Mode;
        bool Modified;
        std::string Machine;
    } rows[] = {
        {23, 0, false, "ZX Spectrum 48K"},
        {23, 0, true, "ZX Spectrum 16K"},
        {23, 3, false, "ZX Spectrum 128K"},
        {23, 4, true, "ZX Spectrum +2 + Interface 1"},
        {54, 3, false, "ZX Spectrum 48K + M.G.T."},
        {54, 4, true, "ZX Spectrum +2"},
        {55, 7, false, "ZX Spectrum +3"},
        {54, 8, true, "ZX Spectrum +2A"},
        {54, 9, false, "Pentagon 128"},
        {54, 10, false, "Scorpion ZS 256"},
        {54, 13, false, "ZX Spectrum +2A"},
        {54, 128, false, "Timex TS2068"},
        {54, 99, false, "an unknown machine (hardware mode 99)"},
    };
    for (const auto& row : rows) {
        // The file is a header with no pages, so the info line must be the only one.
        const auto lines = zx::Decode(Format::Z80, Z80Header(row.Extra, row.Mode, row.Modified));
        ASSERT_EQ(lines.size(), 1u) << row.Machine;
        EXPECT_EQ(lines[0].Text, "Z80 snapshot, version " + N(row.Extra == 23 ? 2 : 3) + ": " + row.Machine);
    }

    // Pages by what the machine makes of them.
    const Bytes data = Text("x");
    // The same page number gets a name that depends on the machine. Page 18 is bank 15 on the
    // Scorpion, while page 12 on a 128K would be bank 9, which it lacks, so it stays a plain page
    // number. The pages hold one byte each; only the names of the sources are compared, not the
    // lines about short pages.
    const std::vector<std::pair<Bytes, std::vector<std::string>>> pages = {
        {Cat({Z80Header(54, 10), Z80Page(18, data), Z80Page(11, data)}), {"RAM bank 15", "ROM page 11"}},
        {Cat({Z80Header(54, 0), Z80Page(3, data), Z80Page(1, data)}), {"page 3", "ROM page 1"}},
        {Cat({Z80Header(54, 99), Z80Page(8, data)}), {"page 8"}},
        {Cat({Z80Header(54, 4), Z80Page(12, data)}), {"page 12"}},
    };
    for (const auto& [file, names] : pages) {
        std::vector<std::string> got;
        for (const zx::DerivedSource& s : zx::DecodeAll(Format::Z80, file).Sources)
            got.push_back(s.Name);
        EXPECT_EQ(got, names);
    }
}

TEST(ZxSnapshot, Z80Damaged)
{
    // The 30 header bytes of the example, with its compressed flag set, so that the cases can add
    // a body of their own.
    const Bytes v1Header = Cut(HelloV1(), 30);
    const Bytes memory = Memory48(Program);
    const Bytes v1 = Z80v1(memory, true);
    const Bytes page8 = Z80Page(8, Slice(memory, 0));
    const Bytes hello = Text("HELLO");
    const std::string info1 = "0 snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, compressed";
    const std::string info3 = "0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 48K";
    const std::string info128 = "0 snapshot-info: Z80 snapshot, version 3: ZX Spectrum 128K";
    // A page block of these RLE bytes as they are.
    const auto block = [](unsigned page, const Bytes& rle) {
        // Takes the RLE bytes as given and writes their true length in front. Broken codes so
        // reach the page decoder unchanged, and the fault stays inside the block.
        return Cat({Le16(rle.size()), {static_cast<std::uint8_t>(page)}, rle});
    };
    const Bytes zeros16k = Z80Rle(Bytes(16384, 0));
    Bytes nonsense(49152, 0);
    // The system variables are stored low byte first, so + 1 sets the high byte alone: 0x90 makes
    // PROG 36864 and 0x80 makes VARS 32768. The warning's offset 7251 is 0x5C53 - 0x4000, the
    // place of PROG in the memory.
    nonsense[0x5C53 - 0x4000 + 1] = 0x90; // PROG 0x9000 after VARS 0x8000
    nonsense[0x5C4B - 0x4000 + 1] = 0x80;

    // A warning leaves the rest to be read, while a stopped line ends the reading; both keep what
    // was unpacked before them. Offsets name the code at fault: 193 runs of 255 would give 49215
    // bytes, the first 192 give 48960, and so the warning is at 30 + 192 * 4 = 798 and the memory
    // is filled just to 49152. Of a page given twice the first copy is kept. A 48K gap between
    // pages is filled with zeros, but nothing is added after the last byte that was read.
    Check({
        {"header cut off", Format::Z80, Cut(v1, 29), {"0 stopped: Stopped at offset 0: the header of 30 bytes is cut off"}},
        {"version 1 body cut off: what came out is kept", Format::Z80,
         Cat({v1Header, hello, Repeat({{0xED, 0xED, 0xFF, 0x00}}, 3)}),
         {info1, "47 warning: At offset 47: the memory ends after 770 of 49152 bytes",
          "source \"memory 16384-17153\" at 30: 770 bytes"},
         {Cat({hello, Bytes(765, 0)})}},
        {"version 1 ends inside a run code", Format::Z80, Cat({v1Header, Text("HI"), {0xED, 0xED, 0x05}}),
         {info1, "32 warning: At offset 32: the memory ends inside a run code after 2 of 49152 bytes",
          "source \"memory 16384-16385\" at 30: 2 bytes"},
         {Text("HI")}},
        {"version 1 end marker too early", Format::Z80, Cat({v1Header, Text("HI"), {0x00, 0xED, 0xED, 0x00}}),
         {info1, "32 warning: At offset 32: the end marker comes after only 2 of 49152 bytes",
          "source \"memory 16384-16385\" at 30: 2 bytes"},
         {Text("HI")}},
        {"version 1 run of length 0", Format::Z80, Cat({v1Header, Text("HI"), {0xED, 0xED, 0x00, 0x41}}),
         {info1, "32 warning: At offset 32: the memory has a run of length 0 after 2 of 49152 bytes",
          "source \"memory 16384-16385\" at 30: 2 bytes"}},
        {"version 1 without its end marker", Format::Z80, Cut(v1, v1.size() - 4),
         {info1, N(v1.size() - 4) + " warning: At offset " + N(v1.size() - 4) +
                     ": the memory is not followed by the end marker 00 ED ED 00",
          "source \"memory 16384-65535\" at 30: 49152 bytes", "  " + Listing[0], "  " + Listing[1]}},
        {"version 1 with bytes after the end marker", Format::Z80, Cat({v1, {1, 2}}),
         {info1, N(v1.size()) + " warning: At offset " + N(v1.size()) + ": 2 bytes follow the end marker",
          "source \"memory 16384-65535\" at 30: 49152 bytes", "  " + Listing[0], "  " + Listing[1]}},
        {"version 1 memory that would grow past 48K", Format::Z80,
         Cat({v1Header, Repeat({{0xED, 0xED, 0xFF, 0x41}}, 193), {0x00, 0xED, 0xED, 0x00}}),
         {info1, "798 warning: At offset 798: the memory gives more than 49152 bytes",
          "source \"memory 16384-65535\" at 30: 49152 bytes"},
         {Bytes(49152, 0x41)}},
        {"version 1 memory that goes on before its end marker", Format::Z80,
         Cat({Cut(HelloV1(), HelloV1().size() - 4), Text("X"), {0x00, 0xED, 0xED, 0x00}}),
         {info1, "807 warning: At offset 807: the memory goes on past 49152 bytes before the end marker",
          "source \"memory 16384-65535\" at 30: 49152 bytes"}},
        {"version 1 not compressed, cut off", Format::Z80, Cut(Z80v1(memory, false), 10030),
         {"0 snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, not compressed",
          "10030 warning: At offset 10030: the memory ends after 10000 of 49152 bytes",
          "source \"memory 16384-26383\" at 30: 10000 bytes", "  " + Listing[0], "  " + Listing[1]}},

        {"unknown extra header length", Format::Z80, Cat({Cut(Z80Header(23, 0), 30), {24, 0}}),
         {"30 stopped: Stopped at offset 30: the extra header's length 24 is not 23, 54 or 55"}},
        {"extra header cut off", Format::Z80, Cut(Z80Header(54, 0), 80),
         {"30 stopped: Stopped at offset 30: the version 3 header of 86 bytes goes past the end of the file"}},
        {"a page block's header cut off", Format::Z80, Cat({Z80Header(54, 0), {5, 0}}),
         {info3, "86 stopped: Stopped at offset 86: the file ends inside a page block's header"}},
        {"a page block of length 0", Format::Z80, Cat({Z80Header(54, 0), block(8, hello), {0, 0, 4}, block(4, hello)}),
         {info3, "86 snapshot-page: memory 16384-32767: 5 bytes compressed",
          "94 warning: At offset 94: memory 16384-32767 ends after 5 of 16384 bytes",
          "94 stopped: Stopped at offset 94: a page block of length 0", "source \"memory 16384-16388\" at 89: 5 bytes"}},
        {"a page past the end of the file: its start is kept", Format::Z80,
         Cat({Z80Header(54, 0), Cut(page8, page8.size() - 10)}),
         {info3, "86 snapshot-page: memory 16384-32767: " + N(page8.size() - 3) + " bytes compressed",
          "86 stopped: Stopped at offset 86: memory 16384-32767's " + N(page8.size() - 3) +
              " bytes go past the end of the file (" + N(page8.size() - 13) + " left)",
          "source \"memory 16384-32208\" at 89: 15825 bytes", "  " + Listing[0], "  " + Listing[1]}},
        {"a stored page past the end of the file", Format::Z80, Cat({Z80Header(54, 4), Le16(0xFFFF), {3}, hello}),
         {info128, "86 snapshot-page: RAM bank 0: 16384 bytes, not compressed",
          "86 stopped: Stopped at offset 86: RAM bank 0's 16384 bytes go past the end of the file (5 left)",
          "source \"RAM bank 0\" at 89: 5 bytes"},
         {hello}},
        {"short and long pages, a missing page left zero", Format::Z80,
         Cat({Z80Header(54, 0), block(8, hello), block(5, Cat({zeros16k, Text("XY")}))}),
         {info3, "86 snapshot-page: memory 16384-32767: 5 bytes compressed",
          "94 warning: At offset 94: memory 16384-32767 ends after 5 of 16384 bytes",
          "94 snapshot-page: memory 49152-65535: " + N(zeros16k.size() + 2) + " bytes compressed",
          N(97 + zeros16k.size()) + " warning: At offset " + N(97 + zeros16k.size()) +
              ": memory 49152-65535 gives 16384 bytes before its block ends",
          "source \"memory 16384-65535\" at 89: 49152 bytes"},
         {Cat({hello, Bytes(49147, 0)})}},
        {"runs past a page's end, of length 0, cut off", Format::Z80,
         Cat({Z80Header(54, 4), block(3, Repeat({{0xED, 0xED, 0xFF, 0x41}}, 65)),
              block(4, Cat({Text("AB"), {0xED, 0xED, 0, 0x41}, Text("CD")})), block(6, Cat({Text("AB"), {0xED, 0xED}}))}),
         {info128, "86 snapshot-page: RAM bank 0: 260 bytes compressed",
          "345 warning: At offset 345: RAM bank 0 gives more than 16384 bytes",
          "349 snapshot-page: RAM bank 1: 8 bytes compressed",
          "354 warning: At offset 354: RAM bank 1 has a run of length 0 after 2 of 16384 bytes",
          "360 snapshot-page: RAM bank 3: 4 bytes compressed",
          "365 warning: At offset 365: RAM bank 3 ends inside a run code after 2 of 16384 bytes",
          "source \"RAM bank 0\" at 89: 16384 bytes", "source \"RAM bank 1\" at 352: 2 bytes",
          "source \"RAM bank 3\" at 363: 2 bytes"},
         {Bytes(16384, 0x41), Text("AB"), Text("AB")}},
        {"a page given twice, an unknown page", Format::Z80,
         Cat({Z80Header(54, 4), block(3, hello), block(3, Text("AGAIN")), block(19, Text("odd"))}),
         {info128, "86 snapshot-page: RAM bank 0: 5 bytes compressed",
          "94 warning: At offset 94: RAM bank 0 ends after 5 of 16384 bytes",
          "94 snapshot-page: RAM bank 0: 5 bytes compressed",
          "94 warning: At offset 94: page 3 was given before; this copy is left out",
          "102 snapshot-page: page 19: 3 bytes compressed",
          "108 warning: At offset 108: page 19 ends after 3 of 16384 bytes",
          "source \"RAM bank 0\" at 89: 5 bytes", "source \"page 19\" at 105: 3 bytes"},
         {hello, Text("odd")}},
        {"PROG and VARS that hold no program", Format::Z80, Z80v1(nonsense, true),
         {info1, "source \"memory 16384-65535\" at 30: 49152 bytes",
          "  7251 warning: At offset 7251: the system variables PROG (36864) and VARS (32768) hold no BASIC program"}},
    });
}

TEST(ZxSnapshot, Sna)
{
    const Bytes memory = Memory48(Program);
    std::vector<Bytes> banks;
    // Bank 5 is the one at 0x4000 and so carries the program. The others are filled with their own
    // digit.
    for (unsigned b = 0; b < 8; ++b)
        banks.push_back(b == 5 ? Slice(memory, 0) : Bytes(16384, static_cast<std::uint8_t>('0' + b)));
    // The .sna memory lies unpacked in the file, so the program is listed among the image's own
    // lines and not in a source. Its offsets count from the file's start: with the header of 27
    // bytes, 7371 becomes 7398.
    const auto listing = [](std::size_t base) {
        std::vector<std::string> out;
        for (const std::string& line : Listing) {
            const std::size_t space = line.find(' ');
            out.push_back(N(std::stoul(line.substr(0, space)) + base) + line.substr(space));
        }
        return out;
    };
    // Works on its own copy of lines, so the shared lists below can be combined in many cases
    // without being changed.
    const auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // The file holds banks 5 and 2, the paged bank, then the remaining ones in rising order.
    // Between the third and the fourth lie 4 more header bytes: 32795 + 16384 = 49179, and bank 1
    // starts at 49183.
    const std::vector<std::string> bankLines = {
        "27 snapshot-page: RAM bank 5: 16384 bytes", "16411 snapshot-page: RAM bank 2: 16384 bytes",
        "32795 snapshot-page: RAM bank 0: 16384 bytes", "49183 snapshot-page: RAM bank 1: 16384 bytes",
        "65567 snapshot-page: RAM bank 3: 16384 bytes", "81951 snapshot-page: RAM bank 4: 16384 bytes",
        "98335 snapshot-page: RAM bank 6: 16384 bytes", "114719 snapshot-page: RAM bank 7: 16384 bytes"};
    // With bank 5 paged in, it is written twice and six banks remain in place of five, so the file
    // is one bank longer. The last of them, bank 7 at 131103, is left out here and added by the
    // case that has the whole file.
    const std::vector<std::string> paged5 = {
        "27 snapshot-page: RAM bank 5: 16384 bytes", "16411 snapshot-page: RAM bank 2: 16384 bytes",
        "32795 snapshot-page: RAM bank 5: 16384 bytes", "49183 snapshot-page: RAM bank 0: 16384 bytes",
        "65567 snapshot-page: RAM bank 1: 16384 bytes", "81951 snapshot-page: RAM bank 3: 16384 bytes",
        "98335 snapshot-page: RAM bank 4: 16384 bytes", "114719 snapshot-page: RAM bank 6: 16384 bytes"};
    const std::string info128 = "0 snapshot-info: SNA snapshot: ZX Spectrum 128K, RAM bank ";
    // In the 48K case cut at 10000, 9973 bytes follow the header, enough to hold the whole
    // program. In the 128K case cut at 120000, bank 6 begins at 114719 and keeps 5281 bytes; its
    // full line is dropped with end() - 1 and replaced by the short one. Bank 7 starts past the
    // cut and gets no line.
    Check({
        {"48K: the program listed where it lies", Format::Sna, Sna48(memory),
         with({"0 snapshot-info: SNA snapshot: ZX Spectrum 48K"}, listing(27))},
        {"48K cut off: the program before the cut is listed", Format::Sna, Cut(Sna48(memory), 10000),
         with({"0 snapshot-info: SNA snapshot: ZX Spectrum 48K",
               "10000 warning: At offset 10000: the memory ends after 9973 of 49152 bytes"},
              listing(27))},
        {"48K with bytes after the memory", Format::Sna, Cat({Sna48(memory), {1, 2}}),
         with({"0 snapshot-info: SNA snapshot: ZX Spectrum 48K", "49179 warning: At offset 49179: 2 bytes follow the memory"},
              listing(27))},
        {"header cut off", Format::Sna, Bytes(26, 0), {"0 stopped: Stopped at offset 0: the header of 27 bytes is cut off"}},
        {"128K, bank 0 paged, TR-DOS", Format::Sna, Sna128(banks, 0, true),
         with(with({info128 + "0 paged in, TR-DOS ROM paged"}, bankLines), listing(27))},
        {"128K with bank 5 paged: six banks after the header", Format::Sna, Sna128(banks, 5),
         with(with(with({info128 + "5 paged in"}, paged5), {"131103 snapshot-page: RAM bank 7: 16384 bytes"}),
              listing(27))},
        {"128K with bank 5 paged, cut off", Format::Sna, Cut(Sna128(banks, 5), 120000),
         with(with({info128 + "5 paged in",
                    "49179 warning: At offset 49179: the file has 120000 bytes; with RAM bank 5 paged in it should "
                    "have 147487"},
                   std::vector<std::string>(paged5.begin(), paged5.end() - 1)),
              with({"114719 snapshot-page: RAM bank 6: 5281 bytes"}, listing(27)))},
    });
}

// The rows pin the encoder's limits. Four equal bytes stay as they are and five become a run, but
// two ED bytes are already packed, since a plain pair would read as a run code. A byte after a
// single ED is written out before a run may begin, so ED and six zeros become ED 00 and a run of
// 5. A run holds at most 255, so 256 nines leave one over.
TEST(ZxSnapshot, RleEncoderWritesWhatDecodersRead)
{
    // The test's encoder against the codes the format prescribes.
    const std::pair<Bytes, Bytes> rows[] = {
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{1, 1, 1, 1, 1}, {0xED, 0xED, 5, 1}},
        {{0xED, 0xED}, {0xED, 0xED, 2, 0xED}},
        {{0xED, 7}, {0xED, 7}},
        {{0xED, 0, 0, 0, 0, 0, 0}, {0xED, 0, 0xED, 0xED, 5, 0}},
        {Bytes(256, 9), {0xED, 0xED, 255, 9, 9}},
    };
    for (const auto& [data, rle] : rows)
        EXPECT_EQ(Z80Rle(data), rle);
}

TEST(ZxSnapshot, PagesRoundTripThroughRle)
{
    // Eight banks of a 128K, each a case the RLE must get right, through a
    // version 3 file and back.
    std::mt19937 random(80);
    // Pads to a full bank with the given value, so the end of a bank can itself be a long run.
    const auto fill = [](Bytes b, std::uint8_t with) {
        b.resize(16384, with);
        return b;
    };
    // The index is the bank number. The cases mix ED bytes alone, in pairs and in runs, runs just
    // below and at the packing limit, and runs of 255 and 256. Banks 5 and 6 are only sized here
    // and get their contents below.
    std::vector<Bytes> banks = {
        fill(Cat({{0xED}, Bytes(6, 0), {0xED}, Bytes(300, 0xED), {0xED, 0xED, 1}}), 0xED),
        fill(Cat({Bytes(5, 'a'), Bytes(4, 'b'), {0xED, 0xED, 0x20, 0xED}, Text("end")}), 0),
        fill({0xED}, 0xED),
        fill(Cat({Text("T"), Bytes(255, 'x'), Bytes(256, 'y')}), 'z'),
        Bytes(16384, 0),
        Bytes(16384),
        Bytes(16384),
        fill(Text("YOU SEEM TO BE     DEAD!"), ' '),
    };
    // Random bytes from few values, so that ED pairs and runs are common.
    for (auto& b : banks[5])
        b = std::array<std::uint8_t, 3>{0xED, 0x00, 0x41}[random() % 3];
    // All byte values are equally likely here, so runs are rare and most of the bank passes
    // through unpacked. The generator's fixed seed keeps the data the same on each run.
    for (auto& b : banks[6])
        b = static_cast<std::uint8_t>(random());
    Bytes file = Z80Header(54, 4);
    // Pages are written in bank order, which lets the checks below use b as the index of both the
    // source and the bank.
    for (unsigned b = 0; b < 8; ++b)
        file = Cat({file, Z80Page(b + 3, banks[b])});
    // No name is passed, so the file must be recognised from its chain of page blocks alone.
    ASSERT_EQ(zx::Recognise(file, file.size()), Format::Z80);
    const zx::Decoded decoded = zx::DecodeAll(Format::Z80, file);
    ASSERT_EQ(decoded.Sources.size(), 8u);
    for (unsigned b = 0; b < 8; ++b) {
        EXPECT_EQ(decoded.Sources[b].Name, "RAM bank " + N(b));
        EXPECT_TRUE(decoded.Sources[b].Bytes == banks[b]) << b;
    }
    // A warning or a stopped line has another kind, so this also shows that no page was found
    // short, long or broken.
    for (const zx::Line& line : decoded.Lines)
        EXPECT_EQ(line.Kind.substr(0, 9), "snapshot-") << line.Text;
}

TEST(ZxSnapshot, Recognise)
{
    const Bytes memory = Memory48(Program);
    const Bytes v1 = Z80v1(memory, true);
    const Bytes v1Raw = Z80v1(memory, false);
    const Bytes v3 = WellFormedNamed("z80");
    const Bytes sna = Sna48(memory);
    Bytes snaIm3 = sna;
    // Byte 25 of a .sna header is the interrupt mode, which goes up to 2, and byte 26 is the
    // border colour, which goes up to 7. Each copy breaks one of them by the smallest step.
    snaIm3[25] = 3;
    Bytes snaBorder = sna;
    snaBorder[26] = 8;
    Bytes v3BadPage = v3;
    // Byte 88 is the page number of the first block, after the 86 header bytes and the block's two
    // length bytes.
    v3BadPage[88] = 19;
    Bytes v1Im3 = v1;
    // The low two bits of byte 29 are the interrupt mode, so this makes it 3, which does not
    // exist.
    v1Im3[29] = 3;
    const Bytes text = Text("Hello, world. This is plain text and nothing else.\n");
    const Bytes tap = WellFormed()[0].Data;
    std::mt19937 random(5);
    Bytes noise(4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    // Sets the compressed flag and interrupt mode 0, so that the random bytes can pass as a
    // version 1 header. They are then accepted with a .z80 name and refused without it.
    noise[12] |= 0x20;
    noise[29] &= 0xFC;
    // Head is what the recogniser sees of the file and Size is the file's full length, which may
    // be far more. The uncompressed .z80 rows depend on that: only 4096 bytes are given, and one
    // byte less than 30 + 49152 in Size turns the answer to None. The .sna rows likewise need
    // exactly 49179, 131103 or 147487.
    const struct {
        std::string Row;
        Bytes Head;
        std::uint64_t Size;
        std::string Name;
        Format Type;
    } rows[] = {
        {"z80 v3", v3, v3.size(), "", Format::Z80},
        {"z80 v3 with any name", v3, v3.size(), "game.bin", Format::Z80},
        {"z80 v3 one byte short", Cut(v3, v3.size() - 1), v3.size() - 1, "x.z80", Format::None},
        {"z80 v3 with one byte more", v3, v3.size() + 1, "x.z80", Format::None},
        {"z80 v3 with page 19", v3BadPage, v3BadPage.size(), "x.z80", Format::None},
        {"z80 v3 header alone", Z80Header(54, 0), 86, "x.z80", Format::None},
        {"z80 v2 and SLT", Cat({Z80Header(23, 0), Z80Page(8, {1}), {0, 0, 0}, Text("SLT"), Bytes(8, 0)}), 74, "",
         Format::Z80},
        {"z80 v1 by its name", v1, v1.size(), "GAME.Z80", Format::Z80},
        {"z80 v1 without a name", v1, v1.size(), "", Format::None},
        {"z80 v1 by another name", v1, v1.size(), "game.tap", Format::None},
        {"z80 v1 with IM 3", v1Im3, v1Im3.size(), "game.z80", Format::None},
        {"z80 v1 whole in the head without its end marker", Cut(v1, v1.size() - 4), v1.size() - 4, "game.z80",
         Format::None},
        {"z80 v1 not compressed", Cut(v1Raw, 4096), v1Raw.size(), "game.z80", Format::Z80},
        {"z80 v1 not compressed, too short", Cut(v1Raw, 4096), v1Raw.size() - 1, "game.z80", Format::None},
        {"z80 v1 compressed, larger than the head", noise, 100000, "game.z80", Format::Z80},
        {"text named .z80", text, text.size(), "readme.z80", Format::None},
        {"sna 48K", Cut(sna, 4096), sna.size(), "", Format::Sna},
        {"sna 128K", Cut(sna, 4096), 131103, "", Format::Sna},
        {"sna 128K, bank 2 or 5 paged", Cut(sna, 4096), 147487, "", Format::Sna},
        {"sna one byte longer", Cut(sna, 4096), sna.size() + 1, "x.sna", Format::None},
        {"sna with IM 3", Cut(snaIm3, 4096), sna.size(), "x.sna", Format::None},
        {"sna with border 8", Cut(snaBorder, 4096), sna.size(), "x.sna", Format::None},
        {"random bytes the size of a sna", noise, 49179, "", Format::None},
        {"random bytes named .z80 and .sna", noise, 49179, "x.sna", Format::None},
        {"a tape the size of a sna", tap, 49179, "", Format::Tap},
        {"zeros the size of a z80", Bytes(4096, 0), 49182, "x.z80", Format::None},
    };
    // Not fatal, so one wrong row does not hide the others; the row's description is printed to
    // tell them apart.
    for (const auto& row : rows)
        EXPECT_EQ(zx::Recognise(row.Head, row.Size, row.Name), row.Type) << row.Row;
}

} // namespace
