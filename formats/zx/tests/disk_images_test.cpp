// UDI and Teledisk images built from a TR-DOS image: the sectors read from
// their tracks must give back that image exactly, and a damaged track or
// record must be named while the rest still comes through.
#include "fixtures.h"

#include "../decoding.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace zxtest;
using zx::Format;

// A TR-DOS disk of 4 tracks whose sectors need all three Teledisk methods:
// zeros (a repeated pair), a B file with text and gaps (fragments) and
// noise (stored as it is).
Bytes Disk()
{
    const Bytes program = BasicLine(10, Cat({{0xEA}, Text("(c) 1988 Nobody, written by Somebody")}));
    Bytes noise(300);
    // The fixed seed gives the same noise on every run, so the choice of Teledisk methods does not
    // change between runs.
    std::mt19937 random(5);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    return Trd({{"boot", 'B', static_cast<unsigned>(program.size()), static_cast<unsigned>(program.size()),
                 BasicFile(program, 10)},
                {"noise", 'C', 32768, 300, noise}},
               "SIGNED", 4);
}

// Offset of track record `t` in a UDI image made by Udi() (all tracks the
// same length).
std::uint64_t UdiTrackAt(const Bytes& udi, unsigned t)
{
    // Each record has a type byte, a two-byte length, the raw bytes and one sync bit for each of
    // them, rounded up to whole bytes. With 348 raw bytes a record takes 3 + 348 + 44 = 395.
    const unsigned length = udi[17] | (udi[18] << 8);
    return 16 + std::uint64_t{t} * (3 + length + (length + 7) / 8);
}

TEST(ZxUdi, SectorsFromMfmTracksGiveBackTheTrdosImage)
{
    const Bytes trd = Disk();
    const Bytes udi = Udi(trd);
    ASSERT_EQ(zx::Recognise(udi, udi.size()), Format::Udi);
    const zx::Decoded d = zx::DecodeAll(Format::Udi, udi);
    // Track 0's sectors are stored 1, 9, ...: the system sector is the second.
    const std::uint64_t systemAt = 16 + 3 + 10 + 12 + 10 + 22 + 12 + 4 + 256 + 2 + 20 + 12 + 10 + 22 + 12 + 4;
    EXPECT_EQ(Show(d.Lines), (std::vector<std::string>{
                                 "0 disk-info: UDI: 2 cylinders, 2 sides",
                                 std::to_string(systemAt) + " disk-info: TR-DOS disk put together from its sectors: "
                                                            "4 tracks, 16384 bytes"}));
    ASSERT_EQ(d.Sources.size(), 1u);
    EXPECT_EQ(d.Sources[0].Name, "disk");
    EXPECT_EQ(d.Sources[0].Offset, 16u);
    EXPECT_EQ(d.Sources[0].Bytes, trd);
    // The caller lists the disk inside as it lists a .trd.
    EXPECT_EQ(zx::Recognise(d.Sources[0].Bytes, d.Sources[0].Bytes.size()), Format::Trd);
    EXPECT_EQ(zx::Decode(Format::Trd, d.Sources[0].Bytes), zx::Decode(Format::Trd, trd));
}

