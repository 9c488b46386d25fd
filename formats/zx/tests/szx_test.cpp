// SZX snapshots and RZX recordings built from bytes, well-formed and
// damaged, against their lines and derived sources; and the inflater they
// share, against data zlib compressed here.
#include "fixtures.h"

#include "formats/zx/decoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

namespace {

using namespace zxtest;
using zx::Format;

// A derived source as "offset name: N bytes", its lines after it indented.
std::vector<std::string> ShowSources(const std::vector<zx::DerivedSource>& sources)
{
    // Offsets on the unindented lines count from the start of the decoded file, while those on the
    // indented ones count from the start of the derived bytes. In "127 RAM bank 5: 16384 bytes"
    // followed by "  7371 basic-line: ...", 127 is a place in the snapshot and 7371 a place in the
    // inflated page.
    std::vector<std::string> out;
    for (const zx::DerivedSource& s : sources) {
        out.push_back(std::to_string(s.Offset) + " " + s.Name + ": " + std::to_string(s.Bytes.size()) + " bytes");
        for (const std::string& line : Show(s.Lines))
            out.push_back("  " + line);
    }
    return out;
}

// A plain byte search, so text inside compressed data is not found. The tests use that to show
// that a string can only have come out of an inflated source.
bool Holds(const std::vector<std::uint8_t>& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A zero-filled page of the given size with the text copied in at one place. The copy is
// unchecked, so at plus the text's length must not go past size. Sizes other than 16384 serve to
// make pages that are too short or too long.
Bytes Page(std::string_view text, std::size_t at = 0, std::size_t size = 16384)
{
    Bytes page(size, 0);
    std::copy(text.begin(), text.end(), page.begin() + at);
    return page;
}

// The fields before the data take 3 bytes, two for the flags and one for the bank. With the
// chunk's own 8 bytes of name and length, the page data starts 11 bytes after the chunk: a chunk
// at 8 gives a source at 19. The default flags of 1 mark the data as compressed, and 0 marks it as
// stored. The data is put in as given, so the caller has to run it through Zlib to match.
Bytes RamChunk(unsigned bank, const Bytes& data, unsigned flags = 1)
{
    return SzxChunk("RAMP", Cat({Le16(flags), {static_cast<std::uint8_t>(bank)}, data}));
}

// The size is what the block states, kept apart from the data so that a case can make the two
// disagree. Data starts 17 bytes after the block: 5 for the block's id and length, then 4 each for
// flags, extension and size. A block at 10 therefore gives a source at 27.
Bytes RzxSnapshot(std::uint32_t flags, std::string_view ext, std::uint32_t size, const Bytes& data)
{
    std::string padded(ext);
    // The extension field is always 4 bytes, so a three-letter one is filled up with a zero.
    // Without this the size and the data after it would move.
    padded.resize(4, '\0');
    return RzxBlock(0x30, Cat({Le32(flags), Text(padded), Le32(size), data}));
}

// BASIC keywords are stored as one-byte tokens, not as letters. These are REM and PRINT, which the
// listing must turn back into words.
const Bytes Rem = {0xEA};
const Bytes Print = {0xF5};

// Cases are filled in by position, so the order of the fields matters to the whole table below.
struct Case {
    // Goes into the trace, so that a failure names the case it came from.
    std::string Name;
    Format Type;
    Bytes Data;
    // The expected lines in the form Show gives them, as "offset kind: text", in the order they
    // are decoded.
    std::vector<std::string> Lines;
    // The expected sources in the form ShowSources gives them. Left empty where the input yields
    // no derived bytes.
    std::vector<std::string> Sources;
};

// Expected offsets are written out as numbers where the sizes are fixed, and worked out from the
// data where they depend on how well zlib packs it. A change to a fixture or to an earlier chunk
// of a case therefore moves the offsets after it.
std::vector<Case> Cases()
{
    const std::vector<Fixture> good = WellFormed();
    // The position in the list picks the fixture, so adding or reordering fixtures before these
    // two breaks this table and the recording test below. Both references point into good, which
    // has to outlive them.
    const Bytes& szx = good[6].Data;
    const Bytes& rzx = good[7].Data;
    // The program starts at address 0x5CCB. Bank 5 is seen at 0x4000, so its first line lies at
    // 0x5CCB - 0x4000 = 7371 in the page, the offset the cases expect.
    const Bytes bank5 = Bank5(BasicLine(10, Cat({Print, Text("\"hi\"")})));
    // A complete chunk, header included. The cases take 11 from its size to get the number of
    // compressed bytes.
    const Bytes page5 = RamChunk(5, Zlib(bank5));
    // A whole valid page, shortened by 6 bytes where it is used. That takes the 4-byte checksum
    // and the last 2 bytes of the compressed data, so inflating gives part of the page and then
    // fails.
    const Bytes cut = Zlib(Page("cut"));

    // Damage to one page does not stop the decoding. A page that yields nothing gets a warning and
    // no source, one that breaks off keeps the bytes it gave, and one that is too long is held to
    // 16384. What does stop it is a length that cannot be followed, either past the end or shorter
    // than the block's own header. In the PROG and VARS case, 0x1C4B zeros put VARS at 0x5C4B and
    // PROG 8 bytes on at 0x5C53. PROG is then 24576 and lies above VARS at 20480, so no program
    // can lie between them, and the warning points at 7251, where PROG is stored.
    return {
        {"SZX: creator and its text, chunks, RAM pages; the program listed on bank 5", Format::Szx, szx,
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 48K", "8 creator: Creator: Fuse 1.2 *",
          "52 creator: libspectrum: 1.4.4", "71 snapshot-chunk: Z80R: Z80 registers, 37 bytes",
          "116 snapshot-chunk: RAMP: RAM bank 5, 130 bytes compressed",
          "257 snapshot-chunk: RAMP: RAM bank 2, 16384 bytes",
          "16652 snapshot-chunk: RAMP: RAM bank 0, 68 bytes compressed"},
         {"127 RAM bank 5: 16384 bytes", "  7371 basic-line: 10 REM © 1984 Ultimate",
          "  7392 basic-line: 20 PRINT \"Written by M. Smith\"", "  7419 basic-line: 30 GO TO 10",
          "268 RAM bank 2: 16384 bytes", "16663 RAM bank 0: 16384 bytes"}},
        {"SZX: unknown chunks and chunks of length 0 are skipped by their size", Format::Szx,
         Szx(2, {SzxChunk("ABCD", {1, 2, 3}), SzxChunk("SPCR", {}), SzxChunk("RAMP", {}), SzxChunk("CRTR", Text("x")),
                 page5, {1, 2, 3, 4, 5}}),
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 128K", "8 snapshot-chunk: ABCD: unknown, 3 bytes",
          "19 snapshot-chunk: SPCR: Spectrum registers, 0 bytes", "27 snapshot-chunk: RAMP: 0 bytes",
          "27 warning: At offset 27: the page chunk is too short for its flags and page number",
          "35 snapshot-chunk: CRTR: creator, 1 byte",
          "35 warning: At offset 35: the creator chunk is too short for its name and version",
          "44 snapshot-chunk: RAMP: RAM bank 5, " + std::to_string(page5.size() - 11) + " bytes compressed"},
         {"55 RAM bank 5: 16384 bytes", "  7371 basic-line: 10 PRINT \"hi\""}},
        {"SZX: a chunk past the end stops; the pages before are still given", Format::Szx,
         Szx(1, {page5, SzxChunk("Z80R", Bytes(37, 0)), Cat({Text("RAMP"), Le32(20000), {1, 0, 2}})}),
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 48K",
          "8 snapshot-chunk: RAMP: RAM bank 5, " + std::to_string(page5.size() - 11) + " bytes compressed",
          std::to_string(8 + page5.size()) + " snapshot-chunk: Z80R: Z80 registers, 37 bytes",
          std::to_string(53 + page5.size())
              + " stopped: Stopped at offset " + std::to_string(53 + page5.size())
              + ": chunk RAMP of 20000 bytes goes past the end of the file (3 left)"},
         {"19 RAM bank 5: 16384 bytes", "  7371 basic-line: 10 PRINT \"hi\""}},
        {"SZX: damaged pages: bad zlib data, too short, too long, cut off, stored short", Format::Szx,
         Szx(1, {RamChunk(5, {0x78, 0xDA, 0xFF, 0xFF, 0xFF}), RamChunk(2, Zlib(Page("short", 0, 100))),
                 RamChunk(0, Zlib(Page("long", 0, 20000))),
                 RamChunk(1, Bytes(cut.begin(), cut.end() - 6)),
                 RamChunk(3, Page("stored", 0, 10), 0)}),
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 48K", "8 snapshot-chunk: RAMP: RAM bank 5, 5 bytes compressed",
          "19 warning: At offset 19: the compressed data of \"RAM bank 5\" is damaged after 0 bytes",
          "24 snapshot-chunk: RAMP: RAM bank 2, 16 bytes compressed",
          "35 warning: At offset 35: \"RAM bank 2\" inflates to 100 bytes, not 16384",
          "51 snapshot-chunk: RAMP: RAM bank 0, 47 bytes compressed",
          "62 warning: At offset 62: \"RAM bank 0\" inflates to more than 16384 bytes",
          "109 snapshot-chunk: RAMP: RAM bank 1, 36 bytes compressed",
          "120 warning: At offset 120: the compressed data of \"RAM bank 1\" is damaged after 16000 bytes",
          "156 snapshot-chunk: RAMP: RAM bank 3, 10 bytes",
          "167 warning: At offset 167: \"RAM bank 3\" holds 10 bytes, not 16384"},
         {"35 RAM bank 2: 100 bytes", "62 RAM bank 0: 16384 bytes", "120 RAM bank 1: 16000 bytes",
          "167 RAM bank 3: 10 bytes"}},
        {"SZX: PROG and VARS that hold no program", Format::Szx,
         Szx(0, {RamChunk(5, Zlib(Cat({Bytes(0x1C4B, 0), Le16(0x5000), Bytes(6, 0), Le16(0x6000)})))}),
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 16K", "8 snapshot-chunk: RAMP: RAM bank 5, 36 bytes compressed",
          "19 warning: At offset 19: \"RAM bank 5\" inflates to 7253 bytes, not 16384"},
         {"19 RAM bank 5: 7253 bytes",
          "  7251 warning: At offset 7251: the system variables PROG (24576) and VARS (20480) hold no BASIC program"}},
        {"SZX: embedded and linked tapes, disks, a custom ROM, a Microdrive", Format::Szx,
         Szx(2, {SzxChunk("TAPE", Cat({Le16(0), Le16(3), Le32(10), Le32(Zlib(Text("ZXTape!\x1A\x01\x14")).size()),
                                      Text("tzx"), Bytes(13, 0), Zlib(Text("ZXTape!\x1A\x01\x14"))})),
                 SzxChunk("TAPE", Cat({Le16(0), Le16(0), Le32(0), Le32(8), Text("tap"), Bytes(13, 0),
                                      Text("game.tap")})),
                 SzxChunk("DSK", Cat({Le16(0), {1}, Le32(9), Text("Demo.dsk")})),
                 SzxChunk("BDSK", Cat({Le32(0), {0, 5, 0}, Text("KRLOVE.TRD"), {0}})),
                 SzxChunk("BDSK", Cat({Le32(3), {1, 0, 1}, Zlib(Text("SINCLAIR\x00"))})),
                 SzxChunk("ROM", Cat({Le16(1), Le32(8), Zlib(Text("(C) 1982"))})),
                 SzxChunk("MDRV", Cat({Le16(0), {0, 0}, Le16(0), Le16(0), Le32(5), Text("a.mdr")}))}),
         {"0 snapshot-info: SZX 1.4: ZX Spectrum 128K", "8 snapshot-chunk: TAPE: tape, 46 bytes",
          "62 snapshot-chunk: TAPE: tape, 36 bytes", "62 file-name: Tape: game.tap",
          "106 snapshot-chunk: DSK: +3 disk, 15 bytes", "106 file-name: +3 disk in drive B: Demo.dsk",
          "129 snapshot-chunk: BDSK: Beta disk, 18 bytes", "129 file-name: Beta disk in drive A: KRLOVE.TRD",
          "155 snapshot-chunk: BDSK: Beta disk, 23 bytes",
          "186 snapshot-chunk: ROM: custom ROM, 22 bytes",
          "216 snapshot-chunk: MDRV: Microdrive, 17 bytes", "216 file-name: Microdrive 1: a.mdr"},
         {"44 tape.tzx: 10 bytes", "170 Beta disk B.scl: 8 bytes", "200 custom ROM: 8 bytes"}},
        {"SZX: the header cut short", Format::Szx, Text("ZXST\x01"),
         {"5 stopped: Stopped at offset 5: the file ends inside the SZX header"}, {}},

        {"RZX: creator, a compressed SZX snapshot, an input recording of two frames", Format::Rzx, rzx,
         {"0 rzx-version: RZX 0.13", "10 creator: Creator: TestEmu 1.0 *",
          "39 rzx-block: Snapshot 1: szx, " + std::to_string(szx.size()) + " bytes, compressed",
          std::to_string(rzx.size() - 27) + " rzx-block: Input recording: 2 frames"},
         {"56 snapshot 1.szx: " + std::to_string(szx.size()) + " bytes"}},
        {"RZX: snapshots as they are, by the extension they state, and an external one", Format::Rzx,
         Rzx({RzxSnapshot(0, "Z80", 4, {1, 2, 3, 4}), RzxSnapshot(0, "sna", 5, {1, 2, 3}),
              RzxSnapshot(1, "z80", 0, Cat({Le32(0), Text("C:\\games\\manic.z80"), {0}})),
              RzxBlock(0x10, Cat({Text("Emu"), Bytes(17, 0), Le16(2), Le16(5), Text("built by hand")}))}),
         {"0 rzx-version: RZX 0.13", "10 rzx-block: Snapshot 1: z80, 4 bytes",
          "31 rzx-block: Snapshot 2: sna, 5 bytes",
          "31 warning: At offset 31: the snapshot holds 3 bytes, not 5", "51 rzx-block: Snapshot 3: external",
          "51 file-name: Snapshot file: C:\\games\\manic.z80", "91 creator: Creator: Emu 2.5 *",
          "120 creator: built by hand"},
         {"27 snapshot 1.z80: 4 bytes", "48 snapshot 2.sna: 3 bytes"}},
        {"RZX: damaged blocks: a size that disagrees, bad zlib data, too many frames, an unknown block",
         Format::Rzx,
         Rzx({RzxSnapshot(2, "szx", 50, Zlib(Text("ZXST\x01\x04\x01\x00"))), RzxSnapshot(2, "szx", 8, {0x78, 0x9C, 1}),
              RzxBlock(0x80, Cat({Le32(1000000), {0}, Le32(0), Le32(0), Le16(1), Le16(3), {1, 2, 3}})),
              RzxBlock(0x80, Cat({Le32(1000000), {0}, Le32(0), Le32(2), Bytes(5, 0)})), RzxBlock(0x99, {7}),
              RzxBlock(0x20, Cat({Le32(1), Le32(2)}))}),
         {"0 rzx-version: RZX 0.13", "10 rzx-block: Snapshot 1: szx, 50 bytes, compressed",
          "10 warning: At offset 10: the snapshot inflates to 7 bytes, not 50",
          "42 rzx-block: Snapshot 2: szx, 8 bytes, compressed",
          "42 warning: At offset 42: the compressed snapshot is damaged after 0 bytes",
          "62 rzx-block: Input recording: 1000000 frames",
          "62 warning: At offset 62: the block holds 1 frame of the 1000000 it states",
          "87 rzx-block: Input recording: 1000000 frames, compressed", "110 rzx-block: Block 0x99: 6 bytes",
          "116 rzx-block: Security information"},
         {"27 snapshot 1.szx: 7 bytes"}},
        {"RZX: a block shorter than its header stops", Format::Rzx,
         Rzx({RzxBlock(0x20, Cat({Le32(1), Le32(2)})), {0x30, 4, 0, 0, 0, 0xAA}}),
         {"0 rzx-version: RZX 0.13", "10 rzx-block: Security information",
          "23 stopped: Stopped at offset 23: block 0x30 has a length of 4, less than its own header"},
         {}},
        {"RZX: a block past the end, a fixed part cut short", Format::Rzx,
         Rzx({RzxBlock(0x10, Text("short")), RzxBlock(0x30, Bytes(11, 0)), {0x80, 0xFF, 0, 0, 0, 1}}),
         {"0 rzx-version: RZX 0.13",
          "10 warning: At offset 10: the creator block is too short for its name and version",
          "20 warning: At offset 20: the snapshot block is too short for its fields",
          "36 stopped: Stopped at offset 36: block 0x80 of 255 bytes goes past the end of the file (6 left)"},
         {}},
    };
}

