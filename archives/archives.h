// Scanning inside archives: a file whose content is an archive or a
// compressed stream is scanned member by member.
//
// Recognised by content, never by name: zip, 7z, rar and tar archives (tar
// also compressed) and single gzip, bzip2, xz, lzma and zstd streams. Any
// other file, including containers that hold their members uncompressed (ar,
// cpio, ISO images), is scanned exactly as harvest::ExtractRuns scans it.
//
// Each member's bytes go through the engine's rules as if it were a file of
// its own: no run crosses from one member to the next, and every line's tag
// is its offset inside its member. Members are streamed in blocks, never held
// whole in memory; member names are only shown, never used as paths, and
// nothing is written anywhere. A member that is itself an archive is opened
// too, down to Options::MaxDepth levels.
//
// Standard library and libarchive only; no window code.
#pragma once

#include "harvest/harvest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace archives {

struct Options {
    // Off: every file is scanned as its own bytes, exactly as ExtractRuns.
    bool LookInside = true;
    // Archive levels opened, the file itself being the first: a member of
    // the last level is scanned as bytes even when it is an archive.
    int MaxDepth = 3;
    // Decompression bombs: the scan stops once the members (at every level,
    // counted together) have expanded to more than the larger of
    // ExpansionFloor bytes and ExpansionRatio times the archive's size.
    std::uint64_t ExpansionFloor = std::uint64_t{4} << 30;
    std::uint64_t ExpansionRatio = 100;
};

struct ScanOutcome {
    harvest::ScanEnd End = harvest::ScanEnd::Finished;
    // One message per thing that could not be read, in scan order, for
    // example "Cannot read "game.zip/GAME.TZX". It is encrypted.", and the
    // message of a scan stopped as a decompression bomb. Whatever could be
    // read is in the result all the same.
    std::vector<std::string> Problems;
};

// Scans the file `Path` and fills `Result`.
//
// An archive fills Result.Sources with one entry per member scanned, in
// archive order, named by the file's name and the member's path, for example
// "game.zip/GAME.TZX" or "outer.zip/inner.zip/GAME.TZX" (a source may list
// no lines). Any other file leaves Sources empty.
//
// Opening the file works as in ExtractRuns: the same FileError (Open) with
// the same message when it cannot be opened or locked, the result then
// untouched; the file stays locked against others while it is scanned. A
// read that fails part-way throws FileError (Read), keeping what was listed.
// Control.BytesTotal is the file's size and Control.BytesDone the bytes of
// it read so far; Control.Cancel stops the scan before its next block
// (End is then Cancelled, and what was listed stays); past
// Control.MemoryBudget the scan throws harvest::MemoryLimitError.
ScanOutcome ScanPath(const std::filesystem::path& Path, std::int32_t Tolerance, harvest::ScanResult& Result,
                     harvest::ScanControl& Control, const Options& Options = {});

// A member name as it is shown: control characters, invalid UTF-8 and
// characters that reverse the direction of text become \xNN or \u{NNNN}.
std::string DisplayName(std::string_view Name);

} // namespace archives
