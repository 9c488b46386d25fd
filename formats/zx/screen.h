// ZX Spectrum screens: 6912 bytes of display memory and the picture they
// show. A decoder that finds a loading screen (a tape's SCREEN$ block, a
// disk's 6912-byte file loading at 16384, a snapshot's display memory)
// hands its bytes out with the structure line that names it; drawing them is
// done here, so that every reader draws them alike.
//
// Standard library only; no window code, no image library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zx {

// Display memory: 6144 bytes of bitmap in the Spectrum's interleaved line
// order, then 768 attribute bytes (ink, paper, bright, flash).
inline constexpr std::size_t ScreenSize = 6912;
inline constexpr std::size_t BitmapSize = 6144;
inline constexpr int ScreenWidth = 256;
inline constexpr int ScreenHeight = 192;

// A screen found in a source.
struct Screen {
    // Exactly ScreenSize bytes.
    std::vector<std::uint8_t> Bytes;
    // The border colour (0-7) where the image sets it: a snapshot's border,
    // the last BORDER n of the tape's BASIC loaded before the screen.
    std::optional<std::uint8_t> Border;
    // What the screen is called within its source, made into file names by
    // the caller: "block4" (a tape's fourth block, counted from 1), "SCREEN.C"
    // (a disk file), "display" (a snapshot's display memory).
    std::string Name;

    friend bool operator==(const Screen&, const Screen&) = default;
};

struct Rgb {
    std::uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The Spectrum's colours by index: 0-7 normal (black, blue, red, magenta,
// green, cyan, yellow, white), 8-15 the same bright; 8 is black as 0 is, so
// 15 colours in all.
const std::array<Rgb, 16>& Palette();

// The picture `bytes` (ScreenSize of them) show: ScreenWidth x ScreenHeight
// palette indices, row by row from the top left. Flash is drawn in its first
// phase (ink where the bitmap is set). Fewer bytes than ScreenSize give an
// empty vector.
std::vector<std::uint8_t> ScreenPixels(std::span<const std::uint8_t> bytes);

// An image in 8-bit RGB, row by row, 3 bytes a pixel.
struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb;
};

// The picture as RGB, `scale` times its size (1 or more) and, when `border`
// is set, framed by `borderWidth` pixels (before scaling) of that colour on
// every side. Fewer bytes than ScreenSize give an empty image.
Image RenderScreen(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> border, int scale = 1,
                   int borderWidth = 32);

} // namespace zx
