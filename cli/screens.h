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