// Runs each case through recognition and then full decoding, comparing both results as text so
// that a mismatch shows readable lines.
TEST(ZxSnapshot, LinesAndDerivedSources)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Damaged input must still be recognised by its start, even the SZX file of 5 bytes that
        // ends inside its header. A wrong format would make the comparisons below meaningless, so
        // this ends the test at once.
        ASSERT_EQ(zx::Recognise(c.Data, c.Data.size()), c.Type);
        const zx::Decoded decoded = zx::DecodeAll(c.Type, c.Data);
        EXPECT_EQ(Show(decoded.Lines), c.Lines);
        EXPECT_EQ(ShowSources(decoded.Sources), c.Sources);
    }
}

// The table above checks only the sizes of the pages; this checks their contents, for a compressed
// and a stored page.
TEST(ZxSnapshot, PagesHoldTheInflatedBytes)
{
    const Bytes szx = WellFormedNamed("szx");
    const zx::Decoded decoded = zx::DecodeAll(Format::Szx, szx);
    // Sources come in the order of the chunks, here banks 5, 2 and 0. The indexes 1 and 2 below
    // rely on all three being there.
    ASSERT_EQ(decoded.Sources.size(), 3u);
    // The credit lies only in the compressed page, never in the file.
    EXPECT_FALSE(Holds(szx, "Nick of GDC"));
    // The expected bank 0: zeros but for the credit at 100. Comparing the whole page also catches
    // bytes that are shifted or left over.
    Bytes credit(16384, 0);
    const Bytes note = Text("1.0 by Nick of GDC");
    std::copy(note.begin(), note.end(), credit.begin() + 100);
    EXPECT_EQ(decoded.Sources[2].Bytes, credit);
    EXPECT_EQ(decoded.Sources[1].Bytes, Bytes(16384, 0));
    // The offset is that of the stored data: stored pages are the file's bytes.
    EXPECT_TRUE(std::equal(decoded.Sources[1].Bytes.begin(), decoded.Sources[1].Bytes.end(),
                           szx.begin() + static_cast<std::ptrdiff_t>(decoded.Sources[1].Offset)));
}

