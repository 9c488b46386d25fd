// Hobeta files and Microdrive cartridges built from bytes, well-formed and
// damaged, against their structure lines and the files put together from
// them.
#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace zxtest;
using zx::Format;

// What a case expects of one file put together from an image. Offset is where the file's first
// data byte lies in the image, past the sector header and record descriptor: 30 for a file in
// sector 0. Lines is the listing of the file itself, with offsets counted from the file's own
// start, and stays empty where no listing is expected.
struct Source {
    std::string Name;
    std::uint64_t Offset;
    Bytes Data;
    std::vector<std::string> Lines;
};

// One image with everything that decoding it must report. Lines holds strings of the form "offset
// kind: text" and is compared in order, so a row fixes the order of reports as well as their
// wording.
struct Case {
    std::string Name;
    Format Type;
    Bytes Image;
    std::vector<std::string> Lines;
    std::vector<Source> Sources;
};

// The lines take 21, 27 and 14 bytes, 62 in all, each being its body plus five bytes. Behind a
// 17-byte Hobeta header they start at 17, 38 and 65, the offsets that the listing case expects.
// Changing any text here moves those numbers. 0x0E opens the hidden numeric form of the 10 that
// follows GO TO.
const Bytes Program = Cat({BasicLine(10, Cat({{0xEA}, Text("\x7F 1984 Ultimate")})),
                           BasicLine(20, Cat({{0xF5}, Text("\"Written by M. Smith\"")})),
                           BasicLine(30, Cat({{0xEC}, Text("10"), {0x0E, 0, 0, 10, 0, 0}}))});

// A code file "HELLO" at 0x8000, its header's checksum 0xA006.
const Bytes HelloHobeta = Cat({{0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x20, 0x20, 0x43, 0x00, 0x80, 0x05, 0x00, 0x00,
                                0x01, 0x06, 0xA0},
                               Text("HELLO"), Bytes(251, 0)});

// One sector holding the code file TEST ("HELLO" at 0x8000), 9 blank
// sectors, write-protect byte 0.
const Bytes TestCartridge = Cat({{0x01, 0xFE, 0x00, 0x00, 0x43, 0x41, 0x52, 0x54, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xEB},
                                 {0x06, 0x00, 0x0E, 0x00, 0x54, 0x45, 0x53, 0x54, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x16},
                                 {0x03, 0x05, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF},
                                 Text("HELLO"),
                                 Bytes(498, 0),
                                 {0xFD},
                                 Bytes(9 * 543 + 1, 0)});

// The first `size` bytes of b. The size must not exceed b.size(), since nothing here stops the end
// iterator from running past the buffer.
Bytes Cut(const Bytes& b, std::size_t size) { return Bytes(b.begin(), b.begin() + size); }

// The IF1's checksum of bytes [from, to) of a cartridge, written at `to`.
void Resum(Bytes& b, std::size_t from, std::size_t to)
{
    // The descriptor of TestCartridge's first record shows the sum: its 14 bytes add up to 532,
    // and 532 % 255 is 22, the 0x16 stored after them.
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += b[i];
    // The byte at `to` is overwritten and is not part of the sum, so it must already exist in b.
    // The stored value lies between 0 and 254.
    b[to] = static_cast<std::uint8_t>(sum % 255);
}

