// Finding one fixed string in a stretch of text, fast: sixteen places are
// tested at once on the string's first and last byte, and only the places
// that pass both are compared in full. Without match case, ASCII letters are
// folded as they are compared, so the text is never copied.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace search {

class LiteralFinder {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    LiteralFinder(std::string_view needle, bool matchCase);

    std::size_t size() const noexcept { return needle_.size(); }

    // Where the first occurrence in text[0, size) begins, or npos.
    std::size_t find(const char* text, std::size_t size) const noexcept;
    std::size_t find(std::string_view text) const noexcept { return find(text.data(), text.size()); }

private:
    bool equalAt(const char* at) const noexcept;

    std::string needle_; // folded to lower case without match case
    bool matchCase_;
    // The first and last byte as compared: each byte of the text is ORed
    // with the mask first, which folds a letter to lower case (and maps a
    // few other bytes onto other bytes, weeded out by equalAt).
    unsigned char first_ = 0, firstMask_ = 0;
    unsigned char last_ = 0, lastMask_ = 0;
};

// ASCII lower case of a byte; every other byte stays as it is.
inline constexpr std::array<unsigned char, 256> kFoldCase = [] {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}();

} // namespace search
