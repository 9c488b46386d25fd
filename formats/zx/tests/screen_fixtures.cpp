// Screens whose pixels can be told apart, for the tests that draw them.
#include "fixtures.h"

#include "formats/zx/screen.h"

namespace zxtest {

namespace {

constexpr int kColumns = 32;
constexpr int kRows = 24;

int paperOf(int column, int row)
{
    return (column + row) % 8;
}

} // namespace

Bytes PatternScreen()
{
    Bytes screen(zx::ScreenSize, 0);
    // The top-right cell's eight pixel lines: line y of the top third is at
    // 256 * y from the start, its cell column the byte within.
    for (int y = 0; y < 8; ++y)
        screen[static_cast<std::size_t>(256 * y + kColumns - 1)] = 0xff;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int paper = paperOf(column, row);
            const int bright = row >= 12 ? 0x40 : 0;
            screen[zx::BitmapSize + static_cast<std::size_t>(row * kColumns + column)] =
                static_cast<std::uint8_t>(bright | paper << 3 | (7 - paper));
        }
    return screen;
}

int PatternScreenColour(int x, int y)
{
    const int column = x / 8;
    const int row = y / 8;
    const int paper = paperOf(column, row);
    const int colour = column == kColumns - 1 && row == 0 ? 7 - paper : paper;
    return colour + (row >= 12 ? 8 : 0);
}

} // namespace zxtest
