/*
 * Loops over write() and pread() until the request is done, the file ends or a call fails with
 * anything but EINTR.
 */
#include "common/descriptors.h"

#include <cerrno>

#include <unistd.h>

namespace common {

int WriteAll(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset, std::size_t& got) noexcept
{
    auto* const bytes = static_cast<char*>(into);
    got = 0;
    while (got < size) {
        // pread() leaves the descriptor's own position alone, so the offset has to move along with
        // the target by what was read so far.
        const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace common