TEST(ZxSnapshot, ProgramAcrossBanksIsListedOnThePagesThatHoldIt)
{
    // 400 lines of 31 bytes from 0x5CCB run on from bank 5 into bank 2;
    // line 291 starts in bank 5 and ends in bank 2.
    Bytes program;
    // A line is 2 bytes of number, 2 of length, the REM token, 25 letters and an end mark, 31 in
    // all. The letter changes with the number, so text taken from a neighbouring line would show.
    for (unsigned n = 1; n <= 400; ++n)
        program = Cat({program, BasicLine(n, Cat({Rem, Text(std::string(25, 'a' + n % 26))}))});
    Bytes high(16384, 0);
    // The program's bytes that do not fit in bank 5: 7371 + 400 * 31 - 16384 = 3387. Bank 2
    // follows bank 5 in the address space, so they go to its very start.
    const std::size_t spill = 0x5CCB - 0x4000 + program.size() - 16384;
    std::copy(program.end() - static_cast<std::ptrdiff_t>(spill), program.end(), high.begin());
    // The chunks are in address order here: bank 5 at 0x4000, bank 2 at 0x8000 and bank 0 at
    // 0xC000. The indexes into the sources below follow this order.
    const Bytes szx = Szx(1, {RamChunk(5, Zlib(Bank5(program))), RamChunk(2, Zlib(high)),
                              RamChunk(0, Zlib(Bytes(16384, 0)))});
    const zx::Decoded decoded = zx::DecodeAll(Format::Szx, szx);
    ASSERT_EQ(decoded.Sources.size(), 3u);
    const auto& bank5 = decoded.Sources[0].Lines;
    const auto& bank2 = decoded.Sources[1].Lines;
    EXPECT_EQ(decoded.Sources[0].Name, "RAM bank 5");
    EXPECT_EQ(decoded.Sources[1].Name, "RAM bank 2");
    // The two pages together must list 400 lines, so the line across the border is neither lost
    // nor given twice.
    ASSERT_EQ(bank5.size() + bank2.size(), 400u);
    ASSERT_FALSE(bank2.empty());
    EXPECT_TRUE(decoded.Sources[2].Lines.empty());
    // Each line's offset is where its number lies in its own page.
    for (const auto* page : {&decoded.Sources[0], &decoded.Sources[1]})
        for (const zx::Line& line : page->Lines) {
            ASSERT_LT(line.Offset + 1, page->Bytes.size());
            // BASIC line numbers are stored high byte first, unlike the little-endian fields of
            // the snapshot around them.
            const unsigned number = (page->Bytes[line.Offset] << 8) | page->Bytes[line.Offset + 1];
            EXPECT_EQ(line.Text.substr(0, line.Text.find(' ')), std::to_string(number));
        }
    // The text has to be complete although 8 of the line's 31 bytes lie in the next bank: the page
    // that holds the start lists the line, with bytes read from both.
    EXPECT_EQ(bank5.back().Text, "291 REM " + std::string(25, 'a' + 291 % 26));
    EXPECT_EQ(bank5.back().Offset, 0x5CCB - 0x4000 + 290 * 31);
    EXPECT_EQ(bank2.front().Text.substr(0, 4), "292 ");
    EXPECT_EQ(bank2.front().Offset, 0x5CCB - 0x4000 + 291 * 31 - 16384);
    EXPECT_EQ(bank2.back().Text, "400 REM " + std::string(25, 'a' + 400 % 26));
}

