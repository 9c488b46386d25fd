#include "members.h"

#include "derived.h"

#include "common/wording.h"

#include <algorithm>
#include <string>

namespace sources {

Scan::Scan(const ScanSettings& settings, result::ScanResult& result, harvest::ScanControl& control,
           const Options& options, std::uint64_t archiveSize)
    : result(result)
    , control(control)
    , settings(settings)
    , options(options)
    , scanner(settings, result, &scannerControl)
{
    // The engine's own control only checks the memory budget: progress
    // counts the archive's bytes, not the members'.
    scannerControl.MemoryBudget = control.MemoryBudget;
    const std::uint64_t ratio = options.ExpansionRatio;
    const std::uint64_t scaled = ratio != 0 && archiveSize > UINT64_MAX / ratio ? UINT64_MAX : archiveSize * ratio;
    expansionLimit = std::max(options.ExpansionFloor, scaled);
}

std::string Scan::memoryErrorName(std::string_view inside) const
{
    return common::AbsolutePath(path) + std::string(inside);
}

void Scan::problem(std::string_view name, std::string_view reason, const MemberStream* source)
{
    if (source != nullptr && source->failed())
        return;
    problems.push_back({Problem::Kind::Unreadable, common::DisplayName(name), 0, std::string(reason)});
}

void StartSource(result::ScanResult& result, const std::string& name)
{
    result.Sources.push_back(
        {name, result.AllStrings.size(), result.CreditLines.size(), result.Structure.size()});
}

namespace {

bool isFileWithData(archive_entry* entry)
{
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != 0)
        return false;
    // A hard link in a tar archive points to data stored before.
    return archive_entry_hardlink(entry) == nullptr || archive_entry_size(entry) > 0;
}

class MemberScanner {
public:
    explicit MemberScanner(Scan& scan) : scan_(scan) {}

    // Scans every member of `opened`, an archive at nesting `level` named
    // `name`, read from `source` (none for the file itself). `reopen`, when
    // given, opens the archive anew at its first member header at or after a
    // file offset.
    void scanArchive(Opened& opened, int level, const std::string& name, const MemberStream* source,
                     const std::function<Opened(std::uint64_t)>& reopen)
    {
        archive* a = opened.reader.get();
        archive_entry* entry = opened.entry;
        // Where the member's data begins in the file, and where the next
        // local header may be looked for once a member broke the reader.
        std::uint64_t dataStart = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
        std::uint64_t searchFrom = 0;
        int headerFailures = 0;
        for (const std::string& reason : opened.damagedHeaders)
            scan_.problem(name, reason, source);
        for (;;) {
            bool fatal = false;
            if (isFileWithData(entry)) {
                const std::string member = name + '/' + MemberName(a, entry, name, scan_.options.Names);
                if (archive_entry_is_data_encrypted(entry))
                    scan_.problem(member, "It is encrypted", source);
                else
                    fatal = scanMember(a, level, member, source);
            }
            if (scan_.stopped())
                return;
            // The members of a zip file are independent of each other: one
            // whose data broke the reader is skipped by reading on from the
            // next local header with a new reader.
            if (fatal) {
                if (!reopen || (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
                    return;
                // Always forward, whatever the reader says of its position.
                searchFrom = std::max(searchFrom, dataStart);
                opened = reopen(searchFrom);
                a = opened.reader.get();
                if (opened.kind != Opened::Kind::Archive)
                    return;
                searchFrom = opened.start + 1;
                for (const std::string& reason : opened.damagedHeaders)
                    scan_.problem(name, reason, source);
                entry = opened.entry;
                dataStart = opened.start + static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
                continue;
            }
            // The next header.
            for (;;) {
                const int status = archive_read_next_header(a, &entry);
                if (status == ARCHIVE_EOF || scan_.stopped())
                    return;
                if (status == ARCHIVE_OK || status == ARCHIVE_WARN) {
                    dataStart = opened.start +
                                static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
                    break;
                }
                // ARCHIVE_RETRY: this header is damaged, the next may not be.
                scan_.problem(name, ErrorText(a), source);
                if (status <= ARCHIVE_FATAL || ++headerFailures >= kHeaderFailuresInARow)
                    return;
            }
            headerFailures = 0;
        }
    }

private:
    // Scans the member the archive `a` is at; true when reading it left the
    // archive unreadable.
    bool scanMember(archive* a, int level, const std::string& member, const MemberStream* source)
    {
        MemberStream stream(a, scan_);
        if (level < scan_.options.MaxDepth) {
            MemberInput input(stream);
            Opened inner = OpenMember(input);
            if (scan_.stopped())
                return false;
            if (inner.kind == Opened::Kind::Archive) {
                input.stopRecording();
                scanArchive(inner, level + 1, member, &stream, {});
            } else {
                if (inner.kind == Opened::Kind::Damaged)
                    scan_.problem(member,
                                  input.seekWanted() ? "Archives of this kind can be read only as files of their own; extract it first"
                                                     : inner.reason,
                                  &stream);
                inner.reader.reset();
                if (!input.replayLost())
                    scanBytes(member, level, input.replay(), stream);
                else if (inner.kind != Opened::Kind::Damaged)
                    scan_.problem(member, "Too much of it was read to tell whether it is an archive", &stream);
            }
        } else {
            scanBytes(member, level, {}, stream);
        }
        if (!scan_.stopped() && stream.failed())
            scan_.problem(member, stream.failure(), source);
        return stream.fatal();
    }

    // One source: `head`, then the rest of `stream`.
    void scanBytes(const std::string& member, int level, std::string_view head, MemberStream& stream)
    {
        bool headGiven = head.empty();
        ScanSourceBytes(scan_, member, level, [&](const char*& data, std::size_t& size) {
            if (!headGiven) {
                headGiven = true;
                data = head.data();
                size = head.size();
                return true;
            }
            return stream.next(data, size);
        });
    }

    Scan& scan_;
};

} // namespace

void ScanMembers(Scan& scan, Opened& opened, const std::string& name, const std::function<Opened(std::uint64_t)>& reopen)
{
    MemberScanner(scan).scanArchive(opened, 1, name, nullptr, reopen);
}

} // namespace sources
