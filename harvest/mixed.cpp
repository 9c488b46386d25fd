// All the text of a source together: the 7-bit and the 16-bit scanners run
// side by side, each into lists of its own, and their lines are merged in
// offset order into the lists handed out.
#include "harvest/wide.h"

#include "common/descriptors.h"
#include "common/wording.h"

#include <algorithm>
#include <memory>
#include <optional>


namespace harvest {
namespace {

constexpr std::size_t kFileBlock = std::size_t{256} << 10;

std::uint64_t listBytes(const ScanResult& result)
{
    return result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes() + result.Encodings.capacity();
}

// One scanner's lines waiting to be merged, from `next` on.
struct Staged {
    ScanResult* lines;
    Encoding encoding;
    std::size_t next = 0;
    std::size_t nextCredit = 0;

    bool done() const noexcept { return next == lines->AllStrings.size(); }
    std::uint64_t offset() const noexcept { return lines->Offset(next); }
    std::size_t size() const noexcept { return lines->AllStrings[next].size(); }

    // Moves line `next` to `into`, with its credit lines and its mark.
    void takeInto(ScanResult& into)
    {
        const std::size_t line = next++;
        const std::size_t at = into.AllStrings.size();
        into.AllStrings.push_back(lines->AllStrings[line], lines->AllStrings.tag(line));
        into.MarkLast(encoding);
        const LineList& credits = lines->CreditLines;
        for (; nextCredit < credits.size() && lines->AllStringsLine(nextCredit) == line; ++nextCredit)
            into.CreditLines.push_back(credits[nextCredit], at);
    }

    // Moves the lines from `next` on standing before `until` to `into`
    // without copying their text; their credit lines are copied.
    void moveInto(ScanResult& into, std::uint64_t until)
    {
        const std::size_t from = next;
        while (!done() && offset() < until)
            ++next;
        const std::size_t at = into.AllStrings.size();
        into.AllStrings.spliceLines(lines->AllStrings, from, next - from);
        if (!into.Encodings.empty())
            into.Encodings.resize(into.AllStrings.size(), encoding);
        const LineList& credits = lines->CreditLines;
        for (; nextCredit < credits.size() && lines->AllStringsLine(nextCredit) < next; ++nextCredit)
            into.CreditLines.push_back(credits[nextCredit], at + (lines->AllStringsLine(nextCredit) - from));
    }

    // Leaves line `next` and its credit lines out.
    void skip() noexcept
    {
        const std::size_t line = next++;
        while (nextCredit < lines->CreditLines.size() && lines->AllStringsLine(nextCredit) == line)
            ++nextCredit;
    }

    // Frees the lines merged: all of them at once, or the first ones once
    // they are most of the list, so that lines kept waiting are copied
    // seldom.
    void dropMerged()
    {
        if (done()) {
            lines->clear();
            next = nextCredit = 0;
            return;
        }
        if (next < 4096 || next < lines->AllStrings.size() / 2)
            return;
        ScanResult rest;
        for (std::size_t i = next; i < lines->AllStrings.size(); ++i)
            rest.AllStrings.push_back(lines->AllStrings[i], lines->AllStrings.tag(i));
        for (std::size_t j = nextCredit; j < lines->CreditLines.size(); ++j)
            rest.CreditLines.push_back(lines->CreditLines[j], lines->AllStringsLine(j) - next);
        if (!lines->Encodings.empty())
            rest.Encodings.assign(lines->Encodings.begin() + static_cast<std::ptrdiff_t>(next), lines->Encodings.end());
        *lines = std::move(rest);
        next = nextCredit = 0;
    }
};

// The merge of a source's three lists, from one block or piece to the
// next: the lines of each standing before a limit go out in offset order.
// Bytes "x 0 y 0 z 0" read as 16-bit text both ways ("x y z" little-endian,
// "0 y 0 z" big-endian from a byte on): where a line of one byte order and
// the next of the other start within the same bytes, the longer is kept,
// at equal length the one at an even offset, and so is a line starting
// inside the bytes of the line of the other order kept last.
class Merge {
public:
    Merge(ScanResult& littleEndian, ScanResult& bigEndian)
        : wide_{{&littleEndian, Encoding::Utf16Le}, {&bigEndian, Encoding::Utf16Be}}
    {
    }

