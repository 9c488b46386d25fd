// Images that hold a loading screen, one of each kind, built from bytes,
// and screens whose pixels can be told apart, for the tests that draw them.
#include "fixtures.h"

#include "formats/zx/screen.h"

#include <algorithm>

namespace zxtest {
namespace {

// The size of one RAM bank; three make up the memory of a 48K machine.
constexpr std::size_t Page = 16384;

// A loader that sets the border: 10 BORDER n: PAPER 0, 20 LOAD ""SCREEN$.
Bytes loader(unsigned border)
{
    // The tokens are 0xE7 BORDER, 0xDA PAPER, 0xEF LOAD and 0xAA SCREEN$. Each number is written
    // twice, as digits and in the stored form that Number adds.
    return Cat({BasicLine(10, Cat({{0xE7}, Text(std::to_string(border)), Number(border), Text(":"), {0xDA},
                                   Text("0"), Number(0)})),
                BasicLine(20, Cat({{0xEF}, Text("\"\""), {0xAA}}))});
}

// 48K memory from 0x4000 with `screen` at its start.
Bytes memoryWith(const Bytes& screen)
{
    Bytes memory(3 * Page, 0);
    std::copy(screen.begin(), screen.end(), memory.begin());
    return memory;
}

// A 16K page whose start is `screen`.
Bytes pageWith(const Bytes& screen)
{
    Bytes page(Page, 0);
    std::copy(screen.begin(), screen.end(), page.begin());
    return page;
}

// The eight RAM banks of a 128K, bank 5 and bank 7 with their screens.
std::vector<Bytes> banksWith(const Bytes& normal, const Bytes& shadow)
{
    // The display is read from bank 5, or from bank 7 when the shadow screen is on, so giving the
    // two different pictures shows which one was taken.
    std::vector<Bytes> banks(8, Bytes(Page, 0));
    banks[5] = pageWith(normal);
    banks[7] = pageWith(shadow);
    return banks;
}

// A .z80 (version 3) of a 128K's banks, pages 3-10, the port 0x7FFD as given.
Bytes z80With128(const std::vector<Bytes>& banks, std::uint8_t port)
{
    Bytes out = Z80Header(54, 4);
    // Bit 3 of this port picks the shadow screen: 0x10 shows bank 5 and 0x18 bank 7.
    out[35] = port;
    // A .z80 file numbers the banks of a 128K from 3, so bank 5 goes out as page 8 and bank 7 as
    // page 10.
    for (unsigned b = 0; b < 8; ++b)
        out = Cat({out, Z80Page(3 + b, banks[b], b % 2 == 0)});
    return out;
}

Bytes spcr(std::uint8_t border, std::uint8_t port) { return SzxChunk("SPCR", {border, port, 0, 0, 0, 0, 0, 0}); }

} // namespace

// Multiplying by 37 runs through 256 different values and then repeats, and i >> 8 shifts each
// such run by one, so misplaced parts are noticed. With seed 1, byte 0 is 101 ^ 1 = 100 and byte
// 256 is 102 ^ 1 = 103; with seed 2, byte 0 is 200.
Bytes ScreenBytes(unsigned seed)
{
    Bytes screen(zx::ScreenSize);
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>((i * 37 + (i >> 8) + seed * 101) ^ seed);
    return screen;
}

// Puts the same picture into each kind of image and states the line and the Screen that must come
// of it. The string after the data is empty except for the +3 disk, where the line belongs to a
// file taken out of the image. Snapshots also hold the shadow picture where the choice between the
// two is tested.
std::vector<ScreenFixture> ScreenImages()
{
    const Bytes screen = ScreenBytes(1);
    const Bytes shadow = ScreenBytes(2);
    const Bytes program = loader(1);
    const Bytes tapeBlocks[] = {TapHeader(0, "loader", program.size(), 10, program.size()), TapBlock(0xFF, program),
                                TapHeader(3, "screen", 6912, 16384, 32768), TapBlock(0xFF, screen)};
    // The name gives the block's place in the tape, and the border comes from the loader's BORDER
    // 1. In the TZX with a group start and a pause, which count as blocks too, the same data
    // becomes block6.
    const zx::Screen tapeScreen{screen, 1, "block4"};

    const std::vector<TrdFile> files = {{"screen", 'C', 16384, 6912, screen}};
    const Bytes trd = Trd(files, "SCREENS");
    // A catalogue entry says nothing about a border, so none is expected here.
    const zx::Screen fileScreen{screen, std::nullopt, "screen.C"};

    DskDisk plus3 = Plus3({{"SCREEN", "SCR", Plus3Headed(3, 16384, 0, screen)}});
    // Header and screen are 7040 bytes, or 14 sectors. From track 1 sector 5 they end at the last
    // sector of track 2, so three tracks are just enough.
    plus3.Tracks = 3;

    std::vector<MdrRecord> records;
    // A nine-byte header comes before the screen: the type 3, then length, start and two unused
    // words. That makes 6921 bytes in all.
    const Bytes saved = Cat({{3}, Le16(6912), Le16(16384), Le16(0xFFFF), Le16(0xFFFF), screen});
    // Cuts the file into records of 512 bytes, 13 full ones and a last of 265. The flag marks the
    // record that reaches the end, and the min keeps that one from reading past `saved`.
    for (std::size_t at = 0, n = 0; at < saved.size(); at += 512, ++n)
        records.push_back({"screen", static_cast<unsigned>(n), at + 512 >= saved.size(), true,
                           Bytes(saved.begin() + at, saved.begin() + std::min(at + 512, saved.size()))});

    Bytes z80v1 = Z80v1(memoryWith(screen), true);
    // The border is in bits 1 to 3 of this byte.
    z80v1[12] |= 3 << 1;
    const Bytes memory = memoryWith(screen);
    // On a 48K machine page 8 is the memory from 0x4000, page 4 that from 0x8000 and page 5 that
    // from 0xC000, so the screen goes into page 8.
    Bytes z80v3 = Cat({Z80Header(54, 0), Z80Page(8, Bytes(memory.begin(), memory.begin() + Page)),
                       Z80Page(4, Bytes(Page, 0)), Z80Page(5, Bytes(Page, 0), false)});
    z80v3[12] = 0xFF; // read as 1: border 0
    const std::vector<Bytes> banks = banksWith(screen, shadow);
    Bytes sna48 = Sna48(memory);
    // Byte 26 is the last of the 27-byte SNA header and holds the border.
    sna48[26] = 4;
    Bytes sna128Shadow = Sna128(banks, 0);
    // The paging port follows the 27-byte header, 48K of memory and the two bytes of the program
    // counter: 27 + 49152 + 2 = 49181. Setting bit 3 turns the shadow screen on.
    sna128Shadow[49181] |= 0x08;
    // With bank 7 paged in, the shadow screen lies in the first 48K of the file, at 0xC000, and
    // not among the banks stored after it.
    Bytes sna128ShadowPaged = Sna128(banks, 7);
    sna128ShadowPaged[49181] |= 0x08;

    // A snapshot's picture has no file or block to be named after, so they share one name.
    const auto display = [](const Bytes& bytes, std::optional<std::uint8_t> border) {
        return zx::Screen{bytes, border, "display"};
    };
    return {
        {"TAP: a loader with BORDER 1 and a SCREEN$", zx::Format::Tap,
         Cat({tapeBlocks[0], tapeBlocks[1], tapeBlocks[2], tapeBlocks[3]}), "", "tap-data: Data: 6912 bytes",
         tapeScreen},
        {"TZX: the same blocks", zx::Format::Tzx,
         Tzx({TzxData(tapeBlocks[0]), TzxData(tapeBlocks[1]), TzxData(tapeBlocks[2]), TzxData(tapeBlocks[3])}), "",
         "tap-data: Data: 6912 bytes", tapeScreen},
        {"TZX: every block counted, a pure data block", zx::Format::Tzx,
         Tzx({Cat({{0x30, 4}, Text("Game")}), TzxData(tapeBlocks[0]), TzxData(tapeBlocks[1]), {0x20, 0xE8, 0x03},
              TzxData(tapeBlocks[2]),
              Cat({{0x14}, Le16(855), Le16(1710), {8}, Le16(0), Le16(tapeBlocks[3].size() - 2), {0},
                   Bytes(tapeBlocks[3].begin() + 2, tapeBlocks[3].end())})}),
         "", "tap-data: Data: 6912 bytes", {screen, 1, "block6"}},
        {"PZX: the header block counted", zx::Format::Pzx,
         Pzx({PzxHeader({"Game"}), PzxData(tapeBlocks[0]), PzxData(tapeBlocks[1]), PzxData(tapeBlocks[2]),
              PzxData(tapeBlocks[3])}),
         "", "tap-data: Data: 6912 bytes", {screen, 1, "block5"}},
        {"TAP: a headerless screen after a loader with BORDER 6", zx::Format::Tap,
         Cat({TapProgram("loader", 10, loader(6)), TapBlock(0xFF, screen)}), "",
         "tap-data: Headerless: 6912 bytes, flag 0xFF", {screen, 6, "block3"}},
        {"TZX: a headerless screen alone", zx::Format::Tzx, Tzx({TzxData(TapBlock(0xFF, screen))}), "",
         "tap-data: Headerless: 6912 bytes, flag 0xFF", {screen, std::nullopt, "block1"}},
        {"TRD", zx::Format::Trd, trd, "", "catalogue-entry: screen.C: start 16384, length 6912, 27 sectors",
         fileScreen},
        {"SCL", zx::Format::Scl, Scl(files), "", "catalogue-entry: screen.C: start 16384, length 6912, 27 sectors",
         fileScreen},
        {"FDI", zx::Format::Fdi, Fdi(trd, "", 3), "",
         "catalogue-entry: screen.C: start 16384, length 6912, 27 sectors", fileScreen},
        {"Hobeta", zx::Format::Hobeta, Hobeta("screen", 'C', 16384, 6912, screen), "",
         "catalogue-entry: screen.C: start 16384, length 6912, 27 sectors", fileScreen},
        {"+3 DSK", zx::Format::Dsk, Dsk(plus3), "SCREEN.SCR",
         "file-header: +3DOS header: Bytes, start 16384, length 6912", {screen, std::nullopt, "SCREEN.SCR"}},
        {"MDR", zx::Format::Mdr, Mdr("SCREENS", records, 16), "",
         "catalogue-entry: screen: Bytes, start 16384, length 6912, 14 records", {screen, std::nullopt, "screen"}},
        {"Z80 version 1, border 3", zx::Format::Z80, z80v1, "",
         "snapshot-info: Z80 snapshot, version 1: ZX Spectrum 48K, compressed", display(screen, 3)},
        {"Z80 version 3, 48K, flags 0xFF", zx::Format::Z80, z80v3, "",
         "snapshot-info: Z80 snapshot, version 3: ZX Spectrum 48K", display(screen, 0)},
        {"Z80 128K", zx::Format::Z80, z80With128(banks, 0x10), "",
         "snapshot-info: Z80 snapshot, version 3: ZX Spectrum 128K", display(screen, 0)},
        {"Z80 128K, the shadow screen", zx::Format::Z80, z80With128(banks, 0x18), "",
         "snapshot-info: Z80 snapshot, version 3: ZX Spectrum 128K", display(shadow, 0)},
        {"SNA 48K, border 4", zx::Format::Sna, sna48, "", "snapshot-info: SNA snapshot: ZX Spectrum 48K",
         display(screen, 4)},
        {"SNA 128K", zx::Format::Sna, Sna128(banks, 0), "",
         "snapshot-info: SNA snapshot: ZX Spectrum 128K, RAM bank 0 paged in", display(screen, 0)},
        {"SNA 128K, the shadow screen", zx::Format::Sna, sna128Shadow, "",
         "snapshot-info: SNA snapshot: ZX Spectrum 128K, RAM bank 0 paged in", display(shadow, 0)},
        {"SNA 128K, the shadow screen paged in", zx::Format::Sna, sna128ShadowPaged, "",
         "snapshot-info: SNA snapshot: ZX Spectrum 128K, RAM bank 7 paged in", display(shadow, 0)},
        {"SZX 48K, border 5", zx::Format::Szx,
         Szx(1, {spcr(5, 0), SzxRamPage(5, pageWith(screen), true), SzxRamPage(2, Bytes(Page, 0), false),
                 SzxRamPage(0, Bytes(Page, 0), true)}),
         "", "snapshot-info: SZX 1.4: ZX Spectrum 48K", display(screen, 5)},
        {"SZX 128K, the shadow screen", zx::Format::Szx,
         Szx(2, {spcr(2, 0x18), SzxRamPage(5, pageWith(screen), true), SzxRamPage(7, pageWith(shadow), false)}), "",
         "snapshot-info: SZX 1.4: ZX Spectrum 128K", display(shadow, 2)},
        {"SZX 48K ignores the port", zx::Format::Szx,
         Szx(1, {spcr(7, 0x18), SzxRamPage(5, pageWith(screen), false), SzxRamPage(7, pageWith(shadow), false)}),
         "", "snapshot-info: SZX 1.4: ZX Spectrum 48K", display(screen, 7)},
    };
}

namespace {

// PatternScreen's cells.
constexpr int kColumns = 32;
constexpr int kRows = 24;

// Cells next to each other, across or down, get different colours, so a drawing that is off by one
// cell is noticed.
int paperOf(int column, int row)
{
    return (column + row) % 8;
}

} // namespace

Bytes PatternScreen()
{
    // Clear pixels show the paper colour, so just the one cell filled below shows its ink.
    Bytes screen(zx::ScreenSize, 0);
    // The top-right cell's eight pixel lines: line y of the top third is at
    // 256 * y from the start, its cell column the byte within.
    for (int y = 0; y < 8; ++y)
        screen[static_cast<std::size_t>(256 * y + kColumns - 1)] = 0xff;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int paper = paperOf(column, row);
            const int bright = row >= 12 ? 0x40 : 0;
            // The attribute byte holds the brightness in bit 6, the paper in bits 3 to 5 and the
            // ink in bits 0 to 2. Ink and paper differ in each cell, as 7 - paper cannot equal
            // paper. Row 12, column 3 has paper 7 and ink 0, which gives 0x78 at 387 bytes past
            // the bitmap.
            screen[zx::BitmapSize + static_cast<std::size_t>(row * kColumns + column)] =
                static_cast<std::uint8_t>(bright | paper << 3 | (7 - paper));
        }
    return screen;
}

// Gives the colour PatternScreen must show at a pixel, with 8 to 15 for the bright half, and has
// to change along with it. It expects x from 0 to 255 and y from 0 to 191. Pixel (24, 96) is in
// row 12, column 3, so it is 7 + 8 = 15.
int PatternScreenColour(int x, int y)
{
    const int column = x / 8;
    const int row = y / 8;
    const int paper = paperOf(column, row);
    // The filled cell is the one place where the ink shows: its paper is 31 % 8 = 7, so pixel
    // (248, 0) is 0.
    const int colour = column == kColumns - 1 && row == 0 ? 7 - paper : paper;
    return colour + (row >= 12 ? 8 : 0);
}

} // namespace zxtest
