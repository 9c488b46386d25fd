/*
 * Recognises tape, disk and snapshot images among sources, decodes them within the memory budget
 * and puts their lines into the scan result. A plain file is read through its descriptor, while a
 * streamed source gathers in StructureCollector; on both routes the head is judged first, the
 * complete bytes are judged again, and DecodeSource does the work. The collector's state only
 * moves forward, from Head to Keeping or Dropped, so blocks must be fed in order and finish()
 * called last.
 */
#include "structure.h"

#include "common/descriptors.h"

#include <algorithm>

namespace sources {
namespace {

bool overBudget(const harvest::ScanControl& control, std::uint64_t bytes)
{
    // A budget of zero means no limit, and using exactly the budget is still allowed.
    return control.MemoryBudget != 0 && bytes > control.MemoryBudget;
}

// Reads up to `size` bytes from the start of `fd`; fewer when it shrank,
// none when it cannot be read.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t size)
{
    std::size_t got = 0;
    return common::ReadAt(fd, into, size, 0, got) == 0 ? got : 0;
}

} // namespace

zx::Format RecogniseSource(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view name)
{
    if (size == 0 || size > zx::MaxDecodedSize)
        return zx::Format::None;
    // Only the part after the last slash is passed on, so a member "t.zip/GAME.TAP" is judged as
    // "GAME.TAP".
    const auto slash = name.rfind('/');
    return zx::Recognise(head.first(std::min(head.size(), zx::HeadSize)), size,
                         slash == std::string_view::npos ? name : name.substr(slash + 1));
}

zx::Format RecogniseTooLarge(std::span<const std::uint8_t> head, std::string_view name)
{
    return RecogniseSource(head, zx::MaxDecodedSize, name);
}

void AppendLines(const std::vector<zx::Line>& lines, result::ScanResult& result)
{
    // A line is a credit by its field or by what its text says: the part the
    // decoder names as the image's own words, or else all of a line not in
    // the decoder's own wording.
    for (const zx::Line& line : lines) {
        // A CreditText that is present but empty means no credit by text; line.Text is not
        // consulted then.
        const bool byText = line.CreditText
                                ? !line.CreditText->empty() && harvest::IsCreditLine(zx::CreditTestText(*line.CreditText))
                                : !zx::IsOwnWording(line.Kind) && harvest::IsCreditLine(zx::CreditTestText(line.Text));
        const bool credit = line.Credit || byText;
        result.Structure.push_back(line.Text, line.Offset, line.Kind, credit);
        // The picture refers to its line by index, size() - 1, so this must follow the push_back
        // of that line. A picture of any other size is left out while its line stays.
        if (line.Picture && line.Picture->Bytes.size() == zx::ScreenSize)
            result.Structure.Pictures.push_back(
                {result.Structure.size() - 1, line.Picture->Name, line.Picture->Bytes, line.Picture->Border});
    }
}

std::vector<zx::DerivedSource> DecodeSource(zx::Format format, std::span<const std::uint8_t> bytes,
                                            const Decoding& decoding, result::ScanResult& result,
                                            const harvest::ScanControl& control, const std::string& memoryName)
{
    if (!decoding.wants(format))
        return {};
    zx::Decoded decoded = zx::DecodeAll(format, bytes);
    if (decoding.Lines)
        AppendLines(decoded.Lines, result);
    if (!decoding.Derived)
        decoded.Sources.clear();
    // Measured after the lines were appended and unwanted sources cleared, so it covers exactly
    // what the caller would hold. Lines already appended stay in `result` when this throws.
    std::uint64_t held = result.ListBytes();
    for (const zx::DerivedSource& source : decoded.Sources)
        held += source.Bytes.size();
    if (overBudget(control, held))
        throw harvest::MemoryLimitError(memoryName, bytes.size());
    // A member of a local is not moved by a plain return; without the move the decoded bytes would
    // be copied.
    return std::move(decoded.Sources);
}

zx::Format RecogniseFile(int fd, std::uint64_t size, std::string_view name)
{
    if (size == 0 || size > zx::MaxDecodedSize)
        return zx::Format::None;
    std::uint8_t head[zx::HeadSize];
    const std::size_t got = readAt(fd, head, static_cast<std::size_t>(std::min<std::uint64_t>(size, zx::HeadSize)));
    return RecogniseSource({head, got}, size, name);
}

void NoteTooLargeFile(int fd, std::uint64_t size, std::string_view name, const Decoding& decoding,
                      result::ScanResult& result)
{
    if (!decoding.Lines || size <= zx::MaxDecodedSize)
        return;
    std::uint8_t head[zx::HeadSize];
    const std::size_t got = readAt(fd, head, zx::HeadSize);
    if (RecogniseTooLarge({head, got}, name) != zx::Format::None)
        AppendLines({zx::TooLargeLine()}, result);
}

std::vector<zx::DerivedSource> DecodeFile(int fd, std::uint64_t size, std::string_view name, const Decoding& decoding,
                                          result::ScanResult& result, const harvest::ScanControl& control,
                                          const std::string& memoryName)
{
    if (size > zx::MaxDecodedSize || control.Cancel.load(std::memory_order_relaxed))
        return {};
    // Checked before the buffer is allocated, counting the whole file on top of the lists already
    // held.
    if (overBudget(control, result.ListBytes() + size))
        throw harvest::MemoryLimitError(memoryName, 0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Cut down to what was really read. A failed read leaves no bytes, which RecogniseSource turns
    // into None and DecodeSource into an empty list.
    bytes.resize(readAt(fd, bytes.data(), bytes.size()));
    // Judged again on the bytes read, which may differ from those scanned
    // when the file changed meanwhile.
    return DecodeSource(RecogniseSource(bytes, bytes.size(), name), bytes, decoding, result, control, memoryName);
}

void StructureCollector::judgeHead(std::uint64_t size)
{
    // Until the source ends its size is unknown: only "more than the head"
    // is, which no format rejects that a larger size would accept. The
    // whole source is judged again once it has ended.
    state_ = decoding_.wants(RecogniseSource(bytes_, size, name_)) ? State::Keeping : State::Dropped;
    if (state_ == State::Dropped)
        std::vector<std::uint8_t>().swap(bytes_);
}

void StructureCollector::feed(const char* data, std::size_t size, const result::ScanResult& result)
{
    while (size > 0 && state_ != State::Dropped) {
        if (state_ == State::Head && bytes_.size() == zx::HeadSize) {
            // Reached only when another byte is waiting behind a full head, hence the size of one
            // more. A source that ends at or before the head's size is first judged in finish().
            judgeHead(zx::HeadSize + 1);
            continue;
        }
        std::size_t take = size;
        if (state_ == State::Head) {
            // A block that crosses the end of the head is split here: the head is filled and
            // judged before the rest is taken.
            take = std::min(size, zx::HeadSize - bytes_.size());
        } else if (bytes_.size() + size > zx::MaxDecodedSize) {
            // Too big for any image a decoder reads.
            tooLarge_ = decoding_.Lines;
            state_ = State::Dropped;
            std::vector<std::uint8_t>().swap(bytes_);
            return;
        }
        if (bytes_.size() + take > bytes_.capacity()) {
            // Doubling keeps the number of reallocations low. With 900 bytes held in a capacity of
            // 1000 and 300 more coming, 2000 is wanted rather than 1200, unless the decoding cap
            // is lower. The budget is charged for the capacity, not just the bytes in use.
            const std::size_t grown = std::max(bytes_.size() + take, bytes_.capacity() * 2);
            const std::size_t wanted = std::min<std::size_t>(grown, zx::MaxDecodedSize);
            if (overBudget(control_, result.ListBytes() + wanted))
                throw harvest::MemoryLimitError({}, 0);
            bytes_.reserve(wanted);
        }
        const auto* from = reinterpret_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + take);
        data += take;
        size -= take;
    }
}

std::vector<zx::DerivedSource> StructureCollector::finish(result::ScanResult& result)
{
    std::vector<zx::DerivedSource> derived;
    if (tooLarge_ && !control_.Cancel.load(std::memory_order_relaxed))
        AppendLines({zx::TooLargeLine()}, result);
    tooLarge_ = false;
    if (state_ != State::Dropped && !bytes_.empty() && !control_.Cancel.load(std::memory_order_relaxed))
        derived = DecodeSource(RecogniseSource(bytes_, bytes_.size(), name_), bytes_, decoding_, result, control_, {});
    // Leaves the collector inert: a later feed() keeps nothing and a second finish() returns
    // nothing.
    state_ = State::Dropped;
    std::vector<std::uint8_t>().swap(bytes_);
    return derived;
}

} // namespace sources