    // Moves the lines standing before `limit` to `into`: those of
    // `sevenBit` (if given) first at an equal offset, then little-endian.
    // Every 16-bit line standing before `known` is in the lists already.
    // With `moveText`, `into` takes over the text of `sevenBit`, which then
    // takes no more lines, and its lines are not copied.
    void before(ScanResult* sevenBit, ScanResult& into, std::uint64_t limit, std::uint64_t known,
                bool moveText = false)
    {
        if (sevenBit != seven_.lines)
            seven_ = Staged{sevenBit, Encoding::SevenBit};
        Staged* const seven = sevenBit != nullptr ? &seven_ : nullptr;
        for (;;) {
            Staged* first = seven != nullptr && !seven->done() && seven->offset() < limit ? seven : nullptr;
            int wide = -1;
            for (int o = 0; o < 2; ++o)
                if (!wide_[o].done() && wide_[o].offset() < limit &&
                    (first == nullptr || wide_[o].offset() < first->offset())) {
                    first = &wide_[o];
                    wide = o;
                }
            if (first == nullptr)
                break;
            if (wide < 0) {
                // 7-bit lines up to the next 16-bit one, without looking
                // at the others each time.
                std::uint64_t until = limit;
                for (const Staged& list : wide_)
                    if (!list.done())
                        until = std::min(until, list.offset() + 1);
                if (moveText)
                    first->moveInto(into, until);
                else
                    do
                        first->takeInto(into);
                    while (!first->done() && first->offset() < until);
                continue;
            }
            Staged& line = wide_[wide];
            Staged& other = wide_[1 - wide];
            if (line.offset() < ends_[1 - wide]) {
                line.skip();
                continue;
            }
            const std::uint64_t end = line.offset() + 2 * line.size();
            if (end > known)
                break; // a line of the other order may still start inside it
            if (!other.done() && other.offset() < end) {
                const bool longer = other.size() > line.size() ||
                                    (other.size() == line.size() && (other.offset() & 1) == 0);
                (longer ? line : other).skip();
                continue;
            }
            ends_[wide] = end;
            line.takeInto(into);
        }
        if (seven != nullptr)
            seven->dropMerged();
        wide_[0].dropMerged();
        wide_[1].dropMerged();
    }

    // Where the 16-bit lines standing at `offset` or before end, the lines
    // of the other order that may start inside them with them: the bytes
    // to read before they can be merged.
    // Nothing when there are none.
    std::optional<std::uint64_t> endOfLinesTo(std::uint64_t offset) const noexcept
    {
        std::optional<std::uint64_t> end;
        for (const Staged& list : wide_)
            for (std::size_t i = list.next; i < list.lines->AllStrings.size() && list.lines->Offset(i) <= offset; ++i)
                end = std::max(end.value_or(0), list.lines->Offset(i) + 2 * list.lines->AllStrings[i].size());
        return end;
    }

    // The next source starts.
    void restart() noexcept { ends_[0] = ends_[1] = 0; }

private:
    Staged seven_{nullptr, Encoding::SevenBit}; // the 7-bit lines merged last
    Staged wide_[2];
    std::uint64_t ends_[2] = {0, 0}; // where the bytes of the line let out last end, by byte order
};

// Appends `piece` to `into` without copying its text.
void splice(ScanResult& into, ScanResult& piece)
{
    const std::size_t before = into.AllStrings.size();
    const std::size_t lines = piece.AllStrings.size();
    if (!into.Encodings.empty() || !piece.Encodings.empty()) {
        into.Encodings.resize(before, Encoding::SevenBit);
        if (piece.Encodings.empty())
            into.Encodings.resize(before + lines, Encoding::SevenBit);
        else
            into.Encodings.insert(into.Encodings.end(), piece.Encodings.begin(), piece.Encodings.end());
    }
    into.AllStrings.splice(std::move(piece.AllStrings));
    into.CreditLines.splice(std::move(piece.CreditLines), before);
    piece.clear();
}

} // namespace

struct MixedScanner::Private {
    Private(std::int32_t tolerance, ScanResult& result, ScanControl* control)
        : result(result), control(control), sevenBit(tolerance, sevenLines), wide(tolerance, leLines, beLines)
    {
    }

    void merge(std::uint64_t limit, std::uint64_t known) { lines.before(&sevenLines, result, limit, known); }

    ScanResult& result;
    ScanControl* const control;
    ScanResult sevenLines, leLines, beLines;
    StreamScanner sevenBit;
    WideScanner wide;
    Merge lines{leLines, beLines};
};

MixedScanner::MixedScanner(std::int32_t Tolerance, ScanResult& Result, ScanControl* Control)
    : d(std::make_unique<Private>(Tolerance, Result, Control))
{
}

MixedScanner::~MixedScanner() = default;

void MixedScanner::feed(const void* data, std::size_t size)
{
    d->sevenBit.feed(data, size);
    d->wide.feed(data, size);
    d->merge(std::min(d->sevenBit.settled(), d->wide.settled()), d->wide.settled());
    if (d->control != nullptr) {
        d->control->BytesDone.fetch_add(size, std::memory_order_relaxed);
        const std::uint64_t held =
            listBytes(d->result) + listBytes(d->sevenLines) + listBytes(d->leLines) + listBytes(d->beLines);
        if (d->control->MemoryBudget != 0 && held > d->control->MemoryBudget)
            throw MemoryLimitError(std::string(), position());
    }
}

void MixedScanner::finish()
{
    d->sevenBit.finish();
    d->wide.finish();
    d->merge(UINT64_MAX, UINT64_MAX);
    d->lines.restart();
}

std::uint64_t MixedScanner::position() const noexcept
{
    return d->wide.position();
}

namespace {

// ExtractMixedRuns: the 7-bit pieces as they come, each merged with the
// 16-bit lines up to its last line, read meanwhile on the receiving thread.
class MixedFileScan {
public:
    MixedFileScan(const ScanFile& file, std::int32_t tolerance, ScanResult& result, ScanControl& control,
                  const PieceReceiver& receive)
        : file_(file)
        , result_(result)
        , control_(control)
        , receive_(receive)
        , wide_(tolerance, leLines_, beLines_)
        , buffer_(std::make_unique_for_overwrite<unsigned char[]>(kFileBlock))
    {
    }