TEST(ZxUdi, ThePublishedOneTrackImage)
{
    // One track: an ID for sector 1 of 256 bytes and "HELLO" in its data.
    Bytes raw = Cat({Bytes(10, 0x4E), Bytes(12, 0), {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 1}});
    // The CRC starts at the first A1 byte, offset 22 for the ID and 66 for the data, and is stored
    // high byte first.
    unsigned crc = FdcCrc(Bytes(raw.begin() + 22, raw.end()));
    raw = Cat({raw, {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}, Bytes(22, 0x4E),
               Bytes(12, 0), {0xA1, 0xA1, 0xA1, 0xFB}, Text("HELLO"), Bytes(251, 0)});
    crc = FdcCrc(Bytes(raw.begin() + 66, raw.end()));
    raw = Cat({raw, {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}, Bytes(20, 0x4E)});
    ASSERT_EQ(raw.size(), 348u);
    Bytes sync(44, 0);
    // Flags the three A1 bytes before each mark as sync bytes, lowest bit first: offset 22 is bit
    // 6 of byte 2. The 44 bytes hold a bit for each of the 348 raw bytes.
    for (const unsigned i : {22, 23, 24, 66, 67, 68})
        sync[i / 8] |= 1 << (i % 8);
    // The size field 0x19B is 411: 16 header bytes, 3 for the track's header, 348 raw and 44 sync.
    // It leaves out the CRC added below.
    const Bytes image = Cat({Text("UDI!"), {0x9B, 1, 0, 0}, Bytes(8, 0), {0, 0x5C, 1}, raw, sync});
    // A fixed value checks UdiCrc() itself. Without it, a mistake shared by the fixture and the
    // decoder could pass unseen in the other UDI tests.
    EXPECT_EQ(UdiCrc(image), 0x0292EF86u);
    const zx::Decoded d = zx::DecodeAll(Format::Udi, Cat({image, Le32(UdiCrc(image))}));
    EXPECT_EQ(Show(d.Lines), (std::vector<std::string>{
                                 "0 disk-info: UDI: 1 cylinder, 1 side",
                                 "16 disk-info: Not a TR-DOS disk: 1 sector (1 of 256 bytes), 256 bytes in track order"}));
    ASSERT_EQ(d.Sources.size(), 1u);
    EXPECT_EQ(d.Sources[0].Bytes, Cat({Text("HELLO"), Bytes(251, 0)}));
}

