#include "open.h"

#include <new>
#include <string_view>
#include <utility>

namespace sources {
namespace {

// A reader for input that begins with `firstByte`; with `rawOnly`, one for
// a single compressed stream and nothing else.
ArchivePtr newReader(int firstByte, bool rawOnly = false)
{
    ArchivePtr reader(archive_read_new());
    if (!reader)
        throw std::bad_alloc();
    archive* a = reader.get();
    // Only formats that compress their members, tar, and single compressed
    // streams (the raw format behind a filter).
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    // A bare lzma stream has no real signature: libarchive takes any
    // plausible header, which plenty of binary data has. Only the
    // properties bytes that lzma tools write count.
    if (firstByte == 0x5D || firstByte == 0x5E)
        archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    if (rawOnly) {
        archive_read_support_format_raw(a);
        return reader;
    }
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_raw(a);
    return reader;
}

// Whether `head`, the first bytes of a member, may begin anything the
// readers of newReader take. libarchive's bidders judge by the first bytes
// too: zip, 7z and rar signatures, self-extracting 7z and rar files (which
// begin as programs do, "MZ" or ELF), gzip, bzip2, xz, lzma and zstd streams
// (zstd's skippable frames begin with "P" to "_"), and tar headers, whose
// checksum field holds only octal digits, spaces and NULs (an empty tar's
// zero block too). A member that is none of these needs no reader to tell it
// is no archive; a head too short to judge may be anything.
bool mayBeArchive(std::string_view head)
{
    if (head.empty())
        return true;
    const auto first = static_cast<unsigned char>(head[0]);
    if ((first >= 0x50 && first <= 0x5F) || first == 0x1F || first == 'B' || first == 0xFD || first == 0x28 ||
        first == '7' || first == 'R' || first == 'M' || first == 0x7F)
        return true;
    constexpr std::size_t kTarBlock = 512;
    if (head.size() < kTarBlock)
        return true;
    for (const char c : head.substr(148, 8))
        if (c != ' ' && c != '\0' && (c < '0' || c > '7'))
            return false;
    return true;
}

// True when `opened` is a compressed stream whose content looked like an
// empty tar (it starts with a zero block, as disk images often do): its
// decompressed bytes are the content all the same.
bool nothingBehindFilter(const Opened& opened)
{
    archive* a = opened.reader.get();
    return opened.kind == Opened::Kind::NotArchive && a != nullptr &&
           archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE;
}

// Reads the first header and judges what was opened.
Opened firstEntry(ArchivePtr reader, int openStatus)
{
    Opened opened;
    opened.reader = std::move(reader);
    archive* a = opened.reader.get();
    // Opening reads only as far as telling the compression filters apart:
    // one that fails is a compressed stream that is cut short or damaged.
    if (openStatus != ARCHIVE_OK) {
        opened.kind = Opened::Kind::Damaged;
        opened.reason = ErrorText(a);
        return opened;
    }
    int status = archive_read_next_header(a, &opened.entry);
    // A damaged first header: the ones after it may still be good.
    for (int retries = 0; status == ARCHIVE_RETRY && retries < kHeaderFailuresInARow; ++retries) {
        opened.damagedHeaders.push_back(ErrorText(a));
        status = archive_read_next_header(a, &opened.entry);
    }
    // The raw format takes any bytes; only behind a compression filter is
    // it a compressed stream. No entry at all (an empty archive, or a file
    // that starts with a zero block as an empty tar does) is no archive.
    const bool plain = archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE;
    if (status == ARCHIVE_EOF || (plain && archive_format(a) == ARCHIVE_FORMAT_RAW))
        return opened;
    if (status == ARCHIVE_OK || status == ARCHIVE_WARN) {
        opened.kind = Opened::Kind::Archive;
    } else {
        opened.kind = Opened::Kind::Damaged;
        opened.reason = ErrorText(a);
    }
    return opened;
}

} // namespace

Opened OpenFile(FileInput& input)
{
    const int firstByte = input.firstByte();
    if (firstByte < 0)
        return {};
    ArchivePtr reader = newReader(firstByte);
    archive* a = reader.get();
    archive_read_set_read_callback(a, &FileInput::read);
    archive_read_set_seek_callback(a, &FileInput::seek);
    archive_read_set_skip_callback(a, &FileInput::skip);
    archive_read_set_callback_data(a, &input);
    Opened opened = firstEntry(std::move(reader), archive_read_open1(a));
    if (!nothingBehindFilter(opened))
        return opened;
    opened.reader.reset();
    input.restartAt(0);
    reader = newReader(firstByte, true);
    a = reader.get();
    archive_read_set_read_callback(a, &FileInput::read);
    archive_read_set_seek_callback(a, &FileInput::seek);
    archive_read_set_skip_callback(a, &FileInput::skip);
    archive_read_set_callback_data(a, &input);
    return firstEntry(std::move(reader), archive_read_open1(a));
}

Opened OpenZipFrom(FileInput& input, std::uint64_t from)
{
    const std::uint64_t start = input.find(std::string_view("PK\x03\x04", 4), from);
    ArchivePtr reader(archive_read_new());
    if (!reader)
        throw std::bad_alloc();
    archive* a = reader.get();
    archive_read_support_format_zip_streamable(a);
    input.restartAt(start);
    archive_read_set_read_callback(a, &FileInput::read);
    archive_read_set_skip_callback(a, &FileInput::skip);
    archive_read_set_callback_data(a, &input);
    const int status = archive_read_open1(a);
    Opened opened = firstEntry(std::move(reader), status);
    opened.start = start;
    return opened;
}

Opened OpenMember(MemberInput& input)
{
    const int firstByte = input.firstByte();
    if (firstByte < 0)
        return {};
    if (!mayBeArchive(input.firstBlock())) {
        input.takeFirstBlock();
        return {};
    }
    ArchivePtr reader = newReader(firstByte);
    archive* a = reader.get();
    archive_read_set_read_callback(a, &MemberInput::read);
    archive_read_set_seek_callback(a, &MemberInput::seek);
    archive_read_set_callback_data(a, &input);
    Opened opened = firstEntry(std::move(reader), archive_read_open1(a));
    if (!nothingBehindFilter(opened) || !input.rewind())
        return opened;
    opened.reader.reset();
    reader = newReader(firstByte, true);
    a = reader.get();
    archive_read_set_read_callback(a, &MemberInput::read);
    archive_read_set_seek_callback(a, &MemberInput::seek);
    archive_read_set_callback_data(a, &input);
    return firstEntry(std::move(reader), archive_read_open1(a));
}

} // namespace sources
