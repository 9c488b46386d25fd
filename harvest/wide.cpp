#include "harvest/wide.h"

#include "common/wording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

namespace harvest {

namespace {

// Blocks read from a file.
constexpr std::size_t kFileBlock = std::size_t{256} << 10;
// Lines handed to a receiver once they take this much memory.
constexpr std::uint64_t kHandOver = std::uint64_t{4} << 20;

bool overBudget(const ScanControl& control, const ScanResult& result)
{
    return control.MemoryBudget != 0 &&
           result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes() > control.MemoryBudget;
}

} // namespace

WideScanner::WideScanner(ByteOrder Order, std::int32_t Tolerance, ScanResult& Result, ScanControl* Control)
    : order_(Order)
    , tolerance_(std::max<std::int32_t>(Tolerance, 1))
    , result_(Result)
    , control_(Control)
{
}

void WideScanner::pair(unsigned first, unsigned second, std::uint64_t at)
{
    const unsigned code = order_ == ByteOrder::LittleEndian ? first | second << 8 : first << 8 | second;
    Phase& phase = phases_[at & 1];
    if (code >= 0x20 && code <= 0x7E) {
        if (phase.run.empty())
            phase.start = at;
        phase.run.push_back(static_cast<char>(code));
        return;
    }
    if (phase.run.size() >= static_cast<std::size_t>(tolerance_)) {
        // AddFoundString counts the spaces trimmed off the front once; each
        // of them is two bytes here.
        const std::size_t lead = phase.run.find_first_not_of(' ');
        const std::uint64_t spaces = lead == std::string::npos ? 0 : lead;
        AddFoundString(phase.run, result_, phase.start + spaces);
    }
    phase.run.clear();
}

void WideScanner::feed(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < size; ++k) {
        if (position_ != 0)
            pair(previous_, bytes[k], position_ - 1);
        previous_ = bytes[k];
        ++position_;
    }
    if (control_ != nullptr) {
        control_->BytesDone.fetch_add(size, std::memory_order_relaxed);
        if (overBudget(*control_, result_))
            throw MemoryLimitError(std::string(), position_);
    }
}

void WideScanner::finish()
{
    phases_[0].run.clear();
    phases_[1].run.clear();
    previous_ = 0;
    position_ = 0;
}

ScanEnd ExtractWideRuns(const ScanFile& File, ByteOrder Order, std::int32_t Tolerance, ScanResult& Result,
                        ScanControl& Control, const PieceReceiver& Receive)
{
    const std::uint64_t size = File.size();
    Control.BytesTotal.store(size, std::memory_order_relaxed);
    Control.BytesDone.store(0, std::memory_order_relaxed);
    Result.clear();

    std::size_t firstLine = 0;
    std::size_t firstCredit = 0;
    const auto handOver = [&](std::uint64_t atLeast) {
        if (!Receive || Result.AllStrings.allocatedBytes() + Result.CreditLines.allocatedBytes() < atLeast ||
            (Result.AllStrings.empty() && Result.CreditLines.empty()))
            return;
        ScanPiece piece{Result, firstLine, firstCredit};
        firstLine += Result.AllStrings.size();
        firstCredit += Result.CreditLines.size();
        Receive(piece);
        Result.clear();
    };

    WideScanner scanner(Order, Tolerance, Result);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kFileBlock);
    std::uint64_t offset = 0;
    ScanEnd end = ScanEnd::Finished;
    while (offset < size) {
        if (Control.Cancel.load(std::memory_order_relaxed)) {
            end = ScanEnd::Cancelled;
            break;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlock, size - offset));
        const ssize_t n = ::pread(File.descriptor(), buffer.get(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            handOver(0);
            throw FileError(FileError::Operation::Read, File.path(), error);
        }
        if (n == 0)
            break; // the file shrank
        scanner.feed(buffer.get(), static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
        Control.BytesDone.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        if (overBudget(Control, Result)) {
            handOver(0);
            throw MemoryLimitError(common::AbsolutePath(File.path()), offset);
        }
        handOver(kHandOver);
    }
    handOver(0);
    return end;
}

} // namespace harvest
