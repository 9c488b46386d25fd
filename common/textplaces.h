// Places in a list of lines: what the pane shows and what a search finds
// are told in the same terms, so that a match goes to the pane as it is.
#pragma once

// <cstddef> before <compare>: Qt's moc, which reads this header through
// the pane's, fails on <compare> when it comes first.
#include <cstddef>
#include <compare>

namespace common {

// A place between two characters: `column` characters into line `line`.
struct TextPosition {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

// The columns [begin, end) of one line.
struct ColumnRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

} // namespace common