TEST(ZxSnapshot, RecordingHandsOutItsSnapshotForDecodingAgain)
{
    const std::vector<Fixture> good = WellFormed();
    const Bytes& szx = good[6].Data;
    const Bytes& rzx = good[7].Data;
    // The creator's name is in the snapshot, which is compressed inside the recording, so it can
    // be reached only through the derived source.
    EXPECT_FALSE(Holds(rzx, "Fuse"));
    const zx::Decoded decoded = zx::DecodeAll(Format::Rzx, rzx);
    ASSERT_EQ(decoded.Sources.size(), 1u);
    const zx::DerivedSource& snapshot = decoded.Sources[0];
    EXPECT_EQ(snapshot.Bytes, szx);
    // The recording hands the snapshot out as bytes and does not list it. Its lines come from
    // recognising and decoding those bytes as a file of their own, as done next.
    EXPECT_TRUE(snapshot.Lines.empty());
    ASSERT_EQ(zx::Recognise(snapshot.Bytes, snapshot.Bytes.size()), Format::Szx);
    const zx::Decoded inner = zx::DecodeAll(Format::Szx, snapshot.Bytes);
    // Decoding the handed-out bytes must give the same lines as decoding the original snapshot,
    // with offsets counted from the snapshot's start and not from the recording's.
    EXPECT_EQ(Show(inner.Lines), Show(zx::Decode(Format::Szx, szx)));
    ASSERT_EQ(inner.Sources.size(), 3u);
    // This text lies two layers down, in a compressed page of a compressed snapshot, so finding it
    // shows that both were inflated.
    EXPECT_TRUE(Holds(inner.Sources[2].Bytes, "1.0 by Nick of GDC"));
}

