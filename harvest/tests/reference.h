// Plain, byte-at-a-time versions of the engine's rules, written for
// obviousness rather than speed. The tests hold the engine's results
// against these.
#pragma once

#include "harvest/harvest.h"
#include "harvest/listing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// A delivered run, untrimmed and unfiltered, with where it stands in the
// bytes: the offset of its first character, and of the byte that ended it.
struct Run {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const Run&, const Run&) = default;
};

// The runs the scanner's rules deliver from `bytes`, in the order they end.
std::vector<Run> DeliveredRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance);

// The filter's decision for one run.
struct Filtered {
    std::optional<std::string> line;   // what goes to AllStrings, if anything
    std::optional<std::string> credit; // what goes to CreditLines, if anything
    std::size_t leadingSpaces = 0;     // characters trimmed off the front
};
Filtered FilterRun(std::string_view run);

// The whole result of `bytes` by the rules above, appended to `result`:
// every line with its offset, every credit line with the index of its
// AllStrings line.
void ScanBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result);
// The same at each of `tolerances`, appending to results[i], from one walk
// of the bytes: a run delivered at some Tolerance is delivered at every
// lower one, so the runs of the lowest are filtered by length.
void ScanBytes(const std::vector<unsigned char>& bytes, const std::vector<std::int32_t>& tolerances,
               std::vector<harvest::ScanResult>& results);

// The runs of 16-bit characters coded 32..126 in `bytes`, little-endian or
// big-endian: each byte phase walked on its own, pair by pair, a run ending
// at any other code, a run open at the end dropped; both phases' runs
// sorted by their start. Runs shorter than `tolerance` (or than 1) are left
// out. `end` is the offset of the pair that ended the run.
std::vector<Run> DeliveredWideRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance, bool bigEndian);

// The whole 16-bit result of `bytes`, appended to `result`: each run
// filtered as FilterRun says, a line standing at its run's start plus two
// bytes for each space trimmed off its front.
void ScanWideBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, bool bigEndian,
                   harvest::ScanResult& result);

// The 7-bit lines of `bytes` (ScanBytes) and its 16-bit lines of both
// byte orders (ScanWideBytes), appended to `result` sorted by offset, at an
// equal offset 7-bit, then little-endian, then big-endian; each credit line
// after the one before it of its own list, pointing at its line's new place.
// A 16-bit line starting before the end of the bytes (two a character) of
// the last line kept of the other byte order is left out, with its credit
// lines. Marked as MixedScanner marks them: no marks until the first
// 16-bit line.
void ScanMixedBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result);

// The 30 keywords searched in order with std::string::find on the
// lower-cased line.
bool IsCreditLine(std::string_view line);

// Every run of two or more spaces made one space.
std::string RemoveDoubleSpaces(std::string_view line);

} // namespace reference
