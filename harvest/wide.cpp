#include "harvest/wide.h"

#include "common/wording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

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

// Bit i of the masks stands for the byte, or the pair starting at the byte,
// `i` places into a window.
constexpr unsigned kWindow = 64;

bool printable(unsigned byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// The printable bytes (0x20-0x7E) and the zero bytes of a window.
void windowMasks(const unsigned char* bytes, std::uint64_t& printableBytes, std::uint64_t& zeroBytes)
{
#if defined(__x86_64__) || defined(__i386__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    std::uint64_t p = 0;
    std::uint64_t z = 0;
    for (unsigned k = 0; k < kWindow; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        // As signed bytes, exactly 0x20-0x7F are greater than 0x1F.
        const __m128i text = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, below));
        p |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(text))} << k;
        z |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << k;
    }
    printableBytes = p;
    zeroBytes = z;
#else
    printableBytes = 0;
    zeroBytes = 0;
    for (unsigned k = 0; k < kWindow; ++k) {
        printableBytes |= std::uint64_t{printable(bytes[k])} << k;
        zeroBytes |= std::uint64_t{bytes[k] == 0} << k;
    }
#endif
}

// Bits of the pairs at even offsets of the file, in a window starting at
// `at`.
std::uint64_t evenPairs(std::uint64_t at)
{
    return (at & 1) == 0 ? 0x5555555555555555u : 0xAAAAAAAAAAAAAAAAu;
}

} // namespace

WideScanner::WideScanner(ByteOrder Order, std::int32_t Tolerance, ScanResult& Result, ScanControl* Control)
    : tolerance_(std::max<std::int32_t>(Tolerance, 1))
    , control_(Control)
{
    orders_[0].encoding = Encoding::Utf16Le;
    orders_[0].textByte = 0;
    orders_[1].encoding = Encoding::Utf16Be;
    orders_[1].textByte = 1;
    orders_[Order == ByteOrder::LittleEndian ? 0 : 1].result = &Result;
    // A chain of n characters in a window: its bits at every second place.
    const std::int32_t steps = std::min<std::int32_t>(tolerance_ - 1, kWindow / 2);
    longChains_ = static_cast<std::uint64_t>(steps);
}

WideScanner::WideScanner(std::int32_t Tolerance, ScanResult& LittleEndian, ScanResult& BigEndian, ScanControl* Control)
    : WideScanner(ByteOrder::LittleEndian, Tolerance, LittleEndian, Control)
{
    orders_[1].result = &BigEndian;
}

void WideScanner::deliver(Order& order, Phase& phase)
{
    if (phase.run.size() >= static_cast<std::size_t>(tolerance_)) {
        // AddFoundString counts the spaces trimmed off the front once; each
        // of them is two bytes here.
        const std::size_t lead = phase.run.find_first_not_of(' ');
        const std::uint64_t spaces = lead == std::string::npos ? 0 : lead;
        ScanResult& result = *order.result;
        const std::size_t before = result.AllStrings.size();
        AddFoundString(phase.run, result, phase.start + spaces);
        if (result.AllStrings.size() != before)
            result.MarkLast(order.encoding);
    }
    phase.run.clear();
}

void WideScanner::pair(unsigned first, unsigned second, std::uint64_t at)
{
    for (Order& order : orders_) {
        if (order.result == nullptr)
            continue;
        const unsigned text = order.textByte == 0 ? first : second;
        const unsigned other = order.textByte == 0 ? second : first;
        Phase& phase = order.phases[at & 1];
        if (other == 0 && printable(text)) {
            if (phase.run.empty())
                phase.start = at;
            phase.run.push_back(static_cast<char>(text));
        } else if (!phase.run.empty()) {
            deliver(order, phase);
        }
    }
}

bool WideScanner::anyOpen() const noexcept
{
    for (const Order& order : orders_)
        if (!order.phases[0].run.empty() || !order.phases[1].run.empty())
            return true;
    return false;
}

// The characters of the pairs at bits first, first + 2, ..., last.
void WideScanner::append(Phase& phase, unsigned textByte, const unsigned char* bytes, unsigned first, unsigned last)
{
    for (unsigned bit = first; bit <= last; bit += 2)
        phase.run.push_back(static_cast<char>(bytes[bit + textByte]));
}

void WideScanner::deliverChain(Order& order, const unsigned char* bytes, std::uint64_t at, unsigned first,
                               unsigned last)
{
    if ((last - first) / 2 + 1 < static_cast<unsigned>(tolerance_))
        return;
    Phase chain;
    chain.run.swap(scratch_);
    chain.run.clear();
    chain.start = at + first;
    append(chain, order.textByte, bytes, first, last);
    deliver(order, chain);
    scratch_.swap(chain.run);
}

