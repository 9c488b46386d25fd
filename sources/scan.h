// Inside sources: one scan of one archive file, and the pieces that read it
// with libarchive.
//
// libarchive is C: nothing may be thrown through it. Its callbacks note why
// they failed in the Scan and return an error; the code that called into
// libarchive looks at the Scan afterwards.
#pragma once

#include "sources.h"

#include "harvest/wide.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sources {

// Blocks read from the archive file.
constexpr std::size_t kFileBlock = std::size_t{1} << 20;
// A member tried as an archive keeps the bytes read meanwhile, so that it can
// be scanned from its start when it turns out to be none. Telling the
// formats apart reads far less than this.
constexpr std::size_t kReplayLimit = std::size_t{16} << 20;
// Holes of sparse members read as zeros, this many at a time.
constexpr std::size_t kZeroBlock = std::size_t{64} << 10;
// Headers in a row that may fail before an archive is given up.
constexpr int kHeaderFailuresInARow = 100;

struct ArchiveFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

class MemberStream;

// The engine's rules for the text the settings ask for, fed in blocks as
// harvest::StreamScanner is.
class TextScanner {
public:
    TextScanner(const ScanSettings& settings, harvest::ScanResult& result, harvest::ScanControl* control)
    {
        switch (settings.Encodings) {
        case Encodings::SevenBit:
            sevenBit_.emplace(settings.Tolerance, result, control);
            break;
        case Encodings::Utf16Le:
        case Encodings::Utf16Be:
            wide_.emplace(settings.Encodings == Encodings::Utf16Be ? harvest::ByteOrder::BigEndian
                                                                   : harvest::ByteOrder::LittleEndian,
                          settings.Tolerance, result, control);
            break;
        case Encodings::All:
            mixed_.emplace(settings.Tolerance, result, control);
            break;
        }
    }
    void feed(const void* data, std::size_t size)
    {
        if (sevenBit_)
            sevenBit_->feed(data, size);
        else if (wide_)
            wide_->feed(data, size);
        else
            mixed_->feed(data, size);
    }
    void finish()
    {
        if (sevenBit_)
            sevenBit_->finish();
        else if (wide_)
            wide_->finish();
        else
            mixed_->finish();
    }
    std::uint64_t position() const noexcept
    {
        return sevenBit_ ? sevenBit_->position() : wide_ ? wide_->position() : mixed_->position();
    }

private:
    std::optional<harvest::StreamScanner> sevenBit_;
    std::optional<harvest::WideScanner> wide_;
    std::optional<harvest::MixedScanner> mixed_;
};

// One scan of one archive file: the engine, the limits, and why it stopped.
struct Scan {
    enum class Stop { None, Cancelled, ExpansionLimit, ReadError };

    Scan(const ScanSettings& settings, result::ScanResult& result, harvest::ScanControl& control,
         const Options& options, std::uint64_t archiveSize);

    bool stopped() const noexcept { return stop != Stop::None; }
    // Checked once per block.
    bool shouldStop() noexcept
    {
        if (stop == Stop::None && control.Cancel.load(std::memory_order_relaxed))
            stop = Stop::Cancelled;
        return stopped();
    }

    // `name` could not be read for `reason`, unless the bytes it came from
    // failed already: that failure is the one reported.
    void problem(std::string_view name, std::string_view reason, const MemberStream* source);

    result::ScanResult& result;
    harvest::ScanControl& control;
    const ScanSettings& settings;
    const Options& options;
    harvest::ScanControl scannerControl;
    TextScanner scanner;
    std::uint64_t expansionLimit = 0;
    std::uint64_t expanded = 0;
    Stop stop = Stop::None;
    int readError = 0;
    std::vector<Problem> problems;
    // The archive as its members' names begin.
    std::string name;
    // The archive file as the caller gave it; MemoryLimitError names it
    // by its absolute path, worked out only then.
    std::filesystem::path path;
    // How MemoryLimitError names the archive, followed by `inside` (the
    // member's path in it, from its "/").
    std::string memoryErrorName(std::string_view inside = {}) const;
};

// libarchive's text for its last error, made a sentence's start.
std::string ErrorText(archive* a);

// The name a member is shown by inside the archive `archiveName`: its exact
// bytes with Naming::PathBytes, escaped for display otherwise.
std::string MemberName(archive* a, archive_entry* entry, const std::string& archiveName, Naming names);

// A name a decoder gave, as a part of a source's name (see MemberName).
std::string PartName(const std::string& name, Naming names);

} // namespace sources