TEST(ZxUdi, DamagedTracksAreNamedAndTheRestDerived)
{
    const Bytes trd = Disk();
    // Cylinder 0 side 1: sector 1's data CRC spoiled, sector 9's ID CRC
    // spoiled, sector 2's ID marks not flagged as sync bytes, sector 10's
    // data mark gone.
    const Bytes udi = Udi(trd, 2, [](unsigned cylinder, unsigned side, UdiTrack& t) {
        if (cylinder != 0 || side != 1)
            return;
        // This comes to 338 bytes. Sectors are stored in the order 1, 9, 2, 10, so they start 0,
        // 1, 2 and 3 times this length after the first gap.
        const std::size_t sector = 2 * 12 + 4 + 6 + 22 + 4 + 256 + 2 + 20; // one sector's bytes after the first gap
        // Flips byte 7 of the sector's data, at raw offset 77; `want` below has to flip the same
        // byte.
        t.Raw[10 + 12 + 4 + 6 + 22 + 12 + 4 + 7] ^= 0xFF;                   // data of sector 1
        // The number turns from 9 into 8 while the CRC stays, so the ID no longer matches its CRC
        // and the expected warning names no sector number.
        t.Raw[10 + sector + 12 + 6] ^= 0x01;                                 // R of sector 9
        // The A1s are raw bytes 698 to 700, and their flags share sync byte 87. Without flags the
        // ID is not found at all, so sector 2 shows up only in the list of lacking sectors.
        t.Sync[(10 + 2 * sector + 12) / 8] = 0;                              // sector 2's A1s
        t.Sync[(10 + 2 * sector + 12 + 1) / 8] = 0;
        t.Raw[10 + 3 * sector + 12 + 10 + 22 + 12 + 3] = 0x00;               // sector 10's data mark
    });
    const std::uint64_t track = UdiTrackAt(udi, 1) + 3;
    const std::size_t sector = 2 * 12 + 4 + 6 + 22 + 4 + 256 + 2 + 20;
    const zx::Decoded d = zx::DecodeAll(Format::Udi, udi);
    const std::vector<std::string> lines = Show(d.Lines);
    // The order is part of the check: the ID warning and the missing data come before the bad data
    // CRC, although sector 1 lies first on the track. The last warning points at the track record,
    // three bytes before its raw data.
    const std::vector<std::string> expected = {
        "0 disk-info: UDI: 2 cylinders, 2 sides",
        std::to_string(track + 10 + sector + 12) + " warning: At offset " + std::to_string(track + 10 + sector + 12)
            + ": the ID of a sector on cylinder 0 side 1 is damaged (its CRC is bad)",
        std::to_string(track + 10 + 3 * sector + 12) + " warning: At offset "
            + std::to_string(track + 10 + 3 * sector + 12) + ": sector 10 on cylinder 0 side 1 has no data",
        std::to_string(track + 10 + 12 + 10 + 22 + 12 + 4) + " warning: At offset "
            + std::to_string(track + 10 + 12 + 10 + 22 + 12 + 4)
            + ": sector 1 on cylinder 0 side 1 is damaged (its CRC is bad)",
        std::to_string(track - 3) + " warning: At offset " + std::to_string(track - 3)
            + ": cylinder 0 side 1 lacks sectors 2, 9, 10; zeros stand in their place",
    };
    // Only the start of the list and its last line are compared, so there must be at least one
    // line more than `expected`.
    ASSERT_GE(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    EXPECT_EQ(d.Lines.back().Text, "TR-DOS disk put together from its sectors: 4 tracks, 16384 bytes");
    ASSERT_EQ(d.Sources.size(), 1u);
    Bytes want = trd;
    // Cylinder 0 side 1 is the second track of the image, so its sectors start at 16 * 256. Sector
    // 1 keeps its damaged byte, while the three sectors without usable data become zeros.
    want[(16 + 0) * 256 + 7] ^= 0xFF; // a damaged sector's data is kept as read
    for (const unsigned r : {2, 9, 10})
        std::fill_n(want.begin() + (16 + r - 1) * 256, 256, 0);
    EXPECT_EQ(d.Sources[0].Bytes, want);
}

TEST(ZxUdi, CutShortOrOfUnreadTypes)
{
    const Bytes trd = Disk();
    const Bytes udi = Udi(trd);
    // Ends 100 bytes into the fourth track record, so three whole tracks remain.
    Bytes cut(udi.begin(), udi.begin() + UdiTrackAt(udi, 3) + 100);
    // The size field is made to fit the shorter file, so the fault is met in the track record. The
    // last four bytes, really track data, are then taken for the image's CRC, hence the warning
    // about it.
    const Bytes size = Le32(cut.size() - 4);
    std::copy(size.begin(), size.end(), cut.begin() + 4);
    const auto at = std::to_string(UdiTrackAt(udi, 3));
    const zx::Decoded d = zx::DecodeAll(Format::Udi, cut);
    EXPECT_EQ(Show(d.Lines), (std::vector<std::string>{
                                 "0 disk-info: UDI: 2 cylinders, 2 sides",
                                 std::to_string(cut.size() - 4) + " warning: At offset " + std::to_string(cut.size() - 4)
                                     + ": the CRC of the image is bad",
                                 at + " stopped: Stopped at offset " + at
                                     + ": the track record of cylinder 1 side 1 goes past the end of the tracks",
                                 "427 disk-info: TR-DOS disk put together from its sectors: 3 tracks, 12288 bytes"}));
    ASSERT_EQ(d.Sources.size(), 1u);
    EXPECT_EQ(Bytes(d.Sources[0].Bytes.begin(), d.Sources[0].Bytes.begin() + 3 * 4096),
              Bytes(trd.begin(), trd.begin() + 3 * 4096));
    EXPECT_EQ(d.Sources[0].Bytes.size(), 3u * 4096);

    Bytes fm = udi;
    // Changes the type byte of the first track without renewing the image's CRC. Reading stops at
    // that track, so no sectors are gathered and no disk is given back.
    fm[16] = 0xF0;
    const zx::Decoded f = zx::DecodeAll(Format::Udi, fm);
    ASSERT_EQ(f.Lines.size(), 3u);
    EXPECT_EQ(f.Lines[2].Text, "Stopped at offset 16: cylinder 0 side 0 is a track of type 0xF0, which is not read");
    EXPECT_TRUE(f.Sources.empty());
}

TEST(ZxTd0, EverySectorMethodGivesBackTheTrdosImage)
{
    const Bytes trd = Disk();
    // The length is given because the text holds zero bytes: 12 + 1 + 16 + 1 = 30. Without it the
    // view would end at the first zero.
    const std::string_view comment("Imaged by Me\0(c) 1987 Someone\0", 30);
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "td" : "TD");
        const Bytes td0 = Td0(trd, 2, comment, packed);
        ASSERT_EQ(zx::Recognise(td0, td0.size()), Format::Td0);
        const zx::Decoded d = zx::DecodeAll(Format::Td0, td0);
        // In the plain image the comment block starts at 12, its date at 16 and its text at 22;
        // the 30 bytes of text put the first track at 52. In the packed image everything after the
        // 12-byte header is compressed, so its lines all carry offset 12.
        const std::string at = packed ? "12" : "22";
        EXPECT_EQ(Show(d.Lines),
                  (std::vector<std::string>{
                      packed ? "0 disk-info: Teledisk 2.1: 2 sides, 250 kbps, compressed"
                             : "0 disk-info: Teledisk 1.5: 2 sides, 250 kbps",
                      (packed ? "12" : "16") + std::string(" disk-info: Comment written 1987-05-12 13:45:30"),
                      at + " td0-comment: Imaged by Me", at + " td0-comment: (c) 1987 Someone",
                      (packed ? "12" : std::to_string(d.Lines.back().Offset))
                          + " disk-info: TR-DOS disk put together from its sectors: 4 tracks, 16384 bytes"}));
        ASSERT_EQ(d.Sources.size(), 1u);
        EXPECT_EQ(d.Sources[0].Name, "disk");
        EXPECT_EQ(d.Sources[0].Offset, packed ? 12u : 52u);
        EXPECT_EQ(d.Sources[0].Bytes, trd);
    }
    // The plain image holds each method: 0 (noise), 1 (zeros), 2 (the B file).
    const Bytes plain = Td0(trd, 2, "");
    std::set<unsigned> methods;
    // Starts past the header and the first 4-byte track header, then walks 4 tracks of 16 sectors.
    // Each sector has a 6-byte header and a 2-byte length, so its method is at offset 8.
    for (std::size_t at = 12 + 4, s = 0; s < 64; ++s) {
        methods.insert(plain[at + 8]);
        // The length counts the method byte as well as the data, so adding it to the 8 bytes
        // before leads to the next sector.
        at += 6 + 2 + (plain[at + 6] | (plain[at + 7] << 8));
        if (s % 16 == 15)
            at += 4;
    }
    EXPECT_EQ(methods, (std::set<unsigned>{0, 1, 2}));
}

