// Inside sources: a file or a member opened with libarchive and judged by
// its first header: an archive, no archive, or one too damaged to read.
#pragma once

#include "inputs.h"

#include <string>
#include <vector>

namespace sources {

// A file or member opened with libarchive, at its first entry.
struct Opened {
    enum class Kind { Archive, NotArchive, Damaged };
    ArchivePtr reader;
    archive_entry* entry = nullptr;
    Kind kind = Kind::NotArchive;
    std::string reason; // why a Damaged one cannot be read
    // Where in the file the reader's input begins.
    std::uint64_t start = 0;
    // Why each damaged header before the first entry was skipped.
    std::vector<std::string> damagedHeaders;
};

// Empty input is no archive, though libarchive would call it one of unknown
// format.
Opened OpenFile(FileInput& input);
Opened OpenMember(MemberInput& input);
// The zip file read on from its first local header at or after `from`, one
// header after another, without its central directory.
Opened OpenZipFrom(FileInput& input, std::uint64_t from);

} // namespace sources
