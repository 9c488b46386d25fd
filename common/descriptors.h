// Writing to a file descriptor.
#pragma once

#include <string_view>

namespace common {

// Writes every byte of `bytes` to `fd`, retrying short writes and
// interrupted calls. Returns 0 when all went out, else the errno of the
// write that failed (bytes before it were written). A closed pipe gives
// EPIPE only where SIGPIPE is ignored; otherwise the signal ends the program
// as it ends any other tool.
int WriteAll(int fd, std::string_view bytes) noexcept;

} // namespace common
