#include "output/replacingfile.h"

#include "common/descriptors.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output {

namespace fs = std::filesystem;

namespace {

// Links followed to the file they name, at most: as many as the system
// follows in a path.
constexpr int kMostLinks = 40;

// Bytes written between two starts of their writing back to the disk.
constexpr off_t kWritebackStep = off_t{8} << 20;

// What the words of a refusal call a file of type `mode`; null for the types
// that may be replaced.
const char* refusedType(mode_t mode)
{
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    return nullptr;
}

} // namespace

ReplacingFile::ReplacingFile(fs::path target)
    : named_(std::move(target))
    , target_(named_)
{
    // The link chain, followed here rather than by the system, so that the
    // new file is made beside the file it replaces.
    struct stat existing {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(target_.c_str(), &existing) != 0) {
            if (errno != ENOENT)
                fail(SaveError::Operation::Create, errno);
            break;
        }
        if (!S_ISLNK(existing.st_mode)) {
            exists = true;
            break;
        }
        if (hops == kMostLinks)
            fail(SaveError::Operation::Create, ELOOP);
        std::error_code ec;
        const fs::path link = fs::read_symlink(target_, ec);
        if (ec)
            fail(SaveError::Operation::Create, ec.value());
        target_ = link.is_absolute() ? link : target_.parent_path() / link;
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            fail(SaveError::Operation::Create, EISDIR);
        if (const char* type = refusedType(existing.st_mode))
            throw SaveError(SaveError::Operation::Create, named_,
                            std::string("It is ") + type + ", not a regular file");
        mode_ = existing.st_mode & 07777;
        keepMode_ = true;
    }

    folder_ = target_.parent_path();
    if (folder_.empty())
        folder_ = ".";
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        openNamed();
    else if (fd_ < 0)
        fail(SaveError::Operation::Create, errno);
}

ReplacingFile::~ReplacingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!tempName_.empty())
        ::unlink(tempName_.c_str());
}

void ReplacingFile::write(std::string_view bytes)
{
    if (const int error = common::WriteAll(fd_, bytes))
        fail(SaveError::Operation::Write, error);
    written_ += static_cast<off_t>(bytes.size());
    // Only a start: it does not wait, and fsync() reports any error.
    if (written_ - writtenBack_ >= kWritebackStep) {
        ::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
        writtenBack_ = written_;
    }
}

void ReplacingFile::commit()
{
    // An existing target keeps its permissions; a new one gets those the
    // user's umask gives.
    if (keepMode_ && ::fchmod(fd_, mode_) != 0)
        fail(SaveError::Operation::Write, errno);
    // On the disk before it takes the target's place, so that a crash
    // leaves the old file or the new one, never a part of it.
    if (::fsync(fd_) != 0)
        fail(SaveError::Operation::Write, errno);
    if (tempName_.empty())
        giveName();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail(SaveError::Operation::Write, errno);
    if (::rename(tempName_.c_str(), target_.c_str()) != 0)
        fail(SaveError::Operation::Write, errno);
    tempName_.clear();
}

void ReplacingFile::fail(SaveError::Operation operation, int error) const
{
    throw SaveError(operation, named_, error);
}

fs::path ReplacingFile::randomName() const
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name = ".";
    name += target_.filename().string();
    name += '.';
    name += suffix;
    name += ".part";
    return folder_ / name;
}

void ReplacingFile::openNamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = randomName();
        fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = name;
            return;
        }
        if (errno != EEXIST)
            fail(SaveError::Operation::Create, errno);
    }
    fail(SaveError::Operation::Create, EEXIST);
}

// Links the unnamed file into its folder under a hidden name, the step
// before the rename.
void ReplacingFile::giveName()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = randomName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
            tempName_ = name;
            return;
        }
        if (errno != EEXIST)
            fail(SaveError::Operation::Write, errno);
    }
    fail(SaveError::Operation::Write, EEXIST);
}

} // namespace output