TEST(ZxSnapshot, PagesStayWithinTheRoomForDerivedBytes)
{
    // 4200 pages of 16 KiB inflate to more than the 64 MiB derived sources
    // may hold; the rest is left out with one line, and what is handed out
    // stays under the cap.
    const Bytes one = RamChunk(0, Zlib(Bytes(16384, 'x')));
    // The snapshot starts as a bare header. Chunks simply follow one another, so appending copies
    // of one is enough to make it large.
    Bytes szx = Szx(2, {});
    for (int i = 0; i < 4200; ++i)
        szx.insert(szx.end(), one.begin(), one.end());
    const zx::Decoded decoded = zx::DecodeAll(Format::Szx, szx);
    std::uint64_t total = 0;
    for (const zx::DerivedSource& s : decoded.Sources)
        total += s.Bytes.size();
    // 64 MiB holds 4096 pages of 16384 bytes, so of the 4200 pages the last 104 are left out. The
    // full pages fill the room exactly, which is why the total below may equal the cap.
    EXPECT_EQ(decoded.Sources.size(), zx::MaxDerivedSize / 16384);
    EXPECT_LE(total, zx::MaxDerivedSize);
    const auto stopped = std::count_if(decoded.Lines.begin(), decoded.Lines.end(),
                                       [](const zx::Line& l) { return l.Kind == "stopped"; });
    // One line for the whole remainder, not one for each of the pages left out.
    EXPECT_EQ(stopped, 1);
}

