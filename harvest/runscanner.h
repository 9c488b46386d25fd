// Inside the engine: the rules applied to a source's bytes block by block,
// for the file scan and the stream scanner alike.
#pragma once

#include "harvest/harvest.h"
#include "harvest/kernel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace harvest {

// A block buffer: room for the block, a word of padding and what the
// kernel reads ahead. The room past the block is zeroed once.
class BlockBuffer {
public:
    explicit BlockBuffer(std::size_t capacity);
    unsigned char* data() const noexcept { return bytes_.get(); }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    std::size_t capacity_;
    std::unique_ptr<unsigned char[]> bytes_;
};

class RunScanner {
public:
    // Lines get offsets counted from `base`, the offset of the first byte
    // this scanner will see.
    RunScanner(std::int32_t tolerance, ScanResult& result, std::uint64_t base = 0);

    // `block` (from a BlockBuffer) holds `size` bytes; unless `last`, `size`
    // is a multiple of kernel::kWord. `last` says no bytes follow: a run
    // still open then is dropped.
    void scanBlock(unsigned char* block, std::size_t size, bool last);

    // Offset in the source of the next byte to scan.
    std::uint64_t position() const noexcept { return blockBase_; }
    // Offset of the first byte of the run open now; position() when none is.
    std::uint64_t openRunStart() const noexcept
    {
        return blockBase_ + static_cast<std::uint64_t>(state_.runStart);
    }

private:
    [[gnu::always_inline]] inline void list(const unsigned char* block, const kernel::Verdict& verdict);
    void listFromBytes(const unsigned char* block, std::int64_t start, std::size_t end);
    void listCredits();

    const std::int32_t tolerance_;
    ScanResult& result_;
    const kernel::Kernel& kernel_;
    const kernel::RunLengths lengths_;
    const kernel::GroupWalker walker_;
    kernel::WalkState state_;
    std::unique_ptr<kernel::Verdict[]> verdicts_;
    std::uint64_t blockBase_; // offset in the source of the block's first byte
    std::string pending_;     // the open run's characters from earlier blocks
    std::string scratch_;
    std::string tidied_;
    // The group's lines, for the credit test: where their text is, and
    // their lines in AllStrings.
    std::unique_ptr<kernel::LineText[]> texts_;
    std::unique_ptr<std::size_t[]> lines_;
    std::unique_ptr<std::uint32_t[]> credits_;
    std::size_t textCount_ = 0;
    // The group's lines whose characters needed fixing, back to back, with
    // room to read ahead.
    std::unique_ptr<char[]> fixed_;
    std::size_t fixedUsed_ = 0;
};

} // namespace harvest
