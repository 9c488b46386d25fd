// Pictures written as PNG files (libpng): a ZX screen saved from the window
// or written by the command line's --screens.
#pragma once

#include "formats/zx/screen.h"
#include "output/save.h"

#include <filesystem>
#include <string>

namespace output {

// The PNG file of `image` (8-bit RGB, no interlace), whole in memory; empty
// for an empty image. Throws std::bad_alloc only.
std::string EncodePng(const zx::Image& image);

// Writes `image` as PNG to `target`. With `replace`, as Save As writes
// (whole or not at all, an existing file replaced only when the new one is
// complete); without it, an existing target is never touched: the file is
// made only if nothing has that name (SaveError Create with EEXIST).
// Throws SaveError.
void SavePicture(const std::filesystem::path& target, const zx::Image& image, bool replace);

} // namespace output
