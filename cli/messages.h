// Messages of the command line, worded as the window words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cli {

// To be called inside a catch block: the message of the error that stopped
// the scan of `path` after `bytesDone` bytes. Its what(), and for running
// out of memory, whenever it happens, the memory budget's words rather than
// "std::bad_alloc".
std::string ScanErrorText(const std::filesystem::path& path, std::uint64_t bytesDone);

} // namespace cli