    void piece(ScanPiece& piece)
    {
        ScanResult& sevenBit = piece.Lines;
        if (sevenBit.AllStrings.empty() || cancelled_)
            return;
        const std::uint64_t last = sevenBit.Offset(sevenBit.AllStrings.size() - 1);
        readWideTo(last);
        if (cancelled_)
            return; // what is listed stays a first part
        std::optional<std::uint64_t> end = merge_.endOfLinesTo(last);
        if (!end) {
            emit(sevenBit);
        } else {
            // All the piece's lines go now, 7-bit lines never waiting past
            // their piece: the 16-bit lines up to its last line are read
            // to their ends, and the lines that may start inside them.
            for (std::uint64_t read = UINT64_MAX; read != *end;) {
                read = *end;
                if (read != 0)
                    readWideTo(read - 1);
                end = merge_.endOfLinesTo(last);
            }
            if (cancelled_)
                return;
            // Into the result itself, or piece by piece into a piece of its
            // own; either way the 7-bit lines' text moves, not copied.
            merge_.before(&sevenBit, receive_ ? merged_ : result_, last + 1, known(), true);
            emit(merged_);
        }
        lastOffset_ = last;
    }

    bool cancelled() const noexcept { return cancelled_; }

    // The 16-bit lines after the last 7-bit one.
    void finish()
    {
        readWideTo(UINT64_MAX);
        if (cancelled_)
            return;
        wide_.finish();
        merge_.before(nullptr, receive_ ? merged_ : result_, UINT64_MAX, UINT64_MAX);
        emit(merged_);
    }

private:
    // Every 16-bit line standing before this is listed: once the whole
    // file is read, a run still open is never listed.
    std::uint64_t known() const noexcept { return at_ >= file_.size() ? UINT64_MAX : wide_.settled(); }

    // Reads the file for the 16-bit scanner until every line it has to
    // give at `offset` or before is listed.
    void readWideTo(std::uint64_t offset)
    {
        const std::uint64_t size = file_.size();
        while (at_ < size && wide_.settled() <= offset) {
            // A long 16-bit run may take the reading far ahead of the 7-bit
            // pieces.
            if (control_.Cancel.load(std::memory_order_relaxed)) {
                cancelled_ = true;
                return;
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlock, size - at_));
            std::size_t got = 0;
            if (const int error = common::ReadAt(file_.descriptor(), buffer_.get(), want, at_, got))
                throw FileError(FileError::Operation::Read, file_.path(), error);
            if (got == 0) {
                at_ = size; // the file shrank
                break;
            }
            wide_.feed(buffer_.get(), got);
            at_ += got;
        }
        if (control_.MemoryBudget != 0 &&
            listBytes(result_) + listBytes(leLines_) + listBytes(beLines_) > control_.MemoryBudget)
            throw MemoryLimitError(common::AbsolutePath(file_.path()), std::min(at_, lastOffset_));
    }

    void emit(ScanResult& lines)
    {
        if (lines.AllStrings.empty() && lines.CreditLines.empty())
            return;
        if (!receive_) {
            splice(result_, lines);
            return;
        }
        const std::size_t count = lines.AllStrings.size();
        const std::size_t credits = lines.CreditLines.size();
        ScanPiece out{lines, firstLine_, firstCredit_};
        receive_(out);
        firstLine_ += count;
        firstCredit_ += credits;
        lines.clear();
    }

    const ScanFile& file_;
    ScanResult& result_;
    ScanControl& control_;
    const PieceReceiver& receive_;
    ScanResult leLines_, beLines_, merged_;
    WideScanner wide_;
    Merge merge_{leLines_, beLines_};
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t at_ = 0;
    std::uint64_t lastOffset_ = 0;
    bool cancelled_ = false;
    std::size_t firstLine_ = 0;
    std::size_t firstCredit_ = 0;
};

} // namespace

ScanEnd ExtractMixedRuns(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control,
                         const PieceReceiver& Receive)
{
    Result.clear();
    MixedFileScan scan(File, Tolerance, Result, Control, Receive);
    const ScanEnd end = ExtractRunsPieceByPiece(File, Tolerance, Control, [&](ScanPiece& piece) { scan.piece(piece); });
    if (end == ScanEnd::Finished)
        scan.finish();
    return end == ScanEnd::Finished && scan.cancelled() ? ScanEnd::Cancelled : end;
}

} // namespace harvest
