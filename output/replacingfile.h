// The file Save As writes: made beside its target and put in the target's
// place only when complete.
#pragma once

#include "output/save.h"

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace output {

// A new file that takes the place of `target` when it is complete.
//
// It is made in the target's folder, so that renaming it over the target
// replaces the target in one step. Where the system allows, it has no name
// until it is complete (O_TMPFILE), so that nothing is left behind even if
// the program dies while writing; elsewhere it has a hidden name that is
// removed on every way out. A target that is not complete when the file is
// dropped stays as it was.
//
// Only a regular file (or nothing) is replaced. A symbolic link is
// followed, link by link, to the file it names, which is then replaced and
// the link kept; a dangling link gets its file made. A folder, a device, a
// FIFO or a socket is refused before anything is written: renaming over it
// would put a regular file in the place of what the path named.
class ReplacingFile {
public:
    // Throws SaveError (Create) when the target is refused or the new file
    // cannot be made.
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Throws SaveError (Write). Every few megabytes, the system is told to
    // start putting what came so far on the disk, so that the sync before
    // commit() has little left to wait for.
    void write(std::string_view bytes);

    // Makes the file the target. On failure the target is as it was.
    void commit();

private:
    [[noreturn]] void fail(SaveError::Operation operation, int error) const;
    std::filesystem::path randomName() const;
    void openNamed();
    void giveName();

    std::filesystem::path named_;    // the target as the caller named it, for messages
    std::filesystem::path target_;   // the file replaced: named_ with links followed
    std::filesystem::path folder_;
    std::filesystem::path tempName_; // empty while the file has no name
    int fd_ = -1;
    off_t written_ = 0;     // bytes written so far
    off_t writtenBack_ = 0; // of which the disk was asked to take these
    mode_t mode_ = 0;
    bool keepMode_ = false;
};

} // namespace output
