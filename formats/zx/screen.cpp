/*
 * Turns display memory into a picture in two steps: ScreenPixels resolves bitmap and attributes
 * into one palette index a pixel, and RenderScreen enlarges these, adds the border and looks the
 * colours up. Both use the same index order as Palette, whose table is built on first use and then
 * shared. Input that is too short yields an empty vector in the first step, which the second
 * passes on as an empty image.
 */
#include "formats/zx/screen.h"

#include <algorithm>

namespace zx {

const std::array<Rgb, 16>& Palette()
{
    // Normal colours at 0xD7 of full strength, bright ones at full strength;
    // the values most emulators settled on.
    static const std::array<Rgb, 16> palette = [] {
        std::array<Rgb, 16> colours{};
        for (int index = 0; index < 16; ++index) {
            const std::uint8_t level = index < 8 ? 0xD7 : 0xFF;
            const int colour = index & 7;
            // Bit 1 is red, bit 2 green and bit 0 blue: index 6 gives red and green, which is
            // yellow, and index 14 the same at full strength.
            colours[index] = {static_cast<std::uint8_t>(colour & 2 ? level : 0),
                              static_cast<std::uint8_t>(colour & 4 ? level : 0),
                              static_cast<std::uint8_t>(colour & 1 ? level : 0)};
        }
        return colours;
    }();
    return palette;
}

std::vector<std::uint8_t> ScreenPixels(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < ScreenSize)
        return {};
    std::vector<std::uint8_t> pixels(std::size_t{ScreenWidth} * ScreenHeight);
    for (int y = 0; y < ScreenHeight; ++y) {
        // The bitmap's third (y bits 6-7), then the pixel line within the
        // character row (bits 0-2), then the character row (bits 3-5).
        const std::size_t row = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2);
        // One attribute row serves eight pixel lines. For y = 100 the bitmap row starts at 2048 +
        // 1024 + 128 = 3200 and the attributes at 6144 + 12 * 32 = 6528.
        const std::size_t attributes = BitmapSize + std::size_t(y / 8) * 32;
        for (int column = 0; column < 32; ++column) {
            const std::uint8_t bits = bytes[row + column];
            const std::uint8_t attribute = bytes[attributes + column];
            // Bright lifts ink and paper together: attribute 0x47 gives ink 15 and paper 8.
            const std::uint8_t bright = attribute & 0x40 ? 8 : 0;
            const std::uint8_t ink = (attribute & 7) | bright;
            const std::uint8_t paper = ((attribute >> 3) & 7) | bright;
            std::uint8_t* out = &pixels[std::size_t(y) * ScreenWidth + std::size_t(column) * 8];
            for (int bit = 0; bit < 8; ++bit)
                out[bit] = bits & (0x80 >> bit) ? ink : paper;
        }
    }
    return pixels;
}

Image RenderScreen(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> border, int scale,
                   int borderWidth)
{
    const std::vector<std::uint8_t> pixels = ScreenPixels(bytes);
    if (pixels.empty())
        return {};
    scale = std::max(scale, 1);
    // Without a border colour the frame is 0 whatever width was asked for, so the surrounding
    // colour chosen below is not drawn.
    const int frame = border ? std::max(borderWidth, 0) : 0;
    Image image;
    image.Width = (ScreenWidth + 2 * frame) * scale;
    image.Height = (ScreenHeight + 2 * frame) * scale;
    image.Rgb.resize(std::size_t(image.Width) * image.Height * 3);
    const std::array<Rgb, 16>& palette = Palette();
    const Rgb around = palette[border ? (*border & 7) : 0];
    for (int y = 0; y < image.Height; ++y) {
        const int sy = y / scale - frame;
        std::uint8_t* out = &image.Rgb[std::size_t(y) * image.Width * 3];
        for (int x = 0; x < image.Width; ++x, out += 3) {
            const int sx = x / scale - frame;
            const bool inside = sx >= 0 && sx < ScreenWidth && sy >= 0 && sy < ScreenHeight;
            const Rgb colour = inside ? palette[pixels[std::size_t(sy) * ScreenWidth + sx]] : around;
            out[0] = colour.R;
            out[1] = colour.G;
            out[2] = colour.B;
        }
    }
    return image;
}

} // namespace zx