TEST(ZxTd0, ThePublishedExample)
{
    // The month is counted from zero, so 04 reads as May. The sector's fragments are 5 literal
    // bytes, 125 repeats of a zero pair and 1 literal zero: 5 + 250 + 1 = 256.
    const Bytes td0 = Cat({{0x54, 0x44, 0x00, 0x00, 0x15, 0x00, 0x03, 0x80, 0x00, 0x01, 0xBE, 0x27},
                           {0x0D, 0x8A, 0x1E, 0x00, 0x57, 0x04, 0x0C, 0x0D, 0x2D, 0x1E},
                           Text(std::string_view("Imaged by Me\0(c) 1987 Someone\0", 30)), {0x01, 0x00, 0x00, 0x94},
                           {0x00, 0x00, 0x01, 0x01, 0x00, 0xFD},
                           {0x0F, 0x00, 0x02, 0x00, 0x05, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x01, 0x7D, 0x00, 0x00, 0x00,
                            0x01, 0x00},
                           {0xFF}});
    ASSERT_EQ(zx::Recognise(td0, td0.size()), Format::Td0);
    const zx::Decoded d = zx::DecodeAll(Format::Td0, td0);
    EXPECT_EQ(Show(d.Lines), (std::vector<std::string>{
                                 "0 disk-info: Teledisk 1.5: 1 side, 250 kbps",
                                 "16 disk-info: Comment written 1987-05-12 13:45:30", "22 td0-comment: Imaged by Me",
                                 "22 td0-comment: (c) 1987 Someone",
                                 "52 disk-info: Not a TR-DOS disk: 1 sector (1 of 256 bytes), 256 bytes in track order"}));
    ASSERT_EQ(d.Sources.size(), 1u);
    EXPECT_EQ(d.Sources[0].Bytes, Cat({Text("HELLO"), Bytes(251, 0)}));
}

