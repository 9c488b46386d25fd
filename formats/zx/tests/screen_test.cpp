// Display memory drawn as the Spectrum shows it: bitmap lines in their
// interleaved order, colours by 8x8 cell, the border around.
#include "formats/zx/screen.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using zx::ScreenHeight;
using zx::ScreenWidth;

std::vector<std::uint8_t> blank(std::uint8_t attribute)
{
    std::vector<std::uint8_t> bytes(zx::ScreenSize, 0);
    std::fill(bytes.begin() + zx::BitmapSize, bytes.end(), attribute);
    return bytes;
}

std::uint8_t at(const std::vector<std::uint8_t>& pixels, int x, int y) { return pixels[y * ScreenWidth + x]; }

TEST(ZxScreen, BitmapLinesLieInterleaved)
{
    // Where a pixel line starts in display memory: a third is 2048 bytes, a
    // pixel line within a character row 256 on, a character row 32 on.
    struct Row {
        int Y;
        std::size_t Start;
        int Column;
        std::uint8_t Bits;
    };
    const Row rows[] = {{0, 0, 0, 0x80},      {1, 256, 1, 0x01},     {7, 1792, 2, 0xF0},
                        {8, 32, 3, 0x0F},     {9, 288, 4, 0xAA},     {63, 2016, 5, 0xFF},
                        {64, 2048, 6, 0x18},  {191, 6112, 31, 0x81}};
    std::vector<std::uint8_t> bytes = blank(0x07); // white ink on black
    for (const Row& r : rows)
        bytes[r.Start + r.Column] = r.Bits;
    const std::vector<std::uint8_t> pixels = zx::ScreenPixels(bytes);
    ASSERT_EQ(pixels.size(), std::size_t(ScreenWidth) * ScreenHeight);
    std::map<int, const Row*> byY;
    for (const Row& r : rows)
        byY[r.Y] = &r;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            const auto row = byY.find(y);
            const bool lit = row != byY.end() && x / 8 == row->second->Column
                && (row->second->Bits & (0x80 >> (x % 8))) != 0;
            ASSERT_EQ(at(pixels, x, y), lit ? 7 : 0) << "x " << x << ", y " << y;
        }
}

TEST(ZxScreen, ColoursGoByCell)
{
    struct Cell {
        int Row, Column;
        std::uint8_t Attribute;
        std::uint8_t Ink, Paper;
    };
    const Cell cells[] = {
        {0, 0, 0x0A, 2, 1},       // red on blue
        {23, 31, 0x47, 15, 8},    // bright white on (bright) black
        {5, 17, 0xA1, 1, 4},      // flashing blue on green: ink where set, its first phase
        {12, 3, 0x78, 8, 15},     // bright black on bright white
    };
    std::vector<std::uint8_t> bytes = blank(0x00);
    // The left half of every byte set.
    std::fill(bytes.begin(), bytes.begin() + zx::BitmapSize, 0xF0);
    for (const Cell& c : cells)
        bytes[zx::BitmapSize + c.Row * 32 + c.Column] = c.Attribute;
    const std::vector<std::uint8_t> pixels = zx::ScreenPixels(bytes);
    for (const Cell& c : cells)
        for (int y = c.Row * 8; y < c.Row * 8 + 8; ++y)
            for (int x = c.Column * 8; x < c.Column * 8 + 8; ++x)
                ASSERT_EQ(at(pixels, x, y), x % 8 < 4 ? c.Ink : c.Paper)
                    << "cell " << c.Row << "," << c.Column << " at " << x << "," << y;
    // A cell beside them keeps attribute 0: black on black.
    EXPECT_EQ(at(pixels, 8, 0), 0);
    EXPECT_EQ(at(pixels, 15, 7), 0);
}

TEST(ZxScreen, PaletteHasNormalAndBrightColours)
{
    const auto& palette = zx::Palette();
    EXPECT_EQ(palette[0], (zx::Rgb{0, 0, 0}));
    EXPECT_EQ(palette[1], (zx::Rgb{0, 0, 0xD7}));
    EXPECT_EQ(palette[2], (zx::Rgb{0xD7, 0, 0}));
    EXPECT_EQ(palette[4], (zx::Rgb{0, 0xD7, 0}));
    EXPECT_EQ(palette[7], (zx::Rgb{0xD7, 0xD7, 0xD7}));
    EXPECT_EQ(palette[8], (zx::Rgb{0, 0, 0}));
    EXPECT_EQ(palette[14], (zx::Rgb{0xFF, 0xFF, 0}));
    EXPECT_EQ(palette[15], (zx::Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(ZxScreen, RenderedScaledInsideItsBorder)
{
    std::vector<std::uint8_t> bytes = blank(0x31); // blue ink on yellow paper
    bytes[0] = 0x80;                               // the top left pixel inked
    bytes[6112 + 31] = 0x01;                       // and the bottom right one
    const zx::Image image = zx::RenderScreen(bytes, 2, 2, 4);
    ASSERT_EQ(image.Width, (256 + 8) * 2);
    ASSERT_EQ(image.Height, (192 + 8) * 2);
    ASSERT_EQ(image.Rgb.size(), std::size_t(image.Width) * image.Height * 3);
    const auto rgb = [&](int x, int y) {
        const std::uint8_t* p = &image.Rgb[(std::size_t(y) * image.Width + x) * 3];
        return zx::Rgb{p[0], p[1], p[2]};
    };
    const zx::Rgb red{0xD7, 0, 0}, blue{0, 0, 0xD7}, yellow{0xD7, 0xD7, 0};
    // The frame: 4 pixels, twice, on every side.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {7, 7}, {527, 0}, {0, 399}, {520, 392}, {7, 200}})
        EXPECT_EQ(rgb(x, y), red) << x << "," << y;
    // The picture's first pixel is 2x2 image pixels at (8, 8).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{8, 8}, {9, 8}, {8, 9}, {9, 9}, {518, 390}, {519, 391}})
        EXPECT_EQ(rgb(x, y), blue) << x << "," << y;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 8}, {8, 10}, {517, 391}, {519, 389}, {264, 200}})
        EXPECT_EQ(rgb(x, y), yellow) << x << "," << y;
}

TEST(ZxScreen, RenderedWithoutBorderIsThePictureAlone)
{
    std::vector<std::uint8_t> bytes = blank(0x61); // bright: blue ink on green paper
    bytes[0] = 0x80;
    const zx::Image image = zx::RenderScreen(bytes, std::nullopt);
    ASSERT_EQ(image.Width, 256);
    ASSERT_EQ(image.Height, 192);
    EXPECT_EQ((zx::Rgb{image.Rgb[0], image.Rgb[1], image.Rgb[2]}), (zx::Rgb{0, 0, 0xFF}));
    EXPECT_EQ((zx::Rgb{image.Rgb[3], image.Rgb[4], image.Rgb[5]}), (zx::Rgb{0, 0xFF, 0}));
}

TEST(ZxScreen, TooFewBytesDrawNothing)
{
    const std::vector<std::uint8_t> bytes(zx::ScreenSize - 1, 0xFF);
    EXPECT_TRUE(zx::ScreenPixels(bytes).empty());
    const zx::Image image = zx::RenderScreen(bytes, 1, 2);
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Height, 0);
    EXPECT_TRUE(image.Rgb.empty());
}

} // namespace
