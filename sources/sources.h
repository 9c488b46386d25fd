// What a user names, read as sources for the engine: the one place that
// opens a file to scan it and decides how its bytes are read.
//
// A file is opened and locked once (harvest::ScanFile), then judged by its
// content, never by its name: zip, 7z, rar and tar archives (tar also
// compressed) and single gzip, bzip2, xz, lzma and zstd streams are scanned
// member by member; any other file, including containers that hold their
// members uncompressed (ar, cpio, ISO images), is scanned exactly as
// harvest::ExtractRuns scans it, through the same descriptor.
//
// Each member's bytes go through the engine's rules as if it were a file of
// its own: no run crosses from one member to the next, and every line's tag
// is its offset inside its member. Members are streamed in blocks, never held
// whole in memory; member names are only shown, never used as paths, and
// nothing is written anywhere. A member that is itself an archive is opened
// too, down to Options::MaxDepth levels.
//
// Derived sources: a file or member that a format decoder recognises as
// holding compressed or scattered bytes (a snapshot's memory, a disk read
// from its tracks) also gives those bytes, decoded, as sources of their own,
// named below it ("game.szx/RAM bank 5") and scanned as members are: their
// own offsets, their structure decoded again, the same depth and expansion
// limits. The source they come from always keeps its own lines, listed
// first: a snapshot's raw bytes still give their strings, then each
// decoded source gives its own. A plain file that gives derived sources
// becomes the first of Result.Sources itself.
//
// Standard library and libarchive only; no window code.
#pragma once

#include "harvest/harvest.h"
#include "result/result.h"
#include "sources/settings.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sources {

// How the file scanned is named in Result.Sources and in problems; members
// are always named below it ("game.zip/GAME.TZX").
enum class Naming {
    FileName,  // its file name, shown escaped (see common::DisplayName)
    Path,      // the path as given, shown escaped
    PathBytes, // the exact bytes of the path and of member names, for
               // output that escapes on its own
};

// How the sources layer reads for its caller, beside what the user chose
// (ScanSettings): its limits, how sources are named, what it hands over.
struct Options {
    // Archive levels opened, the file itself being the first: a member of
    // the last level is scanned as bytes even when it is an archive.
    int MaxDepth = 3;
    // Decompression bombs: the scan stops once the members (at every level,
    // counted together) have expanded to more than the larger of
    // ExpansionFloor bytes and ExpansionRatio times the archive's size.
    std::uint64_t ExpansionFloor = std::uint64_t{4} << 30;
    std::uint64_t ExpansionRatio = 100;
    Naming Names = Naming::FileName;
    // A file whose size is not known when it is opened (a pipe, a device, a
    // /proc file reporting size 0) is read as a stream to its end. Off, it
    // is scanned as ExtractRuns scans it: its size when opened, so nothing;
    // when it turns out to have bytes, a problem of kind UnknownSize says so.
    bool ReadStreams = false;
    // When set, a file scanned as plain bytes, and a stream, hand their
    // lines to it piece by piece, in order, while later pieces are still
    // being read (see harvest::ExtractRunsPieceByPiece; a stream's pieces
    // come every few MB of lines), and Result's lists stay empty; structure
    // lines still come in Result.Structure. An archive's members and files
    // that are decoded (for their structure lines or derived sources) still
    // fill Result.
    harvest::PieceReceiver Pieces;
};

// Something that could not be read, kept as a value; Text() words it.
struct Problem {
    enum class Kind {
        Unreadable,     // "Cannot read "<Source>". <reason>."
        ExpansionLimit, // the decompression bomb stop; Limit holds the bytes
        UnknownSize,    // nothing read: the file's size is not known
        TrailingData,   // Limit bytes follow a compressed stream, listed apart
    };
    Kind What = Kind::Unreadable;
    // The source as shown, escaped: "game.zip/GAME.TZX".
    std::string Source;
    // The system's reason as an errno value, or 0 when Detail gives it.
    int Error = 0;
    std::string Detail;
    std::uint64_t Limit = 0;
};

// A problem's message, one sentence or two, ending in a full stop. The one
// place where problems are worded.
std::string Text(const Problem& problem);

struct ScanOutcome {
    harvest::ScanEnd End = harvest::ScanEnd::Finished;
    // One per thing that could not be read, in scan order, and the stop of a
    // decompression bomb. Whatever could be read is in the result all the
    // same.
    std::vector<Problem> Problems;
};

// Scans the file `Path` with `Settings` and fills `Result`.
//
// With Settings.LookInside off, every file is scanned as its own bytes,
// exactly as ExtractRuns scans it, and gives no derived sources. With
// Settings.Structure, tape, disk and snapshot images (recognised by
// content, at most zx::MaxDecodedSize bytes) also give their structure
// lines, in Result.Structure: plain files, archive members, derived sources
// and streams alike (a stream's bytes are kept up to that size as they are
// read, and decoded at its end); a larger one whose head is an image's gives
// one "stopped" line saying it is too large. Off, Result.Structure stays
// empty, and derived sources are still scanned; a stream gives none. Control.MemoryBudget and
// Control.Threads are set from Settings.
//
// With Settings.Encodings a 16-bit one, every source (plain files, members,
// derived sources, streams) is read by the 16-bit rules of harvest/wide.h in
// place of the 7-bit ones, each on one thread; with All, by both rules, the
// lines of each source merged in offset order (harvest::MixedScanner; a
// plain file by harvest::ExtractMixedRuns). Either way each line's encoding
// is marked (harvest::ScanResult::Encodings), and a plain file's lines still
// go to Options::Pieces piece by piece. Structure lines do not depend on it.
//
// An archive fills Result.Sources with one entry per member scanned (and
// per source derived from one, after it), in archive order, named after the
// file (see Naming) and the member's path, for example "game.zip/GAME.TZX"
// or "outer.zip/inner.zip/GAME.TZX" (a source may list no lines). Any other
// file leaves Sources empty, unless it gives derived sources: it is then the
// first source itself, and they follow.
//
// Throws harvest::FileError (Open) when the file cannot be opened or locked,
// the result then untouched; the file stays locked against others while it
// is scanned. A read that fails part-way throws FileError (Read), keeping
// what was listed. Control.BytesTotal is the file's size (0 for a stream)
// and Control.BytesDone the bytes of it read so far; Control.Cancel stops the
// scan before its next block (End is then Cancelled, and what was listed
// stays); past Control.MemoryBudget the scan throws harvest::MemoryLimitError.
ScanOutcome ScanPath(const std::filesystem::path& Path, const ScanSettings& Settings, result::ScanResult& Result,
                     harvest::ScanControl& Control, const Options& Options = {});

// Scans the open descriptor `Fd` (standard input, say) as a stream to its
// end, named `Name` as given; archives are not looked into, since a stream
// cannot be read twice. The descriptor is neither locked nor closed. A read
// that fails throws FileError (Read) naming `Name`. Of Options, only Pieces
// is used.
ScanOutcome ScanStream(int Fd, const std::string& Name, const ScanSettings& Settings, result::ScanResult& Result,
                       harvest::ScanControl& Control, const Options& Options = {});

// The name Naming gives the file `Path`: the name of its lines when it has no
// Sources, and the start of its members' names.
std::string SourceName(const std::filesystem::path& Path, Naming Names);

} // namespace sources
