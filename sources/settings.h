// What the user chose for a scan, as one value: made once (by the command
// line from its arguments, by the window from its controls) and passed
// whole down to where each part is used.
#pragma once

#include <cstdint>

namespace sources {

// The text a scan reads: 7-bit text, or 16-bit text in one byte order
// (harvest/wide.h) in its place, or all three together in offset order.
enum class Encodings { SevenBit, Utf16Le, Utf16Be, All };

struct ScanSettings {
    // The shortest run listed; 0 or less lists every run, empty ones too.
    std::int32_t Tolerance = 5;
    // Archives and compressed files read member by member, and the sources
    // a decoder derives from a file scanned too. Off: every file is scanned
    // as its own bytes.
    bool LookInside = true;
    // Tape, disk and snapshot images also give their structure lines.
    bool Structure = true;
    // Bytes the lists of the scan may take; 0 for no limit (see
    // common::ListMemoryBudget for what a scan may have).
    std::uint64_t MemoryBudget = 0;
    // Threads one file may use: 0 lets the scan choose, 1 keeps it on the
    // calling thread.
    unsigned Threads = 0;
    sources::Encodings Encodings = sources::Encodings::SevenBit;
};

} // namespace sources
