// +3 disks built from bytes, well-formed and damaged, against their
// structure lines and the files put together from them.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace zxtest;
using zx::Format;

// What is expected of one file taken out of an image. Offset is where its first byte lies in the
// image, while the numbers in Lines count from the start of Data.
struct Source {
    std::string Name;
    std::uint64_t Offset;
    Bytes Data;
    std::vector<std::string> Lines;
};

// One image with the structure lines and files it must decode to. Each expected line begins with
// its offset, and both lists are compared in order.
struct Case {
    std::string Name;
    Bytes Image;
    std::vector<std::string> Lines;
    std::vector<Source> Sources;
};

// Where a standard image of 9 512-byte sectors per track stores the sector
// at `position` (in storage order) of `track`.
std::uint64_t At(unsigned track, unsigned position) { return 256 + track * 4864 + 256 + position * 512; }

// The i / 251 term shifts the sequence by one every 251 bytes, so sectors read in the wrong order
// show up. With seed 1, byte 0 is 1 and byte 512 is (3584 + 1 + 2) % 251 = 73.
Bytes Pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed + i / 251) % 251);
    return b;
}

// Does not check its range: from + size must not pass the end of `b`.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t size) { return Bytes(b.begin() + from, b.begin() + from + size); }

const std::string Geometry = "0 disk-info: DSK: 40 tracks, 1 side, made by \"Quelvar test\"";
// Offset 512 is the data of track 0's first sector: 256 bytes of disk information, then 256 of
// Track-Info.
const std::string NoDirectory =
    "512 stopped: Stopped at offset 512: no catalogue: the directory's first sector is not in the image";
const std::string StandardLayout = "512 disk-info: +3DOS disk (the +3's standard format): 40 tracks, single-sided, 9 "
                                 "sectors of 512 bytes, 1 reserved track, 1024-byte blocks, 64 directory entries";

// Three lines of 21, 27 and 14 bytes, 62 in all, so behind a 128-byte header they are listed at
// 128, 149 and 176. The 0x0E and the five bytes after it are the number's stored form, which the
// listing leaves out.
const Bytes Program = Cat({BasicLine(10, Cat({{0xEA}, Text("\x7F 1984 Ultimate")})),
                           BasicLine(20, Cat({{0xF5}, Text("\"Written by M. Smith\"")})),
                           BasicLine(30, Cat({{0xEC}, Text("10"), {0x0E, 0, 0, 10, 0, 0}}))});

// A directory entry's byte in a disk built by Plus3 (entries of sector 1).
std::uint8_t& Entry(DskDisk& disk, unsigned index, unsigned byte) { return disk.Sectors[{1, 1}][index * 32 + byte]; }

