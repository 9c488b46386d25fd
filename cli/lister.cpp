#include "cli/lister.h"

#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/screens.h"
#include "cli/sequencer.h"
#include "cli/walk.h"
#include "common/descriptors.h"
#include "common/memory.h"
#include "common/wording.h"
#include "sources/sources.h"
#include "harvest/harvest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Output kept for items finished ahead of their turn, over all workers.
constexpr std::size_t kKeptLimit = std::size_t{32} << 20;
// Each worker formats into a buffer of this size; an item with more output
// than that streams it out when its turn comes.
constexpr std::size_t kFormatBuffer = std::size_t{1} << 20;
// The credit lines of a file written piece by piece are formatted into a
// buffer of this size on their way to where they are kept.
constexpr std::size_t kCreditBuffer = std::size_t{64} << 10;
// Credit lines of one file kept in memory before they go to a temporary
// file.
constexpr std::size_t kKeptCredits = std::size_t{8} << 20;

bool IsStandardInput(const fs::path& path)
{
    return path.native() == "-";
}

// Plain text shows names escaped; TSV and JSON Lines escape every byte in
// their own way and get the exact bytes.
sources::Naming SourceNaming(const ListerOptions& options)
{
    return options.Format == output::Format::Text ? sources::Naming::Path : sources::Naming::PathBytes;
}

// Why standard input cannot be read, as a message.
std::string StandardInputError(int error)
{
    return "Cannot read standard input. " + common::Sentence(common::SystemText(error));
}

// Scans one path into `result` and returns the messages of what could not
// be read. Standard input ("-") is read as a stream. With `pieces`, a plain
// file or a stream goes to it piece by piece instead of into `result`.
std::vector<std::string> ScanSource(const fs::path& path, const sources::ScanSettings& settings,
                                    result::ScanResult& result, harvest::ScanControl& control,
                                    const ListerOptions& options, harvest::PieceReceiver pieces = {})
{
    sources::ScanOutcome outcome;
    sources::Options how;
    how.Names = SourceNaming(options);
    how.ReadStreams = true;
    how.Pieces = std::move(pieces);
    if (IsStandardInput(path)) {
        try {
            outcome = sources::ScanStream(STDIN_FILENO, path.native(), settings, result, control, how);
        } catch (const harvest::FileError& e) {
            return {StandardInputError(e.error())};
        }
    } else {
        outcome = sources::ScanPath(path, settings, result, control, how);
    }
    std::vector<std::string> problems;
    for (const sources::Problem& problem : outcome.Problems)
        problems.push_back(sources::Text(problem));
    return problems;
}

// The structure lines of `result`, source by source; only the credit lines
// when `creditsOnly`. `pictureFiles` holds, for each of the pictures, the
// file it was written to as shown (empty where none was), or nothing.
void WriteStructure(output::Writer& writer, const result::ScanResult& result, bool creditsOnly, std::string_view name,
                    const std::vector<std::string>& pictureFiles)
{
    const result::StructureList& lines = result.Structure;
    // The walk goes through the lines in order, as the pictures are kept.
    std::size_t picture = 0;
    output::ForEachSource(writer, result, name, [&](const result::SourceLines& range) {
        for (std::size_t k = range.Structure.First; k < range.Structure.End; ++k) {
            std::string_view file;
            while (picture < pictureFiles.size() && lines.Pictures[picture].Line < k)
                ++picture;
            if (picture < pictureFiles.size() && lines.Pictures[picture].Line == k)
                file = pictureFiles[picture];
            if (!creditsOnly || lines.IsCredit(k))
                writer.structureLine(lines.Offset(k), lines.Kinds[k], lines.Lines[k], lines.IsCredit(k), file);
        }
    });
}

// The scan locks its file against other programs, so two workers must not
// scan one file at the same time (two links to it, or a path given twice):
// the second would find it locked. The second waits here for the first.
class FilesInScan {
public:
    class Hold {
    public:
        Hold(FilesInScan& files, const fs::path& path) : files_(files)
        {
            struct stat info {};
            if (IsStandardInput(path) || ::stat(path.c_str(), &info) != 0)
                return; // the scan will report it
            key_ = {info.st_dev, info.st_ino};
            std::unique_lock lock(files_.mutex_);
            files_.released_.wait(lock, [&] { return !files_.inScan_.contains(*key_); });
            files_.inScan_.insert(*key_);
        }
        ~Hold()
        {
            if (!key_)
                return;
            {
                const std::lock_guard lock(files_.mutex_);
                files_.inScan_.erase(*key_);
            }
            files_.released_.notify_all();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        FilesInScan& files_;
        std::optional<std::pair<dev_t, ino_t>> key_;
    };

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::pair<dev_t, ino_t>> inScan_;
};

// Standard output, written in large pieces.
class Output {
public:
    Output(int fd, ErrorStream& errors) : fd_(fd), errors_(errors) {}