// Damaged records, each on a one-track image of sectors 1-3 (a zeros
// sector, "HELLO" in fragments, and a raw one).
struct Damage {
    std::string Name;
    Bytes Data;
    // Every line the decoder must give for Data, in order; an extra line fails the case too.
    std::vector<std::string> Expected;
};

Bytes Td0Header(const Bytes& start)
{
    // Works out a valid CRC for the ten bytes, so a case fails only for the damage it is meant to
    // show.
    return Cat({start, Le16(Td0Crc(start))});
}

TEST(ZxTd0, DamagedRecords)
{
    const Bytes header = Td0Header({'T', 'D', 0, 0, 0x15, 0, 3, 0, 0, 1});
    const Bytes track = {3, 0, 0, static_cast<std::uint8_t>(Td0Crc({3, 0, 0}))};
    const Bytes hello = Cat({Text("HELLO"), Bytes(251, 0)});
    // The CRC byte is the low byte of the CRC over the unpacked data, not over the stored record.
    // Damage that changes what a record unpacks to therefore shows up as a bad sector CRC.
    const auto sector = [](unsigned r, const Bytes& data, const Bytes& record) {
        return Cat({{0, 0, static_cast<std::uint8_t>(r), 1, 0, static_cast<std::uint8_t>(Td0Crc(data))}, record});
    };
    // The records take 13, 23 and 265 bytes, so the sectors start at 16, 29 and 52 and the end
    // mark is at 317. The offsets edited and expected below rest on this layout.
    const Bytes s1 = sector(1, Bytes(256, 0), {5, 0, 1, 128, 0, 0, 0});
    const Bytes s2 = sector(2, hello, {15, 0, 2, 0, 5, 'H', 'E', 'L', 'L', 'O', 1, 125, 0, 0, 0, 1, 0});
    // The length is 257 because it counts the method byte along with the 256 data bytes.
    const Bytes s3raw = Cat({Le16(257), {0}, Bytes(256, 0x41)});
    const Bytes s3 = sector(3, Bytes(256, 0x41), s3raw);
    const Bytes good = Cat({header, track, s1, s2, s3, {0xFF}});
    const std::string last = "12 disk-info: Not a TR-DOS disk: 3 sectors (3 of 256 bytes), 768 bytes in track order";

    Bytes overrun = good; // the repeat in sector 2 now passes the sector's end
    // Raises the repeat count from 125 to 126, so the sector would reach 5 + 126 * 2 = 257 bytes
    // before its last fragment. The sector is still kept, so the summary counts three.
    overrun[12 + 4 + 13 + 6 + 11] = 126;
    Bytes method = good;
    // A sector whose method is unknown is left out, and the summary drops to two sectors and 512
    // bytes.
    method[12 + 4 + 6 + 2] = 9;
    Bytes badHeader = good;
    // Changes the data rate but keeps the old CRC: decoding reports 500 kbps, warns and goes on.
    badHeader[5] = 2;
    Bytes flagged = good; // sector 3 marked as read with a CRC error
    // Sets the flags byte in the sector's header; the data and its CRC still agree, so the warning
    // comes from the flag alone.
    flagged[12 + 4 + 13 + 23 + 4] = 0x02;
    const Bytes noEnd(good.begin(), good.end() - 1);
    // Leaves 218 bytes, which ends inside sector 3. The stop is reported at 58, where that
    // sector's length field stands.
    const Bytes cut(good.begin(), good.end() - 100);

    const std::vector<Damage> cases = {
        {"well-formed", good, {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps", last}},
        {"a fragment past the sector's end", overrun,
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps",
          "37 warning: At offset 37: the data of sector 2 on cylinder 0 side 0 does not make up its 256 bytes",
          "29 warning: At offset 29: sector 2 on cylinder 0 side 0 is damaged (its CRC is bad)", last}},
        {"an unknown method", method,
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps", "24 warning: At offset 24: sector 1 is stored by method 9, "
                                                          "which is not known",
          "12 disk-info: Not a TR-DOS disk: 2 sectors (2 of 256 bytes), 512 bytes in track order"}},
        {"a bad header CRC", badHeader,
         {"0 disk-info: Teledisk 1.5: 1 side, 500 kbps", "10 warning: At offset 10: the header's CRC is bad", last}},
        {"a sector read with a CRC error", flagged,
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps",
          "61 warning: At offset 61: sector 3 on cylinder 0 side 0 is damaged (its CRC is bad)", last}},
        {"no end mark", noEnd,
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps", "317 warning: At offset 317: the image ends without its end mark",
          last}},
        {"cut inside a sector", cut,
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps",
          "58 stopped: Stopped at offset 58: the data of sector 3 goes past the end of the file",
          "12 disk-info: Not a TR-DOS disk: 2 sectors (2 of 256 bytes), 512 bytes in track order"}},
        {"compressed the old way", Cat({Td0Header({'t', 'd', 0, 0, 0x15, 0, 3, 0, 0, 1}), {1, 2, 3}}),
         {"0 disk-info: Teledisk 1.5: 1 side, 250 kbps, compressed",
          "12 stopped: Stopped at offset 12: the compression of Teledisk versions before 2.0 is not read"}},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Show(zx::Decode(Format::Td0, c.Data)), c.Expected);
    }
    // The loop compares only the lines, so the bytes from all three methods are checked here.
    EXPECT_EQ(zx::DecodeAll(Format::Td0, good).Sources[0].Bytes, Cat({Bytes(256, 0), hello, Bytes(256, 0x41)}));
    // Recognise() turns down a header with a bad CRC, although Decode() reads it when told the
    // format. Text that merely begins with "TD" is refused too.
    EXPECT_EQ(zx::Recognise(badHeader, badHeader.size()), Format::None);
    EXPECT_EQ(zx::Recognise(Text("TD is a plain text file."), 24), Format::None);
}

