/*
 * Works out which source each line of a scan's three lists belongs to from where the sources
 * begin, so no line has to record its source. SourceOf finds the last source that begins at or
 * before a line, LinesOf turns a source back into a range that ends where the next one begins, and
 * AllStringsLineOf and ForEachSource build on these. The searches rely on order: the starts in
 * Sources must not fall from one source to the next, in any list, and Pictures must be sorted by
 * line.
 */
#include "result/result.h"

#include <algorithm>

namespace result {

void StructureList::push_back(std::string_view text, std::uint64_t offset, std::string_view kind, bool credit)
{
    Kinds.push_back(kind);
    try {
        Credit.push_back(credit ? 1 : 0);
        Lines.push_back(text, offset);
    } catch (...) {
        // Lines is appended last, so its size is the row count the other two columns must return
        // to, or later rows would pair a text with the wrong kind.
        Kinds.resize(Lines.size());
        Credit.resize(Lines.size());
        throw;
    }
}

const StructurePicture* StructureList::PictureOf(std::size_t line) const noexcept
{
    // The search stops at the first picture at or after the line, which may belong to a later one,
    // hence the equality test below. The pointer returned leads into Pictures and lasts only until
    // that vector changes.
    const auto at = std::lower_bound(Pictures.begin(), Pictures.end(), line,
                                     [](const StructurePicture& picture, std::size_t l) { return picture.Line < l; });
    return at != Pictures.end() && at->Line == line ? &*at : nullptr;
}

void StructureList::clear() noexcept
{
    Lines.clear();
    Kinds.clear();
    Credit.clear();
    Pictures.clear();
}

void ScanResult::clear() noexcept
{
    // Qualified, because a plain clear() here would call this method again without end.
    harvest::ScanResult::clear();
    Sources.clear();
    Structure.clear();
}

std::size_t ScanResult::size(List list) const noexcept
{
    switch (list) {
    case List::AllStrings:
        return AllStrings.size();
    case List::CreditLines:
        return CreditLines.size();
    case List::Structure:
        break;
    }
    return Structure.size();
}

namespace {

std::size_t firstOf(const SourceStart& source, List list)
{
    switch (list) {
    case List::AllStrings:
        return source.FirstLine;
    case List::CreditLines:
        return source.FirstCredit;
    case List::Structure:
        break;
    }
    return source.FirstStructure;
}

} // namespace

std::uint64_t ScanResult::OffsetOf(List list, std::size_t line) const noexcept
{
    // 0 is also a real offset, so a caller can't tell from the result that the line was out of
    // range.
    if (line >= size(list))
        return 0;
    switch (list) {
    case List::AllStrings:
        return Offset(line);
    case List::Structure:
        return Structure.Offset(line);
    case List::CreditLines:
        break;
    }
    const std::size_t at = AllStringsLine(line);
    return at < AllStrings.size() ? Offset(at) : 0;
}

std::optional<std::size_t> ScanResult::SourceOf(List list, std::size_t line) const noexcept
{
    const auto after = std::upper_bound(Sources.begin(), Sources.end(), line,
                                        [list](std::size_t at, const SourceStart& source) { return at < firstOf(source, list); });
    if (after == Sources.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - Sources.begin()) - 1;
}

LineRange ScanResult::LinesOf(List list, std::optional<std::size_t> source) const noexcept
{
    const std::size_t total = size(list);
    if (!source)
        return {0, Sources.empty() ? total : std::min(total, firstOf(Sources.front(), list))};
    if (*source >= Sources.size())
        return {total, total};
    const std::size_t end = *source + 1 < Sources.size() ? firstOf(Sources[*source + 1], list) : total;
    // The start is capped at the list's size first, because std::clamp needs its lower bound no
    // higher than its upper one. Starts of 4 and 4 give the empty range 4-4.
    const std::size_t first = std::min(firstOf(Sources[*source], list), total);
    return {first, std::clamp(end, first, total)};
}

std::optional<std::size_t> ScanResult::AllStringsLineOf(List list, std::size_t line) const noexcept
{
    if (line >= size(list))
        return std::nullopt;
    if (list == List::CreditLines) {
        const std::size_t at = AllStringsLine(line);
        return at < AllStrings.size() ? std::optional(at) : std::nullopt;
    }
    if (list != List::Structure)
        return std::nullopt;
    // The AllStrings lines of the structure line's source rise by offset:
    // the first at or after the structure line's.
    const LineRange range = LinesOf(List::AllStrings, SourceOf(List::Structure, line));
    const std::uint64_t offset = Structure.Offset(line);
    std::size_t low = range.First;
    std::size_t high = range.End;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (AllStrings.tag(middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < range.End ? std::optional(low) : std::nullopt;
}

std::optional<harvest::Encoding> ScanResult::EncodingOf(List list, std::size_t line) const noexcept
{
    switch (list) {
    case List::AllStrings:
        return harvest::ScanResult::EncodingOf(line);
    case List::CreditLines:
        return line < CreditLines.size() ? harvest::ScanResult::EncodingOf(AllStringsLine(line))
                                         : harvest::Encoding::SevenBit;
    case List::Structure:
        break;
    }
    return std::nullopt;
}

std::uint64_t ScanResult::ListBytes() const noexcept
{
    std::uint64_t pictures = Structure.Pictures.capacity() * sizeof(StructurePicture);
    for (const StructurePicture& picture : Structure.Pictures)
        pictures += picture.Bytes.capacity() + picture.Name.capacity();
    return AllStrings.allocatedBytes() + CreditLines.allocatedBytes() + Encodings.capacity() +
           Structure.Lines.allocatedBytes() + pictures;
}

void ForEachSource(const ScanResult& result, const std::function<void(const SourceLines&)>& lines)
{
    const auto rangesOf = [&](std::optional<std::size_t> source) {
        return SourceLines{source, result.LinesOf(List::AllStrings, source), result.LinesOf(List::CreditLines, source),
                           result.LinesOf(List::Structure, source)};
    };
    const SourceLines own = rangesOf(std::nullopt);
    // The file's own ranges begin at 0, so an end above 0 means there are lines. A result with
    // neither lines nor sources still gets one call.
    if (result.Sources.empty() || own.AllStrings.End > 0 || own.CreditLines.End > 0 || own.Structure.End > 0)
        lines(own);
    for (std::size_t k = 0; k < result.Sources.size(); ++k)
        lines(rangesOf(k));
}

} // namespace result