// Builds the table that the Disks test runs through. Most cases start from a sound disk and change
// a few bytes, either in the DskDisk before Dsk lays it out or in the finished image. Files start
// at block 2, since the 64 directory entries of 32 bytes fill blocks 0 and 1, which are sectors 1
// to 4 of track 1.
std::vector<Case> Cases()
{
    std::vector<Case> cases;

    // Interleaved sectors; a program, a read-only code file of another
    // user crossing a track, a file without header or type; then a
    // deleted entry and a label.
    {
        const Bytes hello = Plus3Headed(0, 10, Program.size(), Program);
        const Bytes screen = Plus3Headed(3, 16384, 32768, Pattern(1100, 1));
        const Bytes readme = Text(std::string(300, 'r'));
        DskDisk disk = Plus3({{"HELLO", "BAS", hello}, {"SCREEN", "SCR", screen, 3}, {"README", "", readme}});
        // With this order sector 5 is stored ninth, so HELLO in block 2 (sectors 5 and 6) starts
        // at At(1, 8), and SCREEN in block 3 (sectors 7 and 8) at At(1, 3). A decoder that took
        // sectors in storage order would get both wrong.
        disk.Ids = {1, 6, 2, 7, 3, 8, 4, 9, 5};
        // The top bit of the first type letter is the read-only mark, and it must not show up in
        // the name.
        Entry(disk, 1, 9) |= 0x80;
        Bytes& dir = disk.Sectors[{1, 1}];
        // Both additions are 32 bytes long and follow the three files' 96 bytes, so they lie at
        // 5376 + 96 = 5472 and 5376 + 128 = 5504. The deleted entry has 8 records of 128 bytes,
        // hence its length of 1024. It names block 2, which HELLO now uses, and is expected in the
        // catalogue but not among the files.
        dir = Cat({dir, {0xE5}, Text("OLD     BAK"), {0, 0, 0, 8, 2}, Bytes(15, 0), {0x20}, Text("MYDISK     "),
                   Bytes(20, 0)});
        cases.push_back({"catalogue, a listed program, a deleted file, a label", Dsk(disk),
                         {Geometry, StandardLayout, "5504 disk-label: Disk label: \"MYDISK\"",
                          "5376 catalogue-entry: HELLO.BAS: length 190",
                          "5408 catalogue-entry: SCREEN.SCR: length 1228, user 3, read-only",
                          "5440 catalogue-entry: README: length 300",
                          "5472 catalogue-entry: OLD.BAK: length 1024, deleted"},
                         {{"HELLO.BAS", At(1, 8), hello,
                           {"0 file-header: +3DOS header: Program, length 62, LINE 10",
                            "128 basic-line: 10 REM © 1984 Ultimate", "149 basic-line: 20 PRINT \"Written by M. Smith\"",
                            "176 basic-line: 30 GO TO 10"}},
                          {"SCREEN.SCR", At(1, 3), screen, {"0 file-header: +3DOS header: Bytes, start 16384, length 1100"}},
                          {"README", At(2, 2), readme, {}}}});
    }

    // Two extents listed in reverse order, on an extended image whose
    // track 3 stores every sector twice and whose last tracks are not
    // formatted.
    {
        // An extent here covers 16 blocks of 1024 bytes, so 17508 bytes need a second one for the
        // last 1124.
        const Bytes big = Pattern(17 * 1024 + 100, 5);
        DskDisk disk = Plus3({{"BIG", "DAT", big}});
        Bytes& dir = disk.Sectors[{1, 1}];
        // After the swap extent 0 is the second entry, so the catalogue line is expected at 5376 +
        // 32 = 5408 and the data must still come out in extent order.
        std::swap_ranges(dir.begin(), dir.begin() + 32, dir.begin() + 32);
        // The file takes up 35 sectors from track 1 sector 5 to track 5, so it runs through the
        // doubled track; the unformatted ones lie beyond it.
        disk.Weak = {3};
        disk.Unformatted = {30, 31, 39};
        cases.push_back({"extended image: a file of two extents, weak sectors", Dsk(disk, true),
                         {"0 disk-info: Extended DSK: 40 tracks, 1 side, made by \"Quelvar test\"", StandardLayout,
                          "5408 catalogue-entry: BIG.DAT: length 17508, 2 extents"},
                         {{"BIG.DAT", At(1, 4), big, {}}}});
    }

    {
        // Built by hand from bytes: the entry (S1 = 5, RC = 2, block 2) and
        // the headed file in block 2 (track 1 sector 5).
        DskDisk disk;
        // The length comes from two fields: RC counts 128-byte records and S1 the bytes used in
        // the last one, so (2 - 1) * 128 + 5 = 133.
        disk.Sectors[{1, 1}] = {0x00, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x05,
                                0x00, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // After the signature, 0x1A and the version come the file's size in four bytes (0x85 =
        // 133), the type 3 for Bytes, the length 5 and the start 0x8000, low bytes first.
        Bytes file = {0x50, 0x4C, 0x55, 0x53, 0x33, 0x44, 0x4F, 0x53, 0x1A, 0x01, 0x00, 0x85,
                      0x00, 0x00, 0x00, 0x03, 0x05, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00};
        file.resize(127, 0);
        // Byte 127 is the checksum, the sum of the 127 bytes before it modulo 256. They add up to
        // 0x405, which leaves 0x05.
        file = Cat({file, {0x05}, Text("HELLO")});
        disk.Sectors[{1, 5}] = file;
        cases.push_back({"a file of 133 bytes with its PLUS3DOS header", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: HELLO: length 133"},
                         {{"HELLO", At(1, 4), file, {"0 file-header: +3DOS header: Bytes, start 32768, length 5"}}}});
    }
    {
        DskDisk disk;
        // The sector ids alone tell this disk from a +3 one, and decoding is expected to end
        // there, with no catalogue and no files.
        disk.Ids = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};
        disk.Tracks = 2;
        const Bytes cpc = Dsk(disk);
        cases.push_back({"a CPC data disk has no +3 catalogue", cpc,
                         {"0 disk-info: DSK: 2 tracks, 1 side, made by \"Quelvar test\"",
                          "512 disk-info: CPC data format (sector ids from 0xC1), not a +3 disk: no catalogue read"},
                         {}});
    }

    const Bytes data = Pattern(3000, 9); // blocks 2, 3 and 4 (track 1 ids 5-9, track 2 id 1)
    // Gives each case a fresh disk, so that damage done for one does not carry over into the next
    // block of cases.
    const auto oneFile = [&] { return Plus3({{"DATA", "BIN", data}}); };
    {
        DskDisk disk = oneFile();
        // Byte 16 of an entry is its first block number and byte 17 its second. Block 1 belongs to
        // the directory, so the file is expected to end after its first 1024 bytes, while the
        // catalogue line keeps the 3000 that the entry claims.
        Entry(disk, 0, 17) = 1;
        cases.push_back({"a block in the directory", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN names block 1, outside the data area"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 1024), {}}}});
        // The 39 tracks after the reserved one hold 351 sectors, which make 175 whole blocks
        // numbered 0 to 174, so 175 is the first number out of range. Changing the disk again is
        // fine, as the image before was already built from it.
        Entry(disk, 0, 17) = 175;
        cases.push_back({"a block past the last", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN names block 175, outside the data area"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 1024), {}}}});
        Entry(disk, 0, 17) = 2;
        cases.push_back({"a block named twice", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN names block 2 twice"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 1024), {}}}});
        // A zero marks an unused place in the block list, so the list ends after one block
        // although the records call for three.
        Entry(disk, 0, 17) = 0;
        cases.push_back({"fewer blocks than records", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN ends before its records do"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 1024), {}}}});
    }
    {
        Bytes cut = Dsk(oneFile());
        // Keeps 100 bytes of track 2's Track-Info block, which starts at 9984. Block 4 is sector 9
        // of track 1 and sector 1 of track 2, so its first half survives: 2048 + 512 = 2560 bytes
        // are expected.
        cut.resize(At(2, 0) - 256 + 100);
        cases.push_back({"an image that ends inside a file", cut,
                         {Geometry, "9984 warning: At offset 9984: the image ends before track 2 of 40", StandardLayout,
                          "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN names block 4, which is not in the image"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 2560), {}}}});
        // Leaves just track 0. The layout is still reported, since it is judged from that track,
        // but the directory on track 1 is gone.
        cut.resize(At(1, 0) - 256);
        cases.push_back({"an image without its directory", cut,
                         {Geometry, "5120 warning: At offset 5120: the image ends before track 1 of 40", StandardLayout,
                          NoDirectory},
                         {}});
    }
    {
        Bytes renumbered = Dsk(oneFile());
        // A Track-Info block lists its sectors from 0x18 in 8 bytes each, with the id in the
        // third. The directory's second sector can then no longer be found by its id, yet the file
        // is whole because its entry is in the first. The warning's offset, 5856, is 5376 + 15 *
        // 32, the last entry of that first sector.
        renumbered[256 + 4864 + 0x18 + 8 * 1 + 2] = 0x12; // track 1's sector 2, the directory's second
        cases.push_back({"a directory with a sector missing", renumbered,
                         {Geometry, StandardLayout, "5856 warning: At offset 5856: the directory's sector 1 is not in the image",
                          "5376 catalogue-entry: DATA.BIN: length 3000"},
                         {{"DATA.BIN", At(1, 4), data, {}}}});
    }
    {
        Bytes noInfo = Dsk(oneFile());
        // Spoils the first letter of the signature at 9984. The track's sectors are still in the
        // image but must not be used, so the file ends at 2560 bytes just as in the cut image.
        noInfo[At(2, 0) - 256] = 'X';
        cases.push_back({"a track without its Track-Info block", noInfo,
                         {Geometry, "9984 warning: At offset 9984: track 2 has no Track-Info block", StandardLayout,
                          "5376 catalogue-entry: DATA.BIN: length 3000",
                          "5376 warning: At offset 5376: extent 0 of DATA.BIN names block 4, which is not in the image"},
                         {{"DATA.BIN", At(1, 4), Slice(data, 0, 2560), {}}}});
    }
    {
        DskDisk disk = oneFile();
        // The eight bytes are format, sides, tracks, sectors per track, sector size, reserved
        // tracks, block size and directory blocks. The sizes are shifts of 128: 2 gives 512 and 3
        // gives 1024. Two directory blocks of 1024 bytes hold 64 entries. Format 7 is not a known
        // one, so nothing after it may be relied on.
        disk.Sectors[{0, 1}] = {7, 0, 40, 9, 2, 1, 3, 2};
        cases.push_back({"a disk layout of an unknown format", Dsk(disk),
                         {Geometry, "512 disk-info: No +3DOS catalogue: track 0 sector 1 holds no disk layout"}, {}});
        disk.Sectors[{0, 1}] = {0, 0, 40, 9, 2, 1, 3, 2};
        // Has to be built before the next line replaces the layout in the same disk.
        const Bytes given = Dsk(disk);
        disk.Sectors[{0, 1}] = {3, 1, 40, 9, 2, 1, 3, 2};
        Bytes bigger = Dsk(disk);
        cases.push_back({"a disk layout of its own", given,
                         {Geometry, "512 disk-info: +3DOS disk: 40 tracks, single-sided, 9 sectors of 512 bytes, 1 "
                                    "reserved track, 1024-byte blocks, 64 directory entries",
                          "5376 catalogue-entry: DATA.BIN: length 3000"},
                         {{"DATA.BIN", At(1, 4), data, {}}}});
        // Alternate sides: logical track 1 is side 1 of cylinder 0, which
        // a single-sided image does not have.
        cases.push_back({"a double-sided layout on a single-sided image", bigger,
                         {Geometry, "512 disk-info: +3DOS disk: 40 tracks, double-sided (alternate), 9 sectors of "
                                    "512 bytes, 1 reserved track, 1024-byte blocks, 64 directory entries",
                          NoDirectory},
                         {}});
    }
    {
        // The same extent twice; an extent after a missing one.
        DskDisk disk = Plus3({{"A", "", Text("first")}, {"A", "", Text("second")}, {"B", "", Text("bee")}});
        // Byte 12 is the extent number: B's one extent says it is number 2, with 0 and 1 nowhere
        // in the directory. Its three bytes are still expected, and the length counts just what is
        // there. B starts at At(1, 8) because the second A, though left out, takes up block 3.
        Entry(disk, 2, 12) = 2;
        Entry(disk, 2, 15) = 1;
        cases.push_back({"an extent twice, an extent missing", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: A: length 5",
                          "5408 warning: At offset 5408: an extent of A is there twice",
                          "5440 catalogue-entry: B: length 3",
                          "5440 warning: At offset 5440: extent 2 of B follows a missing one"},
                         {{"A", At(1, 4), Text("first"), {}}, {"B", At(1, 8), Text("bee"), {}}}});
    }
    {
        // A header whose checksum is wrong and whose size is more than the
        // file has; entries that name no file.
        Bytes file = Plus3Headed(0, 32768, Program.size(), Program);
        // Byte 12 is the second byte of the size, so 190 becomes 446. The header must still be
        // used for the type and the listing, and both the checksum and the size are reported.
        file[12] = 1; // size 256 + 190, the checksum left as it was
        DskDisk disk = Plus3({{"P", "", file}});
        Bytes& dir = disk.Sectors[{1, 1}];
        // Two more entries of 32 bytes: one whose first byte, 0x42, is no user number, and one
        // whose name is made of control bytes. One warning covers both.
        dir = Cat({dir, {0x42}, Text("ABCDEFGHIJK"), Bytes(20, 0), {3, 1, 2}, Bytes(29, 0)});
        cases.push_back({"a damaged PLUS3DOS header, entries of no file", Dsk(disk),
                         {Geometry, StandardLayout, "5376 catalogue-entry: P: length 190",
                          "5376 warning: At offset 5376: 2 directory entries are not a file's and left out"},
                         {{"P", At(1, 4), file,
                           {"0 file-header: +3DOS header: Program, length 62 (checksum bad)",
                            "11 warning: At offset 11: the header gives a size of 446 bytes, the file has 190",
                            "128 basic-line: 10 REM © 1984 Ultimate", "149 basic-line: 20 PRINT \"Written by M. Smith\"",
                            "176 basic-line: 30 GO TO 10"}}}});
    }
    {
        // Track tables that claim too much: more tracks than the table
        // holds, more sectors than a Track-Info block has room for, a
        // sector longer than its track.
        DskDisk disk;
        disk.Tracks = 2;
        Bytes image = Dsk(disk, true);
        // The table of track sizes runs from 0x34 to the end of the 256-byte block, which leaves
        // room for 256 - 52 = 204 tracks, while 255 tracks on 2 sides would need 510.
        image[0x30] = 255;
        image[0x31] = 2;
        // From 0x18 on, the 256-byte block has room for (256 - 24) / 8 = 29 sector entries, so a
        // count of 40 would run into the sector data.
        image[0x100 + 0x15] = 40;
        // Byte 7 of a sector's entry is the high byte of its stored size. The entry starts at 256
        // + 24 + 3 * 8 = 304, the offset the warning gives.
        image[0x100 + 0x18 + 8 * 3 + 7] = 0x40; // sector 4 of track 0: 16384 bytes
        cases.push_back({"track tables that claim too much", image,
                         {"0 disk-info: Extended DSK: 255 tracks, 2 sides, made by \"Quelvar test\"",
                          "48 warning: At offset 48: only the first 204 of 510 tracks are read",
                          "277 warning: At offset 277: track 0 claims 40 sectors",
                          "304 warning: At offset 304: sector 0x04 of track 0 goes past the end of its track",
                          StandardLayout,
                          NoDirectory},
                         {}});
    }
    const Bytes blank = Dsk(DskDisk{});
    cases.push_back({"a disk information block cut off", Slice(blank, 0, 200),
                     {"200 stopped: Stopped at offset 200: the file ends inside the disk information block"}, {}});
    return cases;
}

TEST(ZxPlus3, Disks)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const zx::Decoded decoded = zx::DecodeAll(Format::Dsk, c.Image);
        EXPECT_EQ(Show(decoded.Lines), c.Lines);
        // Has to be fatal: the loop below indexes the decoded files by the expected count.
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

// A small image that would unpack to 8192 files of 256 KiB, 2 GiB in all. The total of the derived
// bytes must stop at the cap, while the catalogue is still listed in full.
TEST(ZxPlus3, DerivedBytesAreCapped)
{
    // One track of 4 4096-byte sectors per block of 16 KiB; the directory
    // fills blocks 0-15 (tracks 1-16) with 8192 entries, each naming the
    // same 16 data blocks (256 KiB): far more than derived sources may
    // take in all.
    constexpr unsigned SectorSize = 4096;
    Bytes image(256, 0);
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[0x30] = 33;
    image[0x31] = 1;
    // The size of a track, low byte first, counts its Track-Info block: 0x4100 is 256 + 16384.
    image[0x32] = 0x00;
    image[0x33] = 0x41; // 0x100 + 4 * 4096
    for (unsigned t = 0; t < 33; ++t) {
        // These 24 bytes end where the sector list begins. Size code 5 means 128 << 5 = 4096
        // bytes, and 4 is the number of sectors.
        Bytes info = Cat({Text("Track-Info\r\n"), Bytes(4, 0), {static_cast<std::uint8_t>(t), 0, 0, 0, 5, 4, 0x52, 0xE5}});
        for (std::uint8_t id = 1; id <= 4; ++id)
            info = Cat({info, {static_cast<std::uint8_t>(t), 0, id, 5, 0, 0, 0, 0}});
        info.resize(256, 0);
        Bytes track(4 * SectorSize, 0x55);
        if (t == 0)
            std::copy_n(Bytes{0, 0, 33, 4, 5, 1, 7, 16}.begin(), 8, track.begin());
        // The track test is part of the loop condition, so track 0 and the data tracks 17 to 32
        // get no entries.
        for (unsigned k = 0; t >= 1 && t <= 16 && k < track.size(); k += 32) {
            // A track holds 16384 / 32 = 512 entries, so the numbers run from 0 to 15 * 512 + 511
            // = 8191. Each name is different, which keeps the entries from being taken as extents
            // of one file.
            const unsigned n = (t - 1) * 512 + k / 32;
            char name[9];
            std::snprintf(name, sizeof name, "F%07u", n);
            // Extent number 15 with 128 records means 15 full extents of 16 KiB before this one
            // and a full one here: 256 KiB, which is just what the 16 blocks listed below hold.
            Bytes entry = Cat({{0}, Text(name), Text("BIN"), {15, 0, 0, 128}});
            for (std::uint8_t b = 16; b < 32; ++b)
                entry.push_back(b);
            std::copy(entry.begin(), entry.end(), track.begin() + k);
        }
        image = Cat({image, info, track});
    }
    const zx::Decoded decoded = zx::DecodeAll(Format::Dsk, image);
    std::uint64_t total = 0;
    for (const zx::DerivedSource& s : decoded.Sources) {
        // A file is either there in full or left out; none may be cut short to fit under the cap.
        EXPECT_EQ(s.Bytes.size(), 256u * 1024);
        total += s.Bytes.size();
    }
    // Equality shows that files are taken until the cap is reached, not merely that it is not
    // passed.
    EXPECT_EQ(total, zx::MaxDerivedSize);
    std::size_t stops = 0, entries = 0;
    for (const zx::Line& line : decoded.Lines) {
        stops += line.Kind == "stopped";
        entries += line.Kind == "catalogue-entry";
    }
    // Reaching the cap is reported once, not again for each file left out.
    EXPECT_EQ(stops, 1u);
    EXPECT_EQ(entries, 8192u);
}

TEST(ZxPlus3, RecognisedBySignature)
{
    const Bytes disk = Dsk(Plus3({}));
    EXPECT_EQ(zx::Recognise(disk, disk.size()), Format::Dsk);
    const Bytes extended = Dsk(Plus3({}), true);
    EXPECT_EQ(zx::Recognise(extended, extended.size()), Format::Dsk);
    // The text begins with the same word as an extended image, which must not be enough to take it
    // for a disk.
    const Bytes text = Text("EXTENDED warranty terms and conditions apply to this product only.\n");
    EXPECT_EQ(zx::Recognise(text, text.size()), Format::None);
    // The signature is there, but the 256-byte disk information block is not complete.
    const Bytes cut(disk.begin(), disk.begin() + 100);
    EXPECT_EQ(zx::Recognise(cut, cut.size()), Format::None);
}

} // namespace