// Builds the table that the Images test walks. Cartridge offsets follow from a sector of 543
// bytes: a 15-byte header, a 15-byte record descriptor, 512 data bytes and their checksum. Sector
// n's descriptor is therefore at n * 543 + 15 and its data at n * 543 + 30.
std::vector<Case> Cases()
{
    // Hobeta offsets follow from the 17-byte header, whose checksum is at 15. Cutting the image to
    // 20 bytes leaves 3 of the 5 data bytes, hence "2 bytes before its length". The whole image is
    // 17 + 256 = 273 bytes, so anything appended is reported at 273. Nine blank sectors count
    // towards a cartridge's total but not as free ones.
    std::vector<Case> cases = {
        {"Hobeta: a code file", Format::Hobeta, HelloHobeta,
         {"0 catalogue-entry: HELLO.C: start 32768, length 5, 1 sector"}, {}},
        {"Hobeta: a B file's listing and autostart", Format::Hobeta,
         Hobeta("boot", 'B', Program.size(), Program.size(), BasicFile(Program, 10)),
         {"0 catalogue-entry: boot.B: LINE 10, length 62, 1 sector", "17 basic-line: 10 REM © 1984 Ultimate",
          "38 basic-line: 20 PRINT \"Written by M. Smith\"", "65 basic-line: 30 GO TO 10"},
         {}},
        {"Hobeta: a bad checksum", Format::Hobeta, Hobeta("HELLO", 'C', 0x8000, 5, Text("HELLO"), 1),
         {"0 catalogue-entry: HELLO.C: start 32768, length 5, 1 sector",
          "15 warning: At offset 15: the header's checksum is 40967, its bytes give 40966"},
         {}},
        {"Hobeta: shorter than its length", Format::Hobeta, Cut(HelloHobeta, 20),
         {"0 catalogue-entry: HELLO.C: start 32768, length 5, 1 sector",
          "20 warning: At offset 20: the file ends 2 bytes before its length"},
         {}},
        {"Hobeta: bytes after its sectors", Format::Hobeta, Cat({HelloHobeta, Text("tail")}),
         {"0 catalogue-entry: HELLO.C: start 32768, length 5, 1 sector",
          "273 warning: At offset 273: 4 bytes after the file's sectors"},
         {}},
        {"Hobeta: a cut header", Format::Hobeta, Cut(HelloHobeta, 10),
         {"10 stopped: Stopped at offset 10: the file ends inside the Hobeta header"}, {}},
        {"MDR: one code file", Format::Mdr, TestCartridge,
         {"0 disk-info: Microdrive cartridge: 10 sectors, 1 file, 0 free sectors", "4 disk-label: Cartridge: \"CART\"",
          "15 catalogue-entry: TEST: Bytes, start 32768, length 5, 1 record"},
         {{"TEST", 30, Cut(Cat({{0x03, 0x05, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, Text("HELLO")}), 14), {}}}},
    };

    // A program of two records stored in reverse order around a PRINT
    // file; free sectors; write-protected.
    {
        Bytes program;
        std::vector<std::string> listing;
        // Thirty lines make 921 bytes, which with the nine bytes put ahead of them exceed one
        // 512-byte record and fit in two.
        for (unsigned n = 1; n <= 30; ++n) {
            const std::string text = "line " + std::to_string(n) + " of a long program";
            listing.push_back(std::to_string(9 + program.size()) + " basic-line: " + std::to_string(n * 10) + " REM "
                              + text);
            program = Cat({program, BasicLine(n * 10, Cat({{0xEA}, Text(text)}))});
        }
        const Bytes file = Cat({{0}, Le16(program.size()), Le16(0x5CCB), Le16(program.size()), Le16(10), program});
        // Record 1 of "run" goes to sector 0 and record 0 to sector 2, with "notes" between them,
        // so joining records in the order they are stored would give the wrong bytes.
        const Bytes cartridge = Mdr("GAMES",
                                    {{"run", 1, true, true, Bytes(file.begin() + 512, file.end())},
                                     {"notes", 0, true, false, Text("Hello")},
                                     {"run", 0, false, true, Cut(file, 512)}},
                                    10, true);
        // Files are expected in the order of their record 0, not of their first sector: "notes" at
        // 558 precedes "run" at 1101, although sector 0 already holds a part of "run". Three of
        // the ten sectors are used, which leaves 7 free.
        cases.push_back({"MDR: a program of two records out of order, a PRINT file", Format::Mdr, cartridge,
                         {"0 disk-info: Microdrive cartridge: 10 sectors, 2 files, 7 free sectors, write-protected",
                          "4 disk-label: Cartridge: \"GAMES\"", "558 catalogue-entry: notes: data file, length 5, 1 record",
                          "1101 catalogue-entry: run: Program, length " + std::to_string(program.size())
                              + ", LINE 10, 2 records"},
                         {{"notes", 573, Text("Hello"), {}}, {"run", 1116, file, listing}}});
    }
    {
        // Each used sector gets a different kind of damage. The files "a" and "b" are lost with
        // their header or descriptor, while "c" and "d" are still expected with a warning.
        Bytes damaged = Mdr("CART", {{"a", 0, true, false, Text("AAAA")},
                                     {"b", 0, true, false, Text("BBBB")},
                                     {"c", 0, true, false, Text("CCCC")},
                                     {"d", 0, true, false, Bytes(512, 'D')}},
                            6);
        // Flips a bit of the stored checksum, the header's last byte. With sector 0's header
        // unusable the cartridge's name has to come from sector 1, so its label is expected at 543
        // + 4 = 547.
        damaged[14] ^= 1;              // sector 0's header
        damaged[543 + 29] ^= 1;        // sector 1's record descriptor
        // Offset 542 is a sector's last byte, the data checksum. The data itself is untouched, so
        // "CCCC" is still expected whole.
        damaged[2 * 543 + 542] ^= 1;   // sector 2's data
        // 600 is 0x0258, stored as 0x58 and then 0x02. It is more than the 512 bytes a record can
        // hold, and the file is expected to come out at 512.
        damaged[3 * 543 + 17] = 600 & 0xFF; // sector 3's record length
        damaged[3 * 543 + 18] = 600 >> 8;
        // Without a new descriptor checksum this sector would fail in the same way as sector 1,
        // and the length would not be what is tested.
        Resum(damaged, 3 * 543 + 15, 3 * 543 + 29);
        // Six sectors end at 3258. One byte after them is the write-protect byte, which Mdr has
        // already added; the extra zero makes two, and that calls for a warning.
        cases.push_back({"MDR: damaged sectors", Format::Mdr, Cat({damaged, {0}}),
                         {"0 disk-info: Microdrive cartridge: 6 sectors, 2 files, 2 free sectors",
                          "3258 warning: At offset 3258: 2 bytes after the last sector",
                          "547 disk-label: Cartridge: \"CART\"",
                          "0 warning: At offset 0: sector 0's header checksum is bad",
                          "558 warning: At offset 558: sector 1's record checksum is bad",
                          "1628 warning: At offset 1628: sector 2's data checksum is bad",
                          "1646 warning: At offset 1646: sector 3 holds a record of 600 bytes",
                          "1101 catalogue-entry: c: data file, length 4, 1 record",
                          "1644 catalogue-entry: d: data file, length 512, 1 record"},
                         {{"c", 1116, Text("CCCC"), {}}, {"d", 1659, Bytes(512, 'D'), {}}}});
    }
    // Each file breaks its record sequence in one way. "gap" is expected to end before the hole,
    // so G2 is left out although both records are counted. Of the two copies of "dup" record 0 the
    // first one, D0, wins. "open" keeps both its records and only lacks the one marked as last.
    cases.push_back({"MDR: records missing, twice, no last one", Format::Mdr,
                     Mdr("CART", {{"gap", 0, false, false, Text("G0")},
                                  {"gap", 2, true, false, Text("G2")},
                                  {"dup", 0, true, false, Text("D0")},
                                  {"dup", 0, true, false, Text("D1")},
                                  {"open", 0, false, false, Text("O0")},
                                  {"open", 1, false, false, Text("O1")}},
                         8),
                     {"0 disk-info: Microdrive cartridge: 8 sectors, 3 files, 2 free sectors",
                      "4 disk-label: Cartridge: \"CART\"", "15 catalogue-entry: gap: data file, length 2, 2 records",
                      "15 warning: At offset 15: gap: record 1 is missing",
                      "1101 catalogue-entry: dup: data file, length 2, 2 records",
                      "1101 warning: At offset 1101: dup: record 0 is there twice",
                      "2187 catalogue-entry: open: data file, length 4, 2 records",
                      "2187 warning: At offset 2187: open: its last record is missing"},
                     {{"gap", 30, Text("G0"), {}}, {"dup", 1116, Text("D0"), {}}, {"open", 2202, Text("O0O1"), {}}}});
    return cases;
}

TEST(ZxHobetaMdr, Images)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const zx::Decoded decoded = zx::DecodeAll(c.Type, c.Image);
        EXPECT_EQ(Show(decoded.Lines), c.Lines);
        // The loop below indexes both lists by the same i, so a wrong count has to end the test
        // here. It also ends it for the cases still to come.
        ASSERT_EQ(decoded.Sources.size(), c.Sources.size());
        for (std::size_t i = 0; i < c.Sources.size(); ++i) {
            SCOPED_TRACE(c.Sources[i].Name);
            EXPECT_EQ(decoded.Sources[i].Name, c.Sources[i].Name);
            EXPECT_EQ(decoded.Sources[i].Offset, c.Sources[i].Offset);
            EXPECT_EQ(decoded.Sources[i].Bytes, c.Sources[i].Data);
            EXPECT_EQ(Show(decoded.Sources[i].Lines), c.Sources[i].Lines);
        }
    }
}