TEST(ZxSnapshot, KindsOfOwnWordingAndCredits)
{
    // These kinds carry text the decoder words itself, while the two below carry text taken from
    // the file.
    for (const std::string_view own : {"snapshot-info", "snapshot-chunk", "rzx-version", "rzx-block"})
        EXPECT_TRUE(zx::IsOwnWording(own)) << own;
    for (const std::string_view image : {"creator", "file-name"})
        EXPECT_FALSE(zx::IsOwnWording(image)) << image;
}

// The inflater, against streams zlib's compress() makes here.
TEST(ZxInflate, RoundTripsAndLimits)
{
    using zx::detail::Inflate;
    using End = zx::detail::Inflated::End;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(5);
    Bytes data;
    // Every third byte is random and the others follow a repeating run of letters, so the data
    // neither packs away to almost nothing nor stays wholly unpackable.
    for (int i = 0; i < 200000; ++i)
        data.push_back(i % 3 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>('a' + i % 7));
    // compress() takes the room in the buffer through size and writes back the length it used. The
    // buffer is then cut to that length, since the tests below count from the stream's real end to
    // reach its checksum.
    uLongf size = compressBound(data.size());
    Bytes packed(size);
    ASSERT_EQ(compress(packed.data(), &size, data.data(), data.size()), Z_OK);
    packed.resize(size);

    // A limit equal to the data's length is enough: Over means that there is more to come, not
    // that the limit was reached. A larger limit must not change the output either.
    const auto whole = Inflate(packed, data.size());
    EXPECT_EQ(whole.Status, End::Done);
    EXPECT_EQ(whole.Out, data);
    EXPECT_EQ(Inflate(packed, data.size() * 4).Out, data);

    // With one byte too few allowed, the output is still handed out up to the limit. This is what
    // lets an overlong RAM page keep its first 16384 bytes.
    const auto over = Inflate(packed, data.size() - 1);
    EXPECT_EQ(over.Status, End::Over);
    EXPECT_EQ(over.Out, Bytes(data.begin(), data.end() - 1));

    // Cut inside the data, and inside the checksum after it.
    for (const std::size_t cut : {packed.size() / 2, packed.size() - 2}) {
        const auto cutShort = Inflate(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)),
                                      data.size());
        EXPECT_EQ(cutShort.Status, End::Damaged) << cut;
        EXPECT_LE(cutShort.Out.size(), data.size());
        EXPECT_TRUE(std::equal(cutShort.Out.begin(), cutShort.Out.end(), data.begin())) << cut;
    }
    Bytes spoiled = packed;
    spoiled[spoiled.size() - 1] ^= 0xFF; // the checksum
    // The data itself inflates in full here, so this passes only if the checksum is compared and
    // not just skipped.
    EXPECT_EQ(Inflate(spoiled, data.size()).Status, End::Damaged);
    // The first byte of a zlib stream names its method in the low four bits, 8 for deflate. The
    // letter n is 0x6E and gives 14, so the header is already refused.
    EXPECT_EQ(Inflate(Text("not zlib at all"), 100).Status, End::Damaged);
    EXPECT_EQ(Inflate({}, 100).Status, End::Damaged);

    // An empty stream fits a limit of 0; bytes after a stream's end are not its.
    uLongf emptySize = compressBound(0);
    Bytes empty(emptySize);
    // A null source goes with a length of 0. The result is still a real stream with header, end
    // mark and checksum, unlike the input of no bytes above, which is damaged.
    ASSERT_EQ(compress(empty.data(), &emptySize, nullptr, 0), Z_OK);
    empty.resize(emptySize);
    EXPECT_EQ(Inflate(empty, 0).Status, End::Done);
    // The junk must neither reach the output nor turn the status into Damaged, as the stream says
    // itself where it ends.
    const auto trailing = Inflate(Cat({packed, Text("junk")}), data.size());
    EXPECT_EQ(trailing.Status, End::Done);
    EXPECT_EQ(trailing.Out, data);
}

} // namespace