TEST(ZxLzhuf, UnpacksWithinItsLimitAndEndsOnAnyInput)
{
    // Mixes text, one long run and a pattern that repeats every 256 bytes, so the packed stream
    // needs both literals and matches.
    Bytes data = Cat({Text("Teledisk "), Bytes(3000, 0xE5), Text("ASM COMPILATION OF LATITUDE EFFECT      BY EXALOT")});
    for (int i = 0; i < 600; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 7));
    const Bytes packed = LzhufPack(data);
    ASSERT_LT(packed.size(), data.size() / 2);
    // Starts as true so that the check below proves the call has cleared it.
    bool over = true;
    // The limit is 100 bytes above the real size, which leaves room for stray bytes decoded from
    // the padding bits without setting `over`.
    const auto out = zx::detail::Lzhuf(packed, data.size() + 100, &over);
    ASSERT_GE(out.size(), data.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + data.size()), data);
    EXPECT_LE(out.size(), data.size() + 8); // a few bytes from the padding bits at most
    EXPECT_FALSE(over);

    // With a limit below the real size, the output stops at exactly that limit, sets `over` and is
    // still a true prefix of the data.
    const auto capped = zx::detail::Lzhuf(packed, 1000, &over);
    EXPECT_EQ(capped.size(), 1000u);
    EXPECT_TRUE(over);
    EXPECT_EQ(Bytes(capped.begin(), capped.end()), Bytes(data.begin(), data.begin() + 1000));

    // Noise and a long run of ones (the deepest codes) end with the input.
    std::mt19937 random(3);
    Bytes noise(5000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    // The bound allows 60 output bytes for each input bit, so 5000 bytes may give at most 2400000
    // and empty input must give nothing.
    for (const Bytes& in : {noise, Bytes(5000, 0xFF), Bytes{}})
        EXPECT_LE(zx::detail::Lzhuf(in, zx::MaxDerivedSize).size(), in.size() * 8 * 60);
}

} // namespace