// Recognition sees only the start of a file, its full size and its name. The rows show what each
// can settle: a good Hobeta checksum needs no name, a bad one needs a .$ extension, and no name
// makes up for a wrong size.
TEST(ZxHobetaMdr, Recognise)
{
    Bytes badSum = HelloHobeta;
    // Byte 15 is the low half of the stored checksum, which turns from 0x06 to 0x07. The rest of
    // the header stays valid.
    badSum[15] ^= 1;
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E
    // of "ELLO" would become part of the escape.
    Bytes controlName = Hobeta("\x01" "ELLO", 'C', 0x8000, 5, Text("HELLO"));
    Bytes oddSector = Hobeta("HELLO", 'C', 0x8000, 5, Text("HELLO"));
    // Bytes 13 and 14 hold the length in 256-byte units, with a low byte of zero for whole
    // sectors. This change also spoils the checksum, so the row gives a .$C name to leave the
    // sector count as the ground for rejection.
    oddSector[13] = 1;
    Bytes badHeaders = TestCartridge;
    // The other nine sectors are blank, so this leaves the cartridge without one good header,
    // though its size is still right.
    badHeaders[14] ^= 1;
    const Bytes fullCartridge = Mdr("BLANK", {}, 254, true);
    const struct {
        std::string Name;
        Bytes Data;
        std::string_view FileName;
        Format Type;
    } rows[] = {
        {"Hobeta by its checksum", HelloHobeta, "", Format::Hobeta},
        {"Hobeta with a bad checksum and no name", badSum, "", Format::None},
        {"Hobeta with a bad checksum, named .$C", badSum, "games/HELLO.$C", Format::Hobeta},
        {"Hobeta with a bad checksum, named .$b", badSum, "hello.$b", Format::Hobeta},
        {"Hobeta with a bad checksum, named otherwise", badSum, "HELLO.C", Format::None},
        {"Hobeta with a bad checksum in a folder named .$C", badSum, "disk.$C/HELLO", Format::None},
        {"Hobeta with bytes past its sectors", Cat({HelloHobeta, Bytes(256, 0)}), "x.$C", Format::None},
        {"Hobeta shorter than its length", Cut(HelloHobeta, 20), "", Format::None},
        {"Hobeta with a control code in its name", controlName, "", Format::None},
        {"Hobeta with a sector count that is not whole", oddSector, "x.$C", Format::None},
        {"MDR of 10 sectors and a write-protect byte", TestCartridge, "", Format::Mdr},
        {"MDR without the write-protect byte", Cut(TestCartridge, 5430), "", Format::Mdr},
        {"MDR of 254 sectors", fullCartridge, "", Format::Mdr},
        {"MDR with two bytes too many", Cat({TestCartridge, {0}}), "", Format::None},
        {"MDR whose only sector has a bad header", badHeaders, "", Format::None},
        {"zeros the size of a cartridge", Bytes(5431, 0), "x.mdr", Format::None},
    };
    for (const auto& row : rows) {
        // Only this much of the file is passed on, with the true size beside it, so size checks
        // cannot rely on the length of the head. The minimum keeps Cut within images shorter than
        // HeadSize.
        const Bytes head = Cut(row.Data, std::min<std::size_t>(row.Data.size(), zx::HeadSize));
        EXPECT_EQ(zx::Recognise(head, row.Data.size(), row.FileName), row.Type) << row.Name;
    }
    // 254 sectors of 543 bytes and the write-protect byte: 137922 + 1.
    EXPECT_EQ(fullCartridge.size(), 137923u);
}

} // namespace
