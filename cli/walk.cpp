/*
 * Walks the given paths with an explicit stack of folders that are already read and sorted. Each
 * next() call goes on from the top of that stack, or takes the next given path when the stack is
 * empty, and loops until it has an item or the paths run out. A folder is read whole and closed
 * before it is pushed, so no descriptor stays open between calls. Files and folders that fail draw
 * from one counter, so the indexes have no gaps.
 */
#include "cli/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace cli {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class EntryKind { File, Folder, Skip };

struct Entry {
    std::string Name;
    EntryKind Kind;
};

EntryKind KindOf(int dirFd, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::File; // gone or unreadable: the scan will say which
        // DT_FIFO stands in for the remaining kinds, as the switch below skips them all alike.
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_FIFO;
    }
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK: {
        // Followed to a file; a dangling link is handed out so that its
        // scan reports it.
        struct stat target {};
        if (::fstatat(dirFd, name, &target, 0) != 0)
            return EntryKind::File;
        return S_ISREG(target.st_mode) ? EntryKind::File : EntryKind::Skip;
    }
    default:
        return EntryKind::Skip;
    }
}

} // namespace

struct PathWalker::Folder {
    fs::path Path;
    std::vector<Entry> Entries;
    std::size_t Next = 0;
};

PathWalker::PathWalker(std::vector<fs::path> paths, bool recursive)
    : paths_(std::move(paths))
    , recursive_(recursive)
{
    if (recursive_)
        walksFolders_ = std::any_of(paths_.begin(), paths_.end(), IsFolder);
}

PathWalker::~PathWalker() = default;

std::optional<WalkItem> PathWalker::next()
{
    for (;;) {
        fs::path folder;
        if (!stack_.empty()) {
            Folder& top = *stack_.back();
            if (top.Next == top.Entries.size()) {
                stack_.pop_back();
                continue;
            }
            // Next moves on before the entry is used, so the walk does not meet it again when it
            // comes back from a subfolder.
            const Entry& entry = top.Entries[top.Next++];
            if (entry.Kind == EntryKind::Skip)
                continue;
            fs::path path = top.Path / entry.Name;
            if (entry.Kind == EntryKind::File)
                return WalkItem{nextIndex_++, std::move(path), 0};
            folder = std::move(path);
        } else {
            if (nextPath_ == paths_.size())
                return std::nullopt;
            fs::path path = paths_[nextPath_++];
            if (!recursive_ || !IsFolder(path))
                return WalkItem{nextIndex_++, std::move(path), 0};
            folder = std::move(path);
        }

        // Read the folder's entries at once and sort them.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // On success the stream owns fd and closedir() closes it; only when this fails is fd
        // closed by hand.
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            // Saved first, since close() may change errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return WalkItem{nextIndex_++, std::move(folder), error};
        }
        auto read = std::make_unique<Folder>();
        read->Path = std::move(folder);
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name = d->d_name;
            if (name == "." || name == "..")
                continue;
            read->Entries.push_back({std::string(name), KindOf(fd, d->d_name, d->d_type)});
            // readdir() returns null both at the end and on failure, and errno alone tells them
            // apart; a failed fstatat() in KindOf would otherwise leave a value that looks like a
            // read error.
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        // Entries read before the failure are dropped with the folder, which yields this one item.
        if (error != 0)
            return WalkItem{nextIndex_++, std::move(read->Path), error};
        std::sort(read->Entries.begin(), read->Entries.end(),
                  [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
        stack_.push_back(std::move(read));
    }
}

} // namespace cli
