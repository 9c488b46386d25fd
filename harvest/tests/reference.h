// Plain, byte-at-a-time versions of the engine's rules, written for
// obviousness rather than speed. The tests hold the engine's results
// against these.
#pragma once

#include "harvest/harvest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// Walks `bytes` one at a time exactly as the scanner's rules say and hands
// every delivered run to the engine's own harvest::AddFoundString, so a
// difference from ExtractRuns can only come from the scanner.
void ScanBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result);

// The runs ScanBytes would deliver, untrimmed and unfiltered.
std::vector<std::string> DeliveredRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance);

// The filter's decision for one run.
struct Filtered {
    std::optional<std::string> line;   // what goes to AllStrings, if anything
    std::optional<std::string> credit; // what goes to CreditLines, if anything
};
Filtered FilterRun(std::string_view run);

// The 30 keywords searched in order with std::string::find on the
// lower-cased line.
bool IsCreditLine(std::string_view line);

// Every run of two or more spaces made one space.
std::string RemoveDoubleSpaces(std::string_view line);

} // namespace reference
