// A path read as sources: opened once, then scanned as a plain file, an
// archive, or a stream of unknown length.
#include "derived.h"
#include "members.h"
#include "structure.h"

#include "common/wording.h"

#include <locale.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace sources {
namespace {

namespace fs = std::filesystem;
using harvest::FileError;
using harvest::ScanControl;
using harvest::ScanEnd;
using result::ScanResult;

// Blocks read from a stream.
constexpr std::size_t kStreamBlock = std::size_t{256} << 10;
// How often a stream that has nothing to read looks at Control.Cancel.
constexpr int kStreamPollMs = 100;

// Lines of a stream handed over once they take this much memory.
constexpr std::uint64_t kStreamPiece = std::uint64_t{4} << 20;

// The bytes of `fd` to its end, whatever its size says, named `name`. Waits
// for data rather than reading a FIFO whose writer has not come yet as
// empty. With options.Pieces its lines go there as they are found, so that
// a stream without end is listed in bounded memory; its structure lines,
// when asked for, come from the bytes kept up to zx::MaxDecodedSize as they
// are read, decoded at its end. A stream gives no derived sources: its
// lines may be gone already when they would be known.
ScanEnd readStream(int fd, const fs::path& errorPath, const std::string& name, const std::string& memoryName,
                   const ScanSettings& settings, const Options& options, ScanResult& result, ScanControl& control)
{
    result.clear();
    control.BytesTotal.store(0, std::memory_order_relaxed);
    control.BytesDone.store(0, std::memory_order_relaxed);
    harvest::ScanResult pieceLines;
    harvest::ScanResult& lines = options.Pieces ? pieceLines : result;
    TextScanner scanner(settings, lines, &control);
    StructureCollector structure(control, {settings.Structure, false}, name);
    std::size_t firstLine = 0;
    std::size_t firstCredit = 0;
    const auto handOver = [&] {
        if (!options.Pieces || (pieceLines.AllStrings.empty() && pieceLines.CreditLines.empty()))
            return;
        harvest::ScanPiece piece{pieceLines, firstLine, firstCredit};
        firstLine += pieceLines.AllStrings.size();
        firstCredit += pieceLines.CreditLines.size();
        options.Pieces(piece);
        pieceLines.clear();
    };
    const auto buffer = std::make_unique_for_overwrite<char[]>(kStreamBlock);
    try {
        for (;;) {
            if (control.Cancel.load(std::memory_order_relaxed)) {
                handOver();
                return ScanEnd::Cancelled;
            }
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, kStreamPollMs);
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            const ssize_t n = polled < 0 ? -1 : ::read(fd, buffer.get(), kStreamBlock);
            if (n < 0) {
                if (polled > 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                const int error = errno;
                handOver();
                throw FileError(FileError::Operation::Read, errorPath, error);
            }
            if (n == 0)
                break;
            scanner.feed(buffer.get(), static_cast<std::size_t>(n));
            structure.feed(buffer.get(), static_cast<std::size_t>(n), result);
            if (lines.AllStrings.allocatedBytes() + lines.CreditLines.allocatedBytes() >= kStreamPiece)
                handOver();
        }
        scanner.finish();
        handOver();
        structure.finish(result);
    } catch (const harvest::MemoryLimitError& e) {
        throw harvest::MemoryLimitError(memoryName, e.stoppedAt() != 0 ? e.stoppedAt() : scanner.position());
    }
    return ScanEnd::Finished;
}

// True when the regular file behind `file`, which reported size 0, has a
// byte all the same (as files under /proc do).
bool hasBytes(const harvest::ScanFile& file)
{
    char byte = 0;
    ssize_t n;
    do {
        n = ::pread(file.descriptor(), &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// The one way a plain file's bytes reach the engine: read through the
// descriptor opened for the whole scan, its head readable beforehand with
// pread for anything that recognises formats by their first bytes. The
// file's own lines always come first; the sources a decoder derives from it
// follow, each a source of its own, and the file then becomes the first
// source, named `name`.
ScanEnd scanPlainFile(const harvest::ScanFile& file, const std::string& name, const ScanSettings& settings,
                      ScanResult& result, ScanControl& control, const Options& options)
{
    const std::int32_t tolerance = settings.Tolerance;
    const Decoding decoding = DecodingAt(settings, options, 1);
    const bool decode = (decoding.Lines || decoding.Derived) &&
                        decoding.wants(RecogniseFile(file.descriptor(), file.size(), name));
    // Lines handed over piece by piece leave the result empty: a file that
    // is decoded is read whole.
    result.clear();
    ScanEnd end = ScanEnd::Finished;
    const harvest::PieceReceiver& pieces = decode ? harvest::PieceReceiver{} : options.Pieces;
    switch (settings.Encodings) {
    case Encodings::SevenBit:
        end = pieces ? harvest::ExtractRunsPieceByPiece(file, tolerance, control, pieces)
                     : harvest::ExtractRuns(file, tolerance, result, control);
        break;
    case Encodings::Utf16Le:
    case Encodings::Utf16Be:
        end = harvest::ExtractWideRuns(file,
                                       settings.Encodings == Encodings::Utf16Be ? harvest::ByteOrder::BigEndian
                                                                                : harvest::ByteOrder::LittleEndian,
                                       tolerance, result, control, pieces);
        break;
    case Encodings::All:
        end = harvest::ExtractMixedRuns(file, tolerance, result, control, pieces);
        break;
    }
    if (end == ScanEnd::Finished && !decode)
        NoteTooLargeFile(file.descriptor(), file.size(), name, decoding, result);
    if (end != ScanEnd::Finished || !decode)
        return end;
    const std::string memoryName = common::AbsolutePath(file.path());
    std::vector<zx::DerivedSource> derived =
        DecodeFile(file.descriptor(), file.size(), name, decoding, result, control, memoryName);
    if (derived.empty())
        return end;
    result.Sources.insert(result.Sources.begin(), result::SourceStart{name, 0, 0, 0});
    Scan scan(settings, result, control, options, file.size());
    scan.name = name;
    scan.path = file.path();
    ScanDerived(scan, name, std::move(derived), 1);
    if (scan.stop == Scan::Stop::Cancelled)
        return ScanEnd::Cancelled;
    return end;
}

// libarchive converts member names to the character set of the thread's
// locale, and gives none when it cannot (a program that never set its
// locale runs in "C"). While it lives, this thread's locale is UTF-8, so
// names read the same whatever locale the program runs in. The locale is
// made once for the program: making it loads the locale's files, which
// would cost more than the scan of a small archive.
class Utf8Names {
public:
    Utf8Names() noexcept : previous_(utf8() ? ::uselocale(utf8()) : locale_t{}) {}
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;
    ~Utf8Names()
    {
        if (utf8())
            ::uselocale(previous_);
    }

private:
    // Kept to the program's end: threads may use it until then.
    static locale_t utf8() noexcept
    {
        static const locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        return made;
    }

    locale_t previous_;
};

// Bytes after a single compressed stream (gzip and bzip2 stop at the end of
// what they can read and say nothing of the rest): a source of their own.
void scanTrailingData(const harvest::ScanFile& file, archive* a, Scan& scan)
{
    if (archive_format(a) != ARCHIVE_FORMAT_RAW || archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE)
        return;
    const la_int64_t consumed = archive_filter_bytes(a, -1);
    const std::uint64_t size = file.size();
    if (consumed <= 0 || static_cast<std::uint64_t>(consumed) >= size)
        return;
    const std::string source = scan.name + " (after the compressed data)";
    scan.problems.push_back({Problem::Kind::TrailingData, common::DisplayName(scan.name), 0, common::DisplayName(source),
                             size - static_cast<std::uint64_t>(consumed)});
    const auto buffer = std::make_unique_for_overwrite<char[]>(kFileBlock);
    std::uint64_t offset = static_cast<std::uint64_t>(consumed);
    ScanSourceBytes(scan, source, 1, [&](const char*& data, std::size_t& got) {
        for (;;) {
            if (offset >= size || scan.shouldStop())
                return false;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlock, size - offset));
            const ssize_t n = ::pread(file.descriptor(), buffer.get(), want, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw FileError(FileError::Operation::Read, file.path(), errno);
            if (n == 0)
                return false;
            offset += static_cast<std::uint64_t>(n);
            data = buffer.get();
            got = static_cast<std::size_t>(n);
            return true;
        }
    });
}

ScanOutcome scanArchive(const harvest::ScanFile& file, const std::string& name, const ScanSettings& settings,
                        ScanResult& result, ScanControl& control, const Options& options)
{
    const std::uint64_t size = file.size();
    result.clear();
    control.BytesTotal.store(size, std::memory_order_relaxed);
    control.BytesDone.store(0, std::memory_order_relaxed);

    const Utf8Names utf8Names;
    Scan scan(settings, result, control, options, size);
    scan.name = name;
    scan.path = file.path();
    FileInput input(file.descriptor(), size, scan);
    Opened top = OpenFile(input);
    const auto finish = [&]() -> ScanOutcome {
        if (scan.stop == Scan::Stop::ReadError)
            throw FileError(FileError::Operation::Read, file.path(), scan.readError);
        if (scan.stop == Scan::Stop::ExpansionLimit) {
            Problem bomb{Problem::Kind::ExpansionLimit, common::DisplayName(name), 0, {}, scan.expansionLimit};
            scan.problems.push_back(std::move(bomb));
        }
        return {scan.stop == Scan::Stop::Cancelled ? ScanEnd::Cancelled : ScanEnd::Finished,
                std::move(scan.problems)};
    };
    if (scan.stopped())
        return finish();

    if (top.kind != Opened::Kind::Archive) {
        // Scanned as it is, by the engine's own file reader; a damaged
        // archive also tells why it could not be opened.
        ScanOutcome outcome;
        if (top.kind == Opened::Kind::Damaged)
            outcome.Problems.push_back({Problem::Kind::Unreadable, common::DisplayName(name), 0, top.reason});
        top.reader.reset();
        control.BytesDone.store(0, std::memory_order_relaxed);
        outcome.End = scanPlainFile(file, name, settings, result, control, options);
        return outcome;
    }

    ScanMembers(scan, top, name, [&](std::uint64_t from) { return OpenZipFrom(input, from); });
    if (!scan.stopped())
        scanTrailingData(file, top.reader.get(), scan);
    top.reader.reset();
    return finish();
}

} // namespace

ScanOutcome ScanPath(const fs::path& Path, const ScanSettings& Settings, ScanResult& Result, ScanControl& Control,
                     const Options& Options)
{
    Control.MemoryBudget = Settings.MemoryBudget;
    Control.Threads = Settings.Threads;
    const harvest::ScanFile file(Path);
    const std::string name = SourceName(Path, Options.Names);
    // Pipes, devices and files that report no size: their length shows
    // only by reading them to the end, and they cannot be read twice.
    if (!file.regular() || file.size() == 0) {
        if (Options.ReadStreams)
            return {readStream(file.descriptor(), Path, name, common::AbsolutePath(Path), Settings, Options, Result,
                               Control),
                    {}};
        ScanOutcome outcome{scanPlainFile(file, name, Settings, Result, Control, Options), {}};
        if (!file.regular() || hasBytes(file))
            outcome.Problems.push_back({Problem::Kind::UnknownSize, common::DisplayName(name), 0, {}, 0});
        return outcome;
    }
    if (!Settings.LookInside)
        return {scanPlainFile(file, name, Settings, Result, Control, Options), {}};
    return scanArchive(file, name, Settings, Result, Control, Options);
}

ScanOutcome ScanStream(int Fd, const std::string& Name, const ScanSettings& Settings, ScanResult& Result,
                       ScanControl& Control, const Options& Options)
{
    Control.MemoryBudget = Settings.MemoryBudget;
    Control.Threads = Settings.Threads;
    return {readStream(Fd, Name, Name, Name, Settings, Options, Result, Control), {}};
}

} // namespace sources
