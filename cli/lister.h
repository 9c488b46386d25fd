// quelvar --print: the lists of many files on standard output.
#pragma once

#include "output/output.h"
#include "sources/settings.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace cli {

// What `quelvar --print` lists and how.
struct ListerOptions {
    result::Lists Lists = result::Lists{result::List::AllStrings};
    // The structure lines of tapes and disk images in place of the strings;
    // with Lists Credits, only those that are credit lines.
    bool Structure = false;
    std::int32_t Tolerance = 5;
    // The text read: 7-bit, or 16-bit in one byte order (-e l, -e b).
    sources::Encodings Encodings = sources::Encodings::SevenBit;
    bool Offsets = false;
    output::Radix OffsetRadix = output::Radix::Hex;
    // Source names before each line (plain text): unset lets the lister
    // decide (on when there is more than one source).
    std::optional<bool> Names;
    bool Recursive = false;
    output::Format Format = output::Format::Text;
    // Archives and compressed files as plain bytes.
    bool Raw = false;
    // Files scanned at a time; 0 for one per core.
    unsigned Jobs = 0;
    bool Quiet = false;
    // The folder the loading screens of ZX images are written to as PNG
    // files (see ScreenFolder in screens.h); unset for none.
    std::optional<std::filesystem::path> Screens;
    // Files already in that folder are replaced rather than left as they are.
    bool Force = false;
    // As given, bytes unchanged; "-" is standard input.
    std::vector<std::filesystem::path> Paths;
};


// Lists what `options` asks for on `out`, messages and progress on `err`.
// A path of "-" is read from standard input, as a stream to its end; so is
// any path whose size is not known (a pipe, a device, /proc files).
// Returns the exit status: 0 when every path was scanned, 1 when any was
// not. A closed output pipe ends the program at once, quietly, by SIGPIPE.
int RunLister(const ListerOptions& options, int out = STDOUT_FILENO, int err = STDERR_FILENO);

} // namespace cli
