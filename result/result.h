// What one scan found, and the questions every reader of it asks: which
// source a line comes from, its offset, where a credit or structure line
// leads in AllStrings, the memory the lists hold, and the one walk over the
// lines source by source that every writer and pane follows.
//
// The engine fills the two lists (harvest::ScanResult); the sources layer
// adds where each source's lines begin and the structure lines the format
// decoders give.
//
// Standard library and the engine's lists only; no window code.
#pragma once

#include "harvest/harvest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace result {

// The three lists of a scan.
enum class List { AllStrings, CreditLines, Structure };

// A set of lists, such as those a writer writes.
class Lists {
public:
    constexpr Lists() = default;
    constexpr Lists(std::initializer_list<List> lists)
    {
        for (const List list : lists)
            bits_ |= bit(list);
    }
    static constexpr Lists Every() { return {List::AllStrings, List::CreditLines, List::Structure}; }

    constexpr bool has(List list) const { return (bits_ & bit(list)) != 0; }
    constexpr Lists with(List list) const
    {
        Lists more = *this;
        more.bits_ |= bit(list);
        return more;
    }
    constexpr bool empty() const { return bits_ == 0; }
    friend constexpr Lists operator|(Lists a, Lists b)
    {
        a.bits_ |= b.bits_;
        return a;
    }
    friend constexpr bool operator==(Lists, Lists) = default;

private:
    static constexpr unsigned bit(List list) { return 1u << static_cast<unsigned>(list); }
    unsigned bits_ = 0;
};

// Where the lines of one source begin, when a scan reads several sources
// (the members of an archive, the bytes a decoder derived from a file).
struct SourceStart {
    std::string Name;        // shown to the user, e.g. "game.zip/GAME.TZX"
    std::size_t FirstLine;   // index of its first line in AllStrings
    std::size_t FirstCredit; // index of its first line in CreditLines
    std::size_t FirstStructure = 0; // index of its first line in Structure
};

// What a source says of itself where a format decoder recognised it (a
// tape's headers, a disk's catalogue, a BASIC listing): lines kept beside
// the two lists, never mixed into them.
//
// A picture a structure line names: the bytes of a ZX screen (see
// formats/zx/screen.h for how they are drawn).
struct StructurePicture {
    // The structure line that names it.
    std::size_t Line = 0;
    // What it is called within its source ("block4", "SCREEN.C").
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    // The border colour, 0-7, where the image sets it.
    std::optional<std::uint8_t> Border;
};

// Lines.tag(i) is the offset in its source of the first byte line i was
// decoded from; its text is UTF-8. Kinds[i] names what the line is (such as
// "tap-header" or "basic-line") and must point to text that lives as long
// as the program, such as a string literal. Credit[i] is 1 for a credit line.
// Pictures are in line order, at most one a line.
struct StructureList {
    harvest::LineList Lines;
    std::vector<std::string_view> Kinds;
    std::vector<char> Credit;
    std::vector<StructurePicture> Pictures;

    std::size_t size() const noexcept { return Lines.size(); }
    bool empty() const noexcept { return Lines.empty(); }
    std::uint64_t Offset(std::size_t line) const noexcept { return Lines.tag(line); }
    bool IsCredit(std::size_t line) const noexcept { return Credit[line] != 0; }
    void push_back(std::string_view text, std::uint64_t offset, std::string_view kind, bool credit);
    // The picture line `line` names, or null.
    const StructurePicture* PictureOf(std::size_t line) const noexcept;
    void clear() noexcept;
};

// Half-open ranges of line numbers.
struct LineRange {
    std::size_t First = 0;
    std::size_t End = 0;
};

// One source's lines in each list, as the walk hands them out.
struct SourceLines {
    // Its index in Sources, or nullopt for the lines listed before the
    // first source: those belong to the file scanned itself.
    std::optional<std::size_t> Source;
    LineRange AllStrings, CreditLines, Structure;

    const LineRange& of(List list) const
    {
        return list == List::AllStrings ? AllStrings : list == List::CreditLines ? CreditLines : Structure;
    }
};

// Everything one scan found. AllStrings and CreditLines are the engine's
// (see harvest::ScanResult for their tags).
struct ScanResult : harvest::ScanResult {
    // The sources in scan order with where their lines begin; empty when
    // every line comes from the one file scanned. Lines listed before the
    // first source belong to that file.
    std::vector<SourceStart> Sources;
    // The structure lines of every source a decoder recognised, in scan
    // order; empty for a file with no recognised structure.
    StructureList Structure;

    // Empties the lists, the structure lines and the sources.
    void clear() noexcept;

    std::size_t size(List list) const noexcept;
    // The offset a line is shown with: its own, or for a credit line that of
    // the AllStrings line it comes from (0 when that is missing).
    std::uint64_t OffsetOf(List list, std::size_t line) const noexcept;
    // The index in Sources of the source line `line` of `list` comes from;
    // nullopt for the lines before the first source (the file's own).
    std::optional<std::size_t> SourceOf(List list, std::size_t line) const noexcept;
    // The source's lines in `list`: the file's own for nullopt.
    LineRange LinesOf(List list, std::optional<std::size_t> source) const noexcept;
    // Where a line leads in AllStrings: a credit line to the line it comes
    // from; a structure line to the first AllStrings line of its source at
    // or after its offset. nullopt when there is none (and for AllStrings).
    std::optional<std::size_t> AllStringsLineOf(List list, std::size_t line) const noexcept;
    // How a line of AllStrings or CreditLines was written (a credit line as
    // the line it comes from); nullopt for a structure line, which the
    // decoders read, not the text rules.
    std::optional<harvest::Encoding> EncodingOf(List list, std::size_t line) const noexcept;
    using harvest::ScanResult::EncodingOf;
    // Bytes the three lists hold, for memory figures and budgets.
    std::uint64_t ListBytes() const noexcept;
};

// The one walk over a result's lines source by source, in scan order: first
// the lines listed before any source (the file's own; handed out only when
// there are some or there are no sources at all), then each source's, every
// source handed out even when it lists nothing.
void ForEachSource(const ScanResult& result, const std::function<void(const SourceLines&)>& lines);

} // namespace result
