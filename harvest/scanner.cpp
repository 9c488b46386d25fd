// The printable-run scanner: cuts a source's bytes into runs, block by
// block, with the kernel chosen for this processor, and lists them.
#include "harvest/runscanner.h"

#include "harvest/listing.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace harvest {
namespace {

// The lines a group lists lie within its bytes, but for the one character
// each may take from a high byte.
constexpr std::size_t kFixedRoom = 2 * kernel::kGroupBytes;

} // namespace

BlockBuffer::BlockBuffer(std::size_t capacity)
    : capacity_(capacity), bytes_(std::make_unique_for_overwrite<unsigned char[]>(capacity + kernel::kWord + kernel::kReadAhead))
{
    std::memset(bytes_.get() + capacity, 0, kernel::kWord + kernel::kReadAhead);
}

RunScanner::RunScanner(std::int32_t tolerance, ScanResult& result, std::uint64_t base)
    : tolerance_(tolerance)
    , result_(result)
    , kernel_(kernel::ChosenKernel())
    , lengths_(tolerance)
    , walker_(kernel_.walkerFor(tolerance))
    , verdicts_(std::make_unique_for_overwrite<kernel::Verdict[]>(kernel::kMaxVerdicts))
    , blockBase_(base)
    , texts_(std::make_unique_for_overwrite<kernel::LineText[]>(kernel::kMaxVerdicts))
    , lines_(std::make_unique_for_overwrite<std::size_t[]>(kernel::kMaxVerdicts))
    , credits_(std::make_unique_for_overwrite<std::uint32_t[]>(kernel::kMaxVerdicts))
    , fixed_(std::make_unique<char[]>(kFixedRoom + kernel::kReadAhead))
{
}

// One verdict's line goes to AllStrings; its text is kept aside for the
// credit test.
inline void RunScanner::list(const unsigned char* block, const kernel::Verdict& verdict)
{
    using kernel::Verdict;
    if (!(verdict.flags & Verdict::Judged)) [[unlikely]] {
        listFromBytes(block, verdict.start, verdict.end);
        return;
    }
    const std::uint64_t offset = blockBase_ + verdict.first;
    const std::size_t size = verdict.last - verdict.first;
    if (size == 0) {
        result_.AllStrings.push_back({}, offset);
        return;
    }
    const char* text = reinterpret_cast<const char*>(block) + verdict.first;
    if (verdict.flags & (Verdict::HasDelete | Verdict::EndsInExtension)) {
        char* fixed = fixed_.get() + fixedUsed_;
        fixedUsed_ += size;
        std::memcpy(fixed, text, size);
        if (verdict.flags & Verdict::HasDelete)
            std::replace(fixed, fixed + size, '\x7F', ' ');
        if (verdict.flags & Verdict::EndsInExtension)
            fixed[size - 1] = static_cast<char>(block[verdict.end] & 0x7F);
        text = fixed;
    }
    lines_[textCount_] = result_.AllStrings.size();
    texts_[textCount_++] = {text, size};
    result_.AllStrings.appendPadded({text, size}, offset);
}

void RunScanner::scanBlock(unsigned char* block, std::size_t size, bool last)
{
    std::size_t words = size / kernel::kWord;
    if (last && size % kernel::kWord != 0) {
        // Printable padding keeps the final run open, and a run still open
        // at the end is never delivered.
        std::memset(block + size, 'A', kernel::kWord - size % kernel::kWord);
        ++words;
    }
    for (std::size_t w = 0; w < words; w += kernel::kGroupWords) {
        const std::size_t count = walker_(block, w, std::min(kernel::kGroupWords, words - w), lengths_, state_,
                                          verdicts_.get());
        for (std::size_t v = 0; v < count; ++v)
            list(block, verdicts_[v]);
        listCredits();
    }
    if (last)
        return;
    blockBase_ += size;
    // Keep the characters of the run still open for the next block; 0x7F
    // reads as a space.
    const auto blockSize = static_cast<std::int64_t>(size);
    if (state_.runStart >= 0)
        pending_.clear();
    const std::size_t from = pending_.size();
    const std::int64_t runFrom = std::max<std::int64_t>(state_.runStart, 0);
    pending_.append(reinterpret_cast<const char*>(block + runFrom), static_cast<std::size_t>(blockSize - runFrom));
    std::replace(pending_.begin() + static_cast<std::ptrdiff_t>(from), pending_.end(), '\x7F', ' ');
    state_.runStart -= blockSize;
}

