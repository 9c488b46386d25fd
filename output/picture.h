// Pictures written as PNG files (libpng): a ZX screen saved from the window
// or written by the command line's --screens.
#pragma once

#include "formats/zx/screen.h"
#include "output/save.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace output {

// The PNG file of `image` (8-bit RGB, no interlace), whole in memory; empty
// for an empty image. Throws std::bad_alloc only.
std::string EncodePng(const zx::Image& image);

// The file name of picture `picture` of the source named `source` (as
// listed: "game.zip/GAME.TZX", escaped or not), the `copy`th of that name
// in a run: "<source>.<picture>.png", and from the second copy on
// "<source>.<picture>.<copy>.png". The one rule that makes names safe:
// - both names are shown as common::DisplayName shows them (control bytes,
//   invalid UTF-8 and direction marks become escapes), so an escaped and an
//   unescaped name give the same file; a backslash becomes "_";
// - the path's "/" become ".", its empty, "." and ".." parts are dropped
//   ("/home/me/../game.tap" gives "home.me.game.tap");
// - leading dots and dashes become "_" (no hidden file, no name read as an
//   option);
// - the whole stays within 255 bytes: the picture's name is cut to 64, then
//   the source's loses its start (its file and member names last longest),
//   on character boundaries.
// An empty source is "_", an empty picture "screen".
std::string PictureFileName(std::string_view source, std::string_view picture, unsigned copy = 1);

// Writes `image` as PNG to `target`. With `replace`, as Save As writes
// (whole or not at all, an existing file replaced only when the new one is
// complete); without it, an existing target is never touched: the file is
// made only if nothing has that name (SaveError Create with EEXIST).
// Throws SaveError.
void SavePicture(const std::filesystem::path& target, const zx::Image& image, bool replace);

} // namespace output
