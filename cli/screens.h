// quelvar --print --screens DIR: the loading screens a scan found, written
// as PNG files into one folder.
#pragma once

#include "result/result.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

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
std::string ScreenFileName(std::string_view source, std::string_view picture, unsigned copy = 1);

// The folder screens are written to, shared by the lister's workers. Within
// a run no file is written twice: a second picture whose name is taken gets
// the next copy number. A file there before the run is replaced only with
// `replace` (as Save As replaces a file), and otherwise left as it is.
class ScreenFolder {
public:
    ScreenFolder(std::filesystem::path folder, bool replace);

    // Writes each of result.Structure.Pictures, drawn at scale 1 and framed
    // by the border where it is known, named after the source its line
    // belongs to (`name` for the scanned file's own lines). Returns, for
    // each picture in order, the path written (the folder as given and the
    // file name), or an empty path where it could not be, with the message
    // why appended to `problems`.
    std::vector<std::filesystem::path> write(const result::ScanResult& result, std::string_view name,
                                             std::vector<std::string>& problems);

private:
    // A file name of `source` and `picture` not yet written in this run.
    std::string claim(std::string_view source, std::string_view picture);

    std::filesystem::path folder_;
    bool replace_;
    std::mutex mutex_;
    std::set<std::string> written_;
};

} // namespace cli
