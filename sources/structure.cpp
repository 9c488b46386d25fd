#include "structure.h"

#include "common/descriptors.h"
#include "formats/zx/zx.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace sources {
namespace {

std::uint64_t listBytes(const harvest::ScanResult& result)
{
    return result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes() +
           result.Structure.Lines.allocatedBytes();
}

bool overBudget(const harvest::ScanControl& control, std::uint64_t bytes)
{
    return control.MemoryBudget != 0 && bytes > control.MemoryBudget;
}

// Appends the lines of a whole source's `bytes` when a decoder recognises
// them, judged on these bytes and their size; a line is a credit by its
// field or by what its text says.
void append(std::span<const std::uint8_t> bytes, harvest::ScanResult& result, const harvest::ScanControl& control,
            const std::string& memoryName)
{
    const zx::Format format = zx::Recognise(bytes.first(std::min(bytes.size(), zx::HeadSize)), bytes.size());
    if (format == zx::Format::None)
        return;
    for (const zx::Line& line : zx::Decode(format, bytes)) {
        const bool credit =
            line.Credit || (!zx::IsOwnWording(line.Kind) && harvest::IsCreditLine(zx::CreditTestText(line.Text)));
        result.Structure.push_back(line.Text, line.Offset, line.Kind, credit);
    }
    if (overBudget(control, listBytes(result)))
        throw harvest::MemoryLimitError(memoryName, bytes.size());
}

// Reads up to `size` bytes from the start of `fd`; fewer when it shrank,
// none when it cannot be read.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t size)
{
    std::size_t got = 0;
    return common::ReadAt(fd, into, size, 0, got) == 0 ? got : 0;
}

} // namespace

void AddFileStructure(int fd, std::uint64_t size, harvest::ScanResult& result, const harvest::ScanControl& control,
                      const std::string& memoryName)
{
    if (size == 0 || size > zx::MaxDecodedSize || control.Cancel.load(std::memory_order_relaxed))
        return;
    std::uint8_t head[zx::HeadSize];
    const std::size_t headSize = readAt(fd, head, static_cast<std::size_t>(std::min<std::uint64_t>(size, zx::HeadSize)));
    if (zx::Recognise({head, headSize}, size) == zx::Format::None)
        return;
    if (overBudget(control, listBytes(result) + size))
        throw harvest::MemoryLimitError(memoryName, 0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    bytes.resize(readAt(fd, bytes.data(), bytes.size()));
    append(bytes, result, control, memoryName);
}

void StructureCollector::judgeHead(std::uint64_t size)
{
    // Until the source ends its size is unknown: only "more than the head"
    // is, which no format rejects that a larger size would accept. The
    // whole source is judged again once it has ended.
    state_ = zx::Recognise(bytes_, size) == zx::Format::None ? State::Dropped : State::Keeping;
    if (state_ == State::Dropped)
        std::vector<std::uint8_t>().swap(bytes_);
}

void StructureCollector::feed(const char* data, std::size_t size, const harvest::ScanResult& result)
{
    while (size > 0 && state_ != State::Dropped) {
        if (state_ == State::Head && bytes_.size() == zx::HeadSize) {
            judgeHead(zx::HeadSize + 1);
            continue;
        }
        std::size_t take = size;
        if (state_ == State::Head) {
            take = std::min(size, zx::HeadSize - bytes_.size());
        } else if (bytes_.size() + size > zx::MaxDecodedSize) {
            // Too big for any tape or disk image.
            state_ = State::Dropped;
            std::vector<std::uint8_t>().swap(bytes_);
            return;
        }
        if (bytes_.size() + take > bytes_.capacity()) {
            const std::size_t grown = std::max(bytes_.size() + take, bytes_.capacity() * 2);
            const std::size_t wanted = std::min<std::size_t>(grown, zx::MaxDecodedSize);
            if (overBudget(control_, listBytes(result) + wanted))
                throw harvest::MemoryLimitError({}, 0);
            bytes_.reserve(wanted);
        }
        const auto* from = reinterpret_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + take);
        data += take;
        size -= take;
    }
}

void StructureCollector::finish(harvest::ScanResult& result)
{
    if (state_ != State::Dropped && !bytes_.empty() && !control_.Cancel.load(std::memory_order_relaxed))
        append(bytes_, result, control_, {});
    state_ = State::Dropped;
    std::vector<std::uint8_t>().swap(bytes_);
}

} // namespace sources