    void write(std::string_view bytes)
    {
        if (const int error = common::WriteAll(fd_, bytes))
            fail(error);
    }

private:
    // Nothing more can be listed: end the whole program here. A reader
    // that went away (`| head`) ends it as it ends any other tool: quietly,
    // by SIGPIPE.
    [[noreturn]] void fail(int error)
    {
        errors_.clearProgress();
        if (error == EPIPE) {
            ::signal(SIGPIPE, SIG_DFL);
            ::raise(SIGPIPE);
        } else {
            errors_.message(common::WithFullStop("Cannot write the output. " + common::SystemText(error)));
        }
        ::_exit(1);
    }

    int fd_;
    ErrorStream& errors_;
};

// The lines of a plain file written as its pieces come, while later pieces
// are still being scanned: exactly what WriteResult writes for the whole
// file. All lines go out with their piece; with both lists, the credit lines
// are formatted as they come and kept (few next to the lines) until the file
// ends, since they follow all of its lines.
class PieceOutput {
public:
    // Whether `lists` can be written piece by piece: the structure lines of
    // a file are decoded from the whole of it.
    static bool Streams(result::Lists lists) { return !lists.has(result::List::Structure); }

    PieceOutput(const output::Style& style, result::Lists lists, std::string name, output::Writer::Sink sink)
        : lists_(lists)
        , name_(std::move(name))
        , sink_(std::move(sink))
        , lines_(style, sink_, kFormatBuffer)
        , credits_(style, [this](std::string_view bytes) { keepCredits(bytes); }, kCreditBuffer)
    {
    }
    ~PieceOutput()
    {
        if (spill_)
            std::fclose(spill_);
    }
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;

    harvest::PieceReceiver receiver()
    {
        return [this](harvest::ScanPiece& piece) {
            if (lists_ == result::Lists{result::List::AllStrings, result::List::CreditLines}) {
                output::WriteResult(lines_, piece.Lines, result::Lists{result::List::AllStrings}, name_);
                output::WriteResult(credits_, piece.Lines, result::Lists{result::List::CreditLines}, name_);
            } else {
                output::WriteResult(lines_, piece.Lines, lists_, name_);
            }
            lines_.flush();
        };
    }

    // After the last piece, or a scan that stopped part-way: the kept
    // credit lines.
    void finish()
    {
        lines_.flush();
        credits_.flush();
        if (spill_) {
            // The credits kept on disk first, in their order.
            std::rewind(spill_);
            std::string block(kCreditBuffer, '\0');
            while (const std::size_t n = std::fread(block.data(), 1, block.size(), spill_))
                sink_(std::string_view(block.data(), n));
            std::fclose(spill_);
            spill_ = nullptr;
        }
        if (!keptCredits_.empty())
            sink_(keptCredits_);
        keptCredits_.clear();
    }

private:
    // A stream may run without end: past kKeptCredits its credit lines wait
    // in a temporary file rather than in memory.
    void keepCredits(std::string_view bytes)
    {
        keptCredits_.append(bytes);
        if (keptCredits_.size() < kKeptCredits)
            return;
        if (!spill_)
            spill_ = std::tmpfile();
        if (spill_ && std::fwrite(keptCredits_.data(), 1, keptCredits_.size(), spill_) == keptCredits_.size())
            keptCredits_.clear();
    }

    result::Lists lists_;
    std::string name_;
    output::Writer::Sink sink_;
    output::Writer lines_;
    std::string keptCredits_;
    std::FILE* spill_ = nullptr;
    output::Writer credits_;
};

} // namespace

