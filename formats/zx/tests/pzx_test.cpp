// PZX tapes built from bytes, well-formed and damaged, against their lines.
#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace zxtest;

// One tape and all the lines it must give, in order. The number that begins an expected line is an
// offset into Data.
struct Case {
    std::string Name;
    Bytes Data;
    std::vector<std::string> Expected;
};

// A DATA block of `bits` bits over `data` (no pulse sequences).
Bytes Data(std::uint32_t bits, const Bytes& data) { return PzxBlock("DATA", Cat({Le32(bits), Le16(0), {0, 0}, data})); }

// A block is a four-letter tag, a four-byte size and its contents, so the first header string lies
// at 8 + 2 = 10, after the two version bytes. Several tapes start without a PZXT block: they are
// decoded as PZX directly and need no header.
std::vector<Case> Cases()
{
    // The header's size, 0x1D = 29, is two version bytes and 27 of strings, which puts the DATA
    // block at 8 + 29 = 37. Its bit count is 0x98 = 152, or 19 bytes, with the top bit of the
    // field holding the first pulse level and not part of the count. The last byte, 0x64, is the
    // XOR of the 18 before it.
    const Bytes sheet = Cat({Text("PZXT"), {0x1D, 0, 0, 0, 1, 0}, Text("My Game"), {0}, Text("Author"), {0},
                             Text("Me"), {0}, Text("Year"), {0}, Text("1985"), Text("DATA"),
                             {0x23, 0, 0, 0, 0x98, 0, 0, 0x80, 0xB1, 0x03, 2, 2, 0x57, 3, 0x57, 3, 0xAE, 6, 0xAE, 6},
                             {0, 3}, Text("HELLO     "), {5, 0, 0, 0x80, 0, 0x80, 0x64}});
    // Some expectations are easy to miss. A key without a value gives no line, and an author of
    // two lines gives two at one offset. Invalid UTF-8 gives one replacement character per byte.
    // Of 19 bits, 16 are the flag and the checksum, which leaves no data and 3 bits over, while
    // 100 bits over 2 bytes are refused. An empty browse block gives no line. A second header of
    // major version 2 is reported at 14 and stops decoding at 22, so the block after it is not
    // read.
    return {
        {"a header's strings, pulses, a program, a pause and a browse point", WellFormedNamed("pzx"),
         {"0 pzx-version: PZX 1.0", "10 archive-info: Title: Jet Set Willy",
          "24 archive-info: Publisher: Software Projects *", "52 archive-info: Authors: Matthew Smith *",
          "73 pzx-block: Pulse sequence: 3225 pulses", "89 tap-header: Program: \"JETSET\" LINE 10",
          "132 tap-data: Data: 62 bytes", "157 basic-line: 10 REM © 1984 Ultimate",
          "178 basic-line: 20 PRINT \"Written by M. Smith\"", "205 basic-line: 30 GO TO 10",
          "220 pzx-block: Pause: 1000 ms", "232 pzx-browse: Browse: Side B"}},
        {"the published example: an unterminated last string and a standard code header", sheet,
         {"0 pzx-version: PZX 1.0", "10 archive-info: Title: My Game", "18 archive-info: Authors: Me *",
          "28 archive-info: Year: 1985 *", "37 tap-header: Bytes: \"HELLO\" CODE 32768,5"}},
        {"every key, repeated, unknown, several lines; a key without a value", 
         Pzx({PzxHeader({"", "Language", "English", "Type", "Arcade", "Price", "£2.99", "Protection", "Speedlock 1",
                         "Origin", "Original", "Author", "Ann", "Author", "Bob\r\nCarol", "Music", "Dee", "Comment",
                         "Fine", "Year"})}),
         {"0 pzx-version: PZX 1.0", "11 archive-info: Language: English", "28 archive-info: Type: Arcade",
          "40 archive-info: Price: £2.99", "53 archive-info: Loader: Speedlock 1",
          "76 archive-info: Origin: Original", "92 archive-info: Authors: Ann *", "103 archive-info: Authors: Bob *",
          "103 archive-info: Authors: Carol *", "121 archive-info: Music: Dee", "131 archive-info: Comment: Fine"}},
        {"invalid UTF-8 shown as replacement characters", Pzx({PzxHeader({"Caf\xC3\xA9 \xFF\xC0\x80 \xE2\x82"})}),
         {"0 pzx-version: PZX 1.0", "10 archive-info: Title: Café \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD"}},
        {"stop blocks, an unknown block, bits after the last byte, an empty data block",
         Pzx({PzxBlock("STOP", Le16(0)), PzxBlock("STOP", Le16(1)), PzxBlock("xtra", {1, 2, 3}),
              Data(2 * 8 + 3, {0xFF, 0xFF, 0xE0}), Data(0, {})}),
         {"0 pzx-block: Stop the tape", "10 pzx-block: Stop the tape in 48K mode", "20 pzx-block: Block \"xtra\": 3 bytes",
          "31 tap-data: Headerless: 0 bytes, flag 0xFF", "31 pzx-block: and 3 bits after the last whole byte",
          "50 tap-data: Empty block"}},
        {"a data block whose bits pass its size, a short pause",
         Pzx({Data(100, {1, 2}), PzxBlock("PAUS", {1, 2}), PzxBlock("BRWS", Text("ok"))}),
         {"0 warning: At offset 0: the data block's bits go past its size",
          "18 warning: At offset 18: the pause block is too short", "28 pzx-browse: Browse: ok"}},
        {"a block past the end of the file", Pzx({PzxBlock("BRWS", Text("ok")), Text("BRWS"), Le32(50), Text("short")}),
         {"0 pzx-browse: Browse: ok",
          "10 stopped: Stopped at offset 10: block \"BRWS\" of 50 bytes goes past the end of the file (5 left)"}},
        {"a block's size cut off", Pzx({PzxBlock("BRWS", {}), Text("PAUS"), {1}}),
         {"8 stopped: Stopped at offset 8: the file ends inside a block's tag and size"}},
        {"a later major version, again after a first header",
         Pzx({PzxHeader({"One"}), PzxBlock("PZXT", {2, 0}), PzxBlock("BRWS", Text("never"))}),
         {"0 pzx-version: PZX 1.0", "10 archive-info: Title: One", "14 pzx-version: PZX 2.0",
          "22 stopped: Stopped at offset 22: PZX version 2 is not known"}},
    };
}

TEST(ZxPzx, Tapes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // The format is given and not recognised, so tapes too damaged or too bare to be
        // recognised still reach the decoder.
        EXPECT_EQ(Show(zx::Decode(zx::Format::Pzx, c.Data)), c.Expected);
    }
}

TEST(ZxPzx, RecognisedBySignatureAndHeader)
{
    const Bytes tape = WellFormedNamed("pzx");
    EXPECT_EQ(zx::Recognise(tape, tape.size()), zx::Format::Pzx);
    // Five bytes with the right tag but no complete header must not pass for a tape.
    EXPECT_EQ(zx::Recognise(Text("PZXT\x02"), 5), zx::Format::None);
}

} // namespace
