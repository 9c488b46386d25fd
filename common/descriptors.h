// Reading from and writing to a file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

// Writes every byte of `bytes` to `fd`, retrying short writes and
// interrupted calls. Returns 0 when all went out, else the errno of the
// write that failed (bytes before it were written). A closed pipe gives
// EPIPE only where SIGPIPE is ignored; otherwise the signal ends the program
// as it ends any other tool.
int WriteAll(int fd, std::string_view bytes) noexcept;

// Reads `size` bytes at `offset` of `fd` into `into`, retrying short reads
// and interrupted calls; fewer only at the end of the file. Sets `got` to
// the bytes read. Returns 0, else the errno of the read that failed (`got`
// then counts the bytes read before it).
int ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset, std::size_t& got) noexcept;

} // namespace common