// The credit lines among the group's lines, tested all at once.
void RunScanner::listCredits()
{
    const std::size_t found = kernel_.findCredits(texts_.get(), textCount_, credits_.get());
    for (std::size_t c = 0; c < found; ++c) {
        const kernel::LineText& line = texts_[credits_[c]];
        listing::ListCreditLine({line.text, line.size}, lines_[credits_[c]], result_, tidied_);
    }
    textCount_ = 0;
    fixedUsed_ = 0;
}

// A run that began before the kernel's group, maybe in an earlier block:
// collected and judged byte by byte.
void RunScanner::listFromBytes(const unsigned char* block, std::int64_t start, std::size_t end)
{
    scratch_.clear();
    if (start < 0)
        scratch_ = pending_;
    const std::size_t from = scratch_.size();
    const auto inBlock = static_cast<std::size_t>(std::max<std::int64_t>(start, 0));
    scratch_.append(reinterpret_cast<const char*>(block + inBlock), end - inBlock);
    std::replace(scratch_.begin() + static_cast<std::ptrdiff_t>(from), scratch_.end(), '\x7F', ' ');
    const unsigned char b = block[end];
    if (b >= 0xA0 && !scratch_.empty())
        scratch_.push_back((b & 0x7F) == 0x7F ? ' ' : static_cast<char>(b & 0x7F));
    AddFoundString(scratch_, result_, static_cast<std::uint64_t>(static_cast<std::int64_t>(blockBase_) + start));
}

namespace {

// Large enough to make system calls rare, small enough to stay in the
// second-level cache while it is scanned.
constexpr std::size_t kStreamBlock = 256 * 1024;

bool overBudget(const ScanControl* control, const ScanResult& result)
{
    return control != nullptr && control->MemoryBudget != 0 &&
           result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes() > control->MemoryBudget;
}

} // namespace

struct StreamScanner::Private {
    Private(std::int32_t tolerance, ScanResult& result, ScanControl* control)
        : tolerance(tolerance), result(result), control(control), buffer(kStreamBlock)
    {
        scanner.emplace(tolerance, result);
    }

    void scanFilled(bool last)
    {
        scanner->scanBlock(buffer.data(), filled, last);
        position += filled;
        if (control != nullptr)
            control->BytesDone.fetch_add(filled, std::memory_order_relaxed);
        filled = 0;
        if (overBudget(control, result))
            throw MemoryLimitError(std::string(), position);
    }

    const std::int32_t tolerance;
    ScanResult& result;
    ScanControl* const control;
    std::optional<RunScanner> scanner;
    BlockBuffer buffer;
    std::size_t filled = 0;
    std::uint64_t position = 0;
};

StreamScanner::StreamScanner(std::int32_t Tolerance, ScanResult& Result, ScanControl* Control)
    : d(std::make_unique<Private>(Tolerance, Result, Control))
{
}

StreamScanner::~StreamScanner() = default;

void StreamScanner::feed(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t take = std::min(size, kStreamBlock - d->filled);
        std::memcpy(d->buffer.data() + d->filled, bytes, take);
        d->filled += take;
        bytes += take;
        size -= take;
        if (d->filled == kStreamBlock)
            d->scanFilled(false);
    }
}

void StreamScanner::finish()
{
    d->scanFilled(true);
    d->scanner.emplace(d->tolerance, d->result);
    d->position = 0;
}

std::uint64_t StreamScanner::position() const noexcept
{
    return d->position + d->filled;
}

std::uint64_t StreamScanner::settled() const noexcept
{
    return d->scanner->openRunStart();
}

} // namespace harvest