int RunLister(const ListerOptions& options, int out, int err)
{
    // A closed pipe shows as EPIPE, so that the progress line can be wiped
    // before the program ends.
    ::signal(SIGPIPE, SIG_IGN);

    // A closed standard input is said to be so. The descriptor is taken
    // meanwhile, so that no file scanned is opened on it and read as "-".
    const int standardInputError = ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF ? EBADF : 0;
    if (standardInputError != 0)
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    ErrorStream errors(err);
    Output output(out, errors);
    PathWalker walker(options.Paths, options.Recursive);
    const bool manySources = options.Paths.size() > 1 || walker.walksFolders();

    const unsigned cores = common::AvailableCores();
    unsigned jobs = options.Jobs ? options.Jobs : cores;
    if (!walker.walksFolders())
        jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, options.Paths.size()));
    jobs = std::max(jobs, 1u);
    // Workers times threads per file stays near the number of cores.
    // What each scan is asked for, made once from the command line.
    sources::ScanSettings settings;
    settings.Tolerance = options.Tolerance;
    settings.Encodings = options.Encodings;
    settings.LookInside = !options.Raw;
    // Screens come with the structure lines that name them.
    settings.Structure = options.Structure || options.Screens.has_value();
    settings.MemoryBudget = common::ListMemoryBudget(jobs);
    settings.Threads = std::max(1u, cores / jobs);

    output::Style style;
    style.Format = options.Format;
    style.OffsetRadix = options.OffsetRadix;
    style.Offsets = options.Offsets;
    style.ListMarks = !options.Structure && options.Lists == result::Lists{result::List::AllStrings, result::List::CreditLines};
    style.StructureColumns = options.Structure;
    // A 7-bit scan's TSV and JSON Lines stay as they always were.
    style.EncodingField = options.Encodings != sources::Encodings::SevenBit;
    style.PictureColumn = options.Structure && options.Screens.has_value();

    std::optional<ScreenFolder> screens;
    if (options.Screens)
        screens.emplace(*options.Screens, options.Force);

    {
        output::Writer header(style, [&](std::string_view bytes) { output.write(bytes); });
        header.header();
        header.flush();
    }

    Sequencer sequencer(
        [&](std::string_view bytes, std::string_view messages) {
            output.write(bytes);
            if (!messages.empty())
                errors.write(messages);
        },
        kKeptLimit);

    std::vector<harvest::ScanControl> controls(jobs);
    std::optional<Progress> progress;
    if (!options.Quiet && ::isatty(err) && !::isatty(out)) {
        progress.emplace(errors, options.Paths, options.Recursive, [&controls] {
            std::uint64_t bytes = 0;
            for (const harvest::ScanControl& control : controls)
                bytes += control.BytesDone.load(std::memory_order_relaxed);
            return bytes;
        });
    }

    std::mutex walkMutex;
    std::atomic<bool> anyFailed{false};
    FilesInScan filesInScan;

    auto work = [&](harvest::ScanControl& control) {
        result::ScanResult result;
        std::string kept;
        for (;;) {
            std::optional<WalkItem> item;
            {
                const std::lock_guard lock(walkMutex);
                item = walker.next();
            }
            if (!item)
                break;

            std::vector<std::string> problems;
            const std::string name = IsStandardInput(item->Path) ? item->Path.native()
                                                                 : sources::SourceName(item->Path, SourceNaming(options));
            result.clear();
            control.BytesDone = 0;
            if (item->FolderError != 0) {
                problems.push_back(harvest::FileError::Message(harvest::FileError::Operation::Open, item->Path,
                                                               item->FolderError));
            } else {
                // Held for the scan only, never while waiting to write.
                const FilesInScan::Hold hold(filesInScan, item->Path);
                std::optional<PieceOutput> pieces;
                harvest::PieceReceiver receiver;
                if (options.Structure) {
                    // Only structure lines are listed: the strings are
                    // dropped as they come rather than kept.
                    receiver = [](harvest::ScanPiece&) {};
                } else if (PieceOutput::Streams(options.Lists) && sequencer.holdsTurn(item->Index)) {
                    output::Style pieceStyle = style;
                    pieceStyle.SourceNames = options.Names.value_or(manySources);
                    pieces.emplace(pieceStyle, options.Lists, name,
                                   [&](std::string_view bytes) { sequencer.stream(item->Index, bytes); });
                    receiver = pieces->receiver();
                }
                if (IsStandardInput(item->Path) && standardInputError != 0) {
                    problems.push_back(StandardInputError(standardInputError));
                } else {
                    try {
                        problems = ScanSource(item->Path, settings, result, control, options, std::move(receiver));
                    } catch (...) {
                        problems.push_back(ScanErrorText(item->Path, control.BytesDone.load()));
                    }
                }
                if (pieces)
                    pieces->finish();
            }
            // The files the screens went to, as the listing shows them.
            std::vector<std::string> pictureFiles;
            if (screens && !result.Structure.Pictures.empty()) {
                for (const fs::path& file :
                     screens->write(result, IsStandardInput(item->Path) ? "stdin" : name, problems))
                    pictureFiles.push_back(options.Format == output::Format::Text ? common::DisplayName(file.native())
                                                                                 : file.native());
            }
            std::string messages;
            for (const std::string& problem : problems)
                messages += common::ProgramMessage(common::DisplayName(common::WithFullStop(problem))) + "\n";
            if (!problems.empty())
                anyFailed = true;

            output::Style itemStyle = style;
            itemStyle.SourceNames = options.Names.value_or(manySources || !result.Sources.empty());
            // Output goes straight out while the item holds the turn, and
            // is kept otherwise; a buffer's worth waits for the turn.
            bool keep = false;
            kept.clear();
            output::Writer writer(
                itemStyle,
                [&](std::string_view bytes) {
                    if (keep)
                        kept.append(bytes);
                    else
                        sequencer.stream(item->Index, bytes);
                },
                kFormatBuffer);
            if (options.Structure)
                WriteStructure(writer, result, options.Lists == result::Lists{result::List::CreditLines}, name,
                               pictureFiles);
            else
                output::WriteResult(writer, result, options.Lists, name);
            keep = !sequencer.holdsTurn(item->Index);
            writer.flush();
            result.clear();

            const std::uint64_t scanned = control.BytesDone.exchange(0);
            sequencer.finish(item->Index, std::move(kept), std::move(messages));
            if (progress)
                progress->fileDone(scanned);
        }
    };

    std::vector<std::thread> workers;
    for (unsigned w = 1; w < jobs; ++w)
        workers.emplace_back(work, std::ref(controls[w]));
    work(controls[0]);
    for (std::thread& worker : workers)
        worker.join();
    progress.reset();
    return anyFailed ? 1 : 0;
}

} // namespace cli