// One byte order's runs in a window: `chars` has a bit for each pair that
// is a character. Runs end in the order of their offsets, so they are
// listed in that order: first a run left open before the window that does
// not go on, then each chain of characters (bits two places apart) that
// ends inside the window; chains reaching its last two pairs stay open.
void WideScanner::chains(Order& order, std::uint64_t chars, const unsigned char* bytes, std::uint64_t at)
{
    std::uint64_t goesOn = 0; // the bit an open run goes on at
    for (unsigned parity = 0; parity < 2; ++parity) {
        Phase& phase = order.phases[parity];
        if (phase.run.empty())
            continue;
        const unsigned next = static_cast<unsigned>((parity ^ at) & 1);
        if ((chars >> next & 1) != 0)
            goesOn = std::uint64_t{1} << next;
        else
            deliver(order, phase);
    }
    const std::uint64_t starts = chars & ~(chars << 2 | goesOn);
    const std::uint64_t lastTwo = std::uint64_t{3} << (kWindow - 2);
    const std::uint64_t even = evenPairs(at);
    std::uint64_t ends = chars & ~(chars >> 2) & ~lastTwo;
    const auto startOf = [&](unsigned bit) -> int {
        const std::uint64_t same = (std::uint64_t{1} << bit & even) != 0 ? even : ~even;
        const std::uint64_t before = starts & same & (bit == kWindow - 1 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1);
        return before == 0 ? -1 : static_cast<int>(kWindow - 1 - static_cast<unsigned>(__builtin_clzll(before)));
    };
    while (ends != 0) {
        const auto last = static_cast<unsigned>(__builtin_ctzll(ends));
        ends &= ends - 1;
        const int first = startOf(last);
        if (first >= 0) {
            deliverChain(order, bytes, at, static_cast<unsigned>(first), last);
            continue;
        }
        // The open run's chain.
        Phase& phase = order.phases[(at + last) & 1];
        append(phase, order.textByte, bytes, static_cast<unsigned>((phase.start ^ at) & 1), last);
        deliver(order, phase);
    }
    for (std::uint64_t open = chars & lastTwo; open != 0; open &= open - 1) {
        const auto last = static_cast<unsigned>(__builtin_ctzll(open));
        Phase& phase = order.phases[(at + last) & 1];
        const int first = startOf(last);
        if (first >= 0) {
            phase.run.clear();
            phase.start = at + static_cast<unsigned>(first);
            append(phase, order.textByte, bytes, static_cast<unsigned>(first), last);
        } else {
            append(phase, order.textByte, bytes, static_cast<unsigned>((phase.start ^ at) & 1), last);
        }
    }
}

// The pairs starting at the window's 64 bytes; bytes[64] is readable too.
void WideScanner::window(const unsigned char* bytes, std::uint64_t at)
{
    std::uint64_t text = 0;
    std::uint64_t zero = 0;
    windowMasks(bytes, text, zero);
    const unsigned after = bytes[kWindow];
    const std::uint64_t textNext = text >> 1 | std::uint64_t{printable(after)} << (kWindow - 1);
    const std::uint64_t zeroNext = zero >> 1 | std::uint64_t{after == 0} << (kWindow - 1);
    const std::uint64_t chars[2] = {text & zeroNext, zero & textNext};
    for (unsigned o = 0; o < 2; ++o) {
        Order& order = orders_[o];
        if (order.result == nullptr)
            continue;
        const bool open = !order.phases[0].run.empty() || !order.phases[1].run.empty();
        if (!open) {
            // Nothing to do unless a chain is long enough to list or may go
            // on past the window.
            std::uint64_t listed = longChains_ < kWindow / 2 ? chars[o] : 0;
            for (std::uint64_t step = 1; step <= longChains_ && listed != 0; ++step)
                listed &= chars[o] >> (2 * step);
            if (listed == 0 && (chars[o] >> (kWindow - 2)) == 0)
                continue;
        }
        chains(order, chars[o], bytes, at);
    }
}

void WideScanner::feed(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size != 0) {
        if (position_ != 0)
            pair(previous_, bytes[0], position_ - 1);
        std::size_t k = 0;
        for (; k + kWindow < size; k += kWindow)
            window(bytes + k, position_ + k);
        for (; k + 1 < size; ++k)
            pair(bytes[k], bytes[k + 1], position_ + k);
        previous_ = bytes[size - 1];
        position_ += size;
    }
    if (control_ != nullptr) {
        control_->BytesDone.fetch_add(size, std::memory_order_relaxed);
        for (const Order& order : orders_)
            if (order.result != nullptr && overBudget(*control_, *order.result))
                throw MemoryLimitError(std::string(), position_);
    }
}

std::uint64_t WideScanner::settled() const noexcept
{
    std::uint64_t from = position_ == 0 ? 0 : position_ - 1;
    for (const Order& order : orders_)
        for (const Phase& phase : order.phases)
            if (!phase.run.empty())
                from = std::min(from, phase.start);
    return from;
}

void WideScanner::finish()
{
    for (Order& order : orders_)
        for (Phase& phase : order.phases)
            phase.run.clear();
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
