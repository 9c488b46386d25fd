// The files a lister run scans, in the order they are listed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

// One file to scan, or a folder that could not be read.
struct WalkItem {
    std::size_t Index = 0;      // 0, 1, 2... in walk order
    std::filesystem::path Path; // as given, or joined onto the given folder
    int FolderError = 0;        // errno when Path is a folder that could not be read
};

// Hands out the paths of the command line in order. With `recursive`, a
// path that is a folder (a symbolic link given on the command line is
// followed) is replaced by its contents, depth first, each folder's entries
// in byte order of their names: regular files and symbolic links that do
// not lead to a folder are handed out; folders are entered; symbolic links
// to folders, devices, pipes and sockets are skipped. Without it every path
// is handed out as it is. Folders are read one at a time as the walk gets
// to them, so memory stays small whatever the number of files.
class PathWalker {
public:
    PathWalker(std::vector<std::filesystem::path> paths, bool recursive);
    ~PathWalker();
    PathWalker(const PathWalker&) = delete;
    PathWalker& operator=(const PathWalker&) = delete;

    // The next item; nullopt at the end. Not thread-safe.
    std::optional<WalkItem> next();

    // Whether any path given is a folder that will be walked.
    bool walksFolders() const noexcept { return walksFolders_; }

private:
    struct Folder;
    std::vector<std::filesystem::path> paths_;
    std::size_t nextPath_ = 0;
    bool recursive_;
    bool walksFolders_ = false;
    std::vector<std::unique_ptr<Folder>> stack_;
    std::size_t nextIndex_ = 0;
};

} // namespace cli
