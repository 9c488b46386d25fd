// Inside the engine: the filter's steps, for the scanner to call directly
// on runs it has already measured.
#pragma once

#include "harvest/harvest.h"
#include "harvest/kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace harvest {

// The filter's first forms, kept for the tests that hold the scanner to
// them.

// The line with every run of two or more spaces made a single space.
std::string RemoveDoubleSpaces(std::string_view Line);

// How many characters of `Text` are `Ch`.
int CountChar(std::string_view Text, char Ch);

} // namespace harvest

namespace harvest::listing {

inline constexpr std::string_view kPunctuationChars = kernel::kPunctuationChars;

inline constexpr std::array<bool, 256> kIsPunctuation = [] {
    std::array<bool, 256> table{};
    for (char c : kPunctuationChars)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// A run is rejected when it has punctuation and more of it than a third of
// its length (both counted on the untrimmed run, integer division).
constexpr bool TooMuchPunctuation(std::size_t punctuation, std::size_t length)
{
    return punctuation != 0 && punctuation > length / 3;
}

// Lists a run that passed the punctuation test and began at `RunOffset` of
// its source: trimmed into AllStrings, and tidied into CreditLines when it is
// a credit line.
void ListAcceptedRun(std::string_view Run, std::uint64_t RunOffset, ScanResult& Result);

// Appends a credit line's tidied form to CreditLines, linked to the line of
// AllStrings it stems from. `tidied` is room to tidy in.
void ListCreditLine(std::string_view line, std::size_t allStringsLine, ScanResult& result, std::string& tidied);

} // namespace harvest::listing
