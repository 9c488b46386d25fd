// Disk images: TR-DOS catalogues (TRD, SCL, FDI) and UDI's geometry.
#include "formats/zx/decoding.h"

#include <algorithm>

namespace zx::detail {
namespace {

// Turns disk images into catalogue listings, warnings and pictures, all delivered through the
// caller's Sink. TRD and FDI images share ListTrdos, which asks SectorSource::find where each
// sector lies, so it need not know how the image is laid out: TRD passes an empty table, while FDI
// first fills one from its track headers. SCL has no sectors to look up, so its decoder walks the
// entries and their data side by side. Both routes use the same entry, BASIC and screen helpers.
// UDI gets a geometry line here and hands its tracks to DecodeUdiTracks.
constexpr std::size_t SectorSize = 256;
constexpr std::size_t EntrySize = 16;
constexpr unsigned MaxEntries = 128;
constexpr std::size_t InfoSector = 8; // sector 9 when counted from 1

std::string diskType(unsigned type)
{
    switch (type) {
    case 0x16: return "80 tracks, double-sided";
    case 0x17: return "40 tracks, double-sided";
    case 0x18: return "80 tracks, single-sided";
    case 0x19: return "40 tracks, single-sided";
    default: return "disk type " + Hex2(type);
    }
}

// Text in a label or name field worth showing: anything but spaces and
// zeros.
bool hasText(Bytes field)
{
    for (const std::uint8_t c : field)
        if (c != ' ' && c != 0)
            return true;
    return false;
}

// A first byte of 0x01 marks a deleted entry and has replaced the first letter of the name, so '?'
// stands in for the lost character.
std::string fileName(Bytes entry)
{
    ZxText name;
    for (std::size_t i = 0; i < 8; ++i)
        name.append(i == 0 && entry[0] == 0x01 ? '?' : entry[i]);
    std::string text = name.take() + ".";
    ZxText type;
    type.append(entry[8]);
    return text + type.take();
}

// A file's bytes, sector by sector from its first, as far as they are there.
struct FileBytes {
    std::vector<std::uint8_t> Bytes;
    OffsetMap Offsets;
    // Cleared when a sector could not be found; Bytes and Offsets then still hold the sectors
    // before it.
    bool Whole = true;
};

FileBytes readFile(const SectorSource& disk, unsigned track, unsigned sector, unsigned sectors)
{
    FileBytes file;
    // Counting sectors straight through lets a file run on into the next track: from track 1,
    // sector 15 (31), the next is 32, which is track 2, sector 0.
    unsigned linear = track * 16 + sector;
    for (unsigned i = 0; i < sectors; ++i, ++linear) {
        const auto at = disk.find(linear / 16, linear % 16);
        if (!at) {
            file.Whole = false;
            break;
        }
        file.Bytes.insert(file.Bytes.end(), disk.Image.begin() + *at, disk.Image.begin() + *at + SectorSize);
        // One offset per 256 bytes appended, in the same order, so a position in Bytes can be
        // traced back to the image even when the sectors are not neighbours there.
        file.Offsets.Sectors.push_back(*at);
    }
    return file;
}

// The bytes of the catalogue after its end marker at entry `end`: TR-DOS
// never reads them, but disks keep old entries and greetings there. Runs of
// characters with at least three that are not spaces are shown.
void listAfterEnd(const SectorSource& disk, unsigned end, Sink& sink)
{
    constexpr std::size_t CatalogueSize = MaxEntries * EntrySize;
    std::vector<std::uint8_t> bytes;
    // Runs parallel to bytes, one image offset each, because catalogue sectors may be stored apart
    // and a run of text can cross from one to the next.
    std::vector<std::uint64_t> offsets;
    // Starts one past the marker byte. With the marker at entry 20, reading begins at 321, which
    // is byte 65 of sector 1.
    for (std::size_t at = end * EntrySize + 1; at < CatalogueSize; ++at) {
        const auto sectorAt = disk.find(0, at / SectorSize);
        if (!sectorAt)
            break;
        bytes.push_back(disk.Image[*sectorAt + at % SectorSize]);
        offsets.push_back(*sectorAt + at % SectorSize);
    }
    bool headed = false;
    for (std::size_t i = 0; i < bytes.size() && !sink.full();) {
        // A run can't begin with a space, though it may contain some, so padding before a text is
        // dropped and the reported offset is that of its first visible character.
        if (bytes[i] <= ' ' || bytes[i] > 0x7F) {
            ++i;
            continue;
        }
        std::size_t run = i;
        std::size_t letters = 0;
        for (; run < bytes.size() && bytes[run] >= ' ' && bytes[run] <= 0x7F; ++run)
            letters += bytes[run] != ' ';
        if (letters >= 3) {
            // The heading waits for the first run long enough to show, so a clean tail adds
            // nothing. The first byte collected follows the marker in the same sector, so one less
            // is the marker's own offset.
            if (!headed)
                sink.add(offsets[0] - 1, "disk-info", "after the end of the catalogue:");
            headed = true;
            sink.add(offsets[i], "catalogue-tail", ZxName(Bytes(bytes).subspan(i, run - i)));
        }
        // The byte at i passed the test above, so the run holds at least one character and the
        // loop moves forward.
        i = run;
    }
}

} // namespace

// Track and sector both count from 0, with 16 sectors to a track. Without a table the image is
// taken as sectors in order: track 1, sector 2 is index 18, at offset 4608. With a table, the
// index picks a stored offset, and a negative value or an index past its end means the sector is
// absent. Callers must check the result before reading.
std::optional<std::uint64_t> SectorSource::find(unsigned track, unsigned sector) const
{
    const std::uint64_t index = std::uint64_t{track} * 16 + sector;
    if (Table.empty()) {
        if (!Has(Image, index * SectorSize, SectorSize))
            return std::nullopt;
        return index * SectorSize;
    }
    if (index >= Table.size() || Table[index] < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(Table[index]);
}

// Reads only the first 14 bytes of the entry, so it also serves SCL and Hobeta, which carry no
// starting sector or track. The autostart line isn't in the entry; the caller has to find it in
// the file's data first.
std::string CatalogueEntryText(Bytes entry, std::optional<unsigned> autostart)
{
    const unsigned start = *U16(entry, 9);
    const unsigned length = *U16(entry, 11);
    const unsigned sectors = entry[13];
    std::string text = fileName(entry) + ":";
    // For a B file the word at 9 holds the length of program and variables, not an address, so it
    // is printed as the length.
    if (entry[8] == 'B') {
        if (autostart)
            text += " LINE " + std::to_string(*autostart) + ",";
        text += " length " + std::to_string(start);
    } else {
        text += " start " + std::to_string(start) + ", length " + std::to_string(length);
    }
    text += ", " + Plural(sectors, "sector", "sectors");
    if (entry[0] == 0x01)
        text += ", deleted";
    return text;
}

// A screen is a C file that loads at 16384, where the Spectrum's display memory begins, and has
// exactly the length of a screen. The deleted mark isn't looked at here; ListTrdos checks it
// before calling.
std::optional<std::string> ScreenFileName(Bytes entry)
{
    if (entry[8] != 'C' || *U16(entry, 9) != 16384 || *U16(entry, 11) != ScreenSize)
        return std::nullopt;
    return ZxName(entry.first(8)) + ".C";
}

// A B file: the program, its variables, then 0x80 0xAA and the autostart
// line when it has one. The entry's first length counts program and
// variables, the second the program alone.
BasicFile SplitBasicFile(Bytes entry, Bytes file)
{
    const std::size_t total = *U16(entry, 9);
    const std::size_t program = *U16(entry, 11);
    BasicFile b;
    // Either stated length may be wrong or the file cut short, so the smallest of the three sets
    // the end of the program.
    b.Program = file.first(std::min({program, total, file.size()}));
    // The marker sits right after the variables. With a total of 100 and a program of 80, the
    // marker is at 100 and 101 and the line number at 102 and 103, so the file needs 104 bytes; in
    // a shorter one no autostart is found.
    if (Has(file, total, 4) && file[total] == 0x80 && file[total + 1] == 0xAA) {
        const unsigned line = *U16(file, total + 2);
        if (line < 32768)
            b.Autostart = line;
    }
    return b;
}

// Reads the system sector first, then goes over the catalogue twice: once to count entries against
// the stated number, once to list them. The 128 entries of 16 bytes fill sectors 0 to 7 of track
// 0, just before the system sector.
void ListTrdos(const SectorSource& disk, Sink& sink)
{
    const auto infoAt = disk.find(0, InfoSector);
    if (!infoAt) {
        sink.stop(std::min<std::uint64_t>(InfoSector * SectorSize, disk.Image.size()), "the disk's system sector is not there");
        return;
    }
    const Bytes info = disk.Image.subspan(*infoAt, SectorSize);
    const Bytes label = info.subspan(0xF5, 8);
    if (hasText(label))
        sink.add(*infoAt + 0xF5, "disk-label", "Disk label: \"" + ZxName(label) + "\"");
    const Bytes field = info.subspan(0xEA, 9);
    if (hasText(field))
        sink.add(*infoAt + 0xEA, "disk-info", "Disk field: \"" + ZxName(field) + "\"");
    sink.add(*infoAt + 0xE3, "disk-info",
             "TR-DOS disk: " + diskType(info[0xE3]) + ", " + Plural(info[0xE4], "file", "files") + ", "
                 + Plural(info[0xF4], "deleted file", "deleted files") + ", "
                 + Plural(*U16(info, 0xE5), "free sector", "free sectors"));
    // The count counts deleted files too; real disks still get it wrong.
    unsigned entries = 0;
    for (; entries < MaxEntries; ++entries) {
        // Sixteen entries fit in a sector: entry 20 starts at byte 320, so it is in sector 1 at
        // offset 64.
        const auto sectorAt = disk.find(0, entries * EntrySize / SectorSize);
        if (!sectorAt || disk.Image[*sectorAt + entries * EntrySize % SectorSize] == 0x00)
            break;
    }
    if (info[0xE4] != entries)
        sink.warn(*infoAt + 0xE4, Plural(info[0xE4], "file", "files") + " stated, " + std::to_string(entries)
                                      + " in the catalogue");

    for (unsigned i = 0; i < MaxEntries && !sink.full(); ++i) {
        const auto sectorAt = disk.find(0, i * EntrySize / SectorSize);
        if (!sectorAt) {
            sink.stop(std::min<std::uint64_t>(i * EntrySize / SectorSize * SectorSize, disk.Image.size()), "a catalogue sector is not there");
            return;
        }
        const std::uint64_t entryAt = *sectorAt + i * EntrySize % SectorSize;
        const Bytes entry = disk.Image.subspan(entryAt, EntrySize);
        // A zero first byte ends the catalogue. A full catalogue of 128 entries has no such
        // marker, and the loop then simply runs out.
        if (entry[0] == 0x00) {
            listAfterEnd(disk, i, sink);
            return;
        }
        const unsigned sectors = entry[13];
        const bool live = entry[0] != 0x01;
        // A screen is read by its length, whatever its sector count says.
        const std::optional<std::string> screen = live && entry[14] < 16 ? ScreenFileName(entry) : std::nullopt;
        // Stays empty for files whose contents aren't needed, which also keeps them out of the
        // warning about a file cut short. It is declared out here because the bytes are used after
        // the branches.
        std::optional<FileBytes> file;
        BasicFile basic;
        if (entry[8] == 'B' && live) {
            file = readFile(disk, entry[15], entry[14], sectors);
            basic = SplitBasicFile(entry, file->Bytes);
        } else if (screen) {
            file = readFile(disk, entry[15], entry[14], (ScreenSize + SectorSize - 1) / SectorSize);
        }
        // The data is read before this line is added because the autostart number comes from it.
        // The returned line is what the picture is attached to.
        const auto line = sink.add(entryAt, "catalogue-entry", CatalogueEntryText(entry, basic.Autostart), false,
                                   NameCreditText(ZxName(entry.first(8))));
        if (screen && file->Whole)
            sink.screen(line, file->Bytes, std::nullopt, *screen);
        // At most one of these warnings is given, the most basic first. A file of zero sectors
        // occupies nothing, so its starting position isn't looked up.
        if (entry[14] >= 16)
            sink.warn(entryAt, "the first sector " + std::to_string(entry[14]) + " is not on a track");
        else if (sectors > 0 && !disk.find(entry[15], entry[14]))
            sink.warn(entryAt, "the file is past the end of the image");
        else if (file && !file->Whole)
            sink.warn(entryAt, "the file goes past the end of the image");
        if (file)
            ListBasic(basic.Program, file->Offsets, sink);
    }
}

void DecodeTrd(Bytes bytes, Sink& sink)
{
    ListTrdos(SectorSource{bytes, {}}, sink);
}

void DecodeScl(Bytes bytes, Sink& sink)
{
    constexpr std::size_t HeaderSize = 9;
    constexpr std::size_t SclEntrySize = 14;
    const auto count = U8(bytes, 8);
    if (!count) {
        sink.stop(bytes.size(), "the file ends before its file count");
        return;
    }
    sink.add(8, "disk-info", "SCL: " + Plural(*count, "file", "files"));
    // File data follows the catalogue in entry order with no offsets stored. With two files the
    // data starts at 9 + 2 * 14 = 37; if the first has 3 sectors, the second starts at 37 + 768 =
    // 805.
    std::uint64_t dataAt = HeaderSize + std::uint64_t{*count} * SclEntrySize;
    if (!Has(bytes, HeaderSize, dataAt - HeaderSize)) {
        sink.stop(HeaderSize, "the catalogue of " + Plural(*count, "file", "files") + " goes past the end of the file");
        return;
    }
    for (unsigned i = 0; i < *count && !sink.full(); ++i) {
        const std::uint64_t entryAt = HeaderSize + i * SclEntrySize;
        const Bytes entry = bytes.subspan(entryAt, SclEntrySize);
        const std::uint64_t size = std::uint64_t{entry[13]} * SectorSize;
        const bool whole = Has(bytes, dataAt, size);
        // A file cut short keeps the bytes that are there, so its entry and the start of its
        // program are still listed before decoding stops below.
        const Bytes file = bytes.subspan(dataAt, whole ? size : bytes.size() - std::min<std::uint64_t>(dataAt, bytes.size()));
        const BasicFile basic = entry[8] == 'B' ? SplitBasicFile(entry, file) : BasicFile{};
        const auto line = sink.add(entryAt, "catalogue-entry", CatalogueEntryText(entry, basic.Autostart), false,
                                   NameCreditText(ZxName(entry.first(8))));
        if (const auto screen = ScreenFileName(entry); screen && file.size() >= ScreenSize)
            sink.screen(line, file, std::nullopt, *screen);
        else if (screen)
            sink.warn(entryAt, "the screen " + *screen + " is cut short: " + std::to_string(file.size()) + " of "
                                   + std::to_string(ScreenSize) + " bytes");
        if (entry[8] == 'B')
            ListBasic(basic.Program, OffsetMap{dataAt, {}}, sink);
        if (!whole) {
            sink.stop(std::min<std::uint64_t>(dataAt, bytes.size()), "the data of " + fileName(entry) + " goes past the end of the file");
            return;
        }
        dataAt += size;
    }
    // The file ends with the sum of all bytes before it.
    const auto sum = U32(bytes, dataAt);
    if (!sum) {
        sink.warn(dataAt, "the checksum is missing");
        return;
    }
    // The sum takes in the header and catalogue as well as the data, and wraps at 32 bits like the
    // stored value.
    std::uint32_t actual = 0;
    for (std::uint64_t i = 0; i < dataAt; ++i)
        actual += bytes[i];
    if (actual != *sum)
        sink.warn(dataAt, "the checksum is bad");
    if (dataAt + 4 < bytes.size())
        sink.warn(dataAt + 4, Plural(bytes.size() - dataAt - 4, "byte", "bytes") + " after the checksum");
}

// FDI: a header with the geometry and the offsets of a comment and the
// data, then a header for each track listing its sectors.
void DecodeFdi(Bytes bytes, Sink& sink)
{
    constexpr std::size_t HeaderSize = 14;
    if (bytes.size() < HeaderSize) {
        sink.stop(bytes.size(), "the file ends inside the FDI header");
        return;
    }
    const unsigned cylinders = *U16(bytes, 4);
    const unsigned heads = *U16(bytes, 6);
    const unsigned textAt = *U16(bytes, 8);
    const unsigned dataAt = *U16(bytes, 10);
    const unsigned extra = *U16(bytes, 12);
    sink.add(0, "disk-info", "FDI: " + Plural(cylinders, "cylinder", "cylinders") + ", " + Plural(heads, "head", "heads")
                                 + (bytes[3] != 0 ? ", write-protected" : ""));

    // The comment: text up to a zero byte, at most up to the data.
    if (textAt >= HeaderSize && textAt < bytes.size()) {
        std::size_t end = textAt;
        // The data offset bounds the comment only when it lies after it; otherwise the end of the
        // file does.
        const std::size_t limit = dataAt > textAt ? std::min<std::size_t>(dataAt, bytes.size()) : bytes.size();
        while (end < limit && bytes[end] != 0)
            ++end;
        for (std::string& line : Cp1252Lines(bytes.subspan(textAt, end - textAt)))
            sink.add(textAt, "fdi-comment", "Comment: " + line);
    } else if (textAt != 0) {
        sink.warn(8, "the comment at offset " + std::to_string(textAt) + " is past the end of the file");
    }

    // Where each sector of each track is stored, for the TR-DOS reader.
    SectorSource disk{bytes, {}};
    std::uint64_t at = HeaderSize + std::uint64_t{extra};
    const std::uint64_t tracks = std::uint64_t{cylinders} * heads;
    // A catalogue entry names its track in one byte, so tracks from 256 on could not be reached.
    for (std::uint64_t t = 0; t < tracks && t < 256; ++t) {
        const auto trackAt = U32(bytes, at);
        const auto sectors = U8(bytes, at + 6);
        if (!trackAt || !sectors || !Has(bytes, at + 7, std::uint64_t{*sectors} * 7)) {
            sink.warn(std::min<std::uint64_t>(at, bytes.size()), "the header of track " + std::to_string(t) + " goes past the end of the file");
            // Leaves the loop, not the function: tracks already entered in the table can still
            // give a catalogue.
            break;
        }
        for (unsigned s = 0; s < *sectors; ++s) {
            const Bytes id = bytes.subspan(at + 7 + s * 7, 7);
            const unsigned r = id[2], n = id[3], flags = id[4];
            const std::uint64_t sectorAt = std::uint64_t{dataAt} + *trackAt + *U16(id, 5);
            // Size code 1 means 256 bytes, the only size TR-DOS sectors have here. Sectors passed
            // over get no table entry, so a file that needs one is reported as incomplete.
            if (n != 1 || r < 1 || r > 16 || (flags & 0x40) != 0 || !Has(bytes, sectorAt, SectorSize))
                continue;
            // Sector numbers on the disk start at 1 and the table's at 0: sector 9 of track 0 goes
            // to index 8, where InfoSector looks for it. Gaps made by growing the table are filled
            // with -1, which find treats as absent.
            const std::uint64_t index = t * 16 + (r - 1);
            if (disk.Table.size() <= index)
                disk.Table.resize(index + 1, -1);
            disk.Table[index] = static_cast<std::int64_t>(sectorAt);
        }
        // A track header is 7 bytes plus 7 for each sector, so 16 sectors take 119 bytes. Sectors
        // that were passed over still count.
        at += 7 + std::uint64_t{*sectors} * 7;
    }
    for (unsigned s = 0; s <= InfoSector; ++s)
        if (!disk.find(0, s))
            return; // not a TR-DOS disk, or its catalogue is not stored plainly
    const Bytes info = bytes.subspan(*disk.find(0, InfoSector), SectorSize);
    // An FDI image can hold any kind of disk, so this byte must match before the sectors are read
    // as a catalogue. DecodeTrd makes no such test.
    if (info[0xE7] != 0x10)
        return;
    ListTrdos(disk, sink);
}

// UDI: named with its geometry; the sectors on its raw tracks follow.
void DecodeUdi(Bytes bytes, Sink& sink)
{
    if (bytes.size() < 16) {
        sink.stop(bytes.size(), "the file ends inside the UDI header");
        return;
    }
    // The case of the first letter tells the two kinds apart. The stated size is compared with the
    // file's only when it isn't compressed.
    const bool compressed = bytes[0] == 'u';
    const auto size = U32(bytes, 4);
    // The header stores the highest cylinder and side numbers, counted from 0, so 79 and 1 mean 80
    // cylinders and 2 sides.
    sink.add(0, "disk-info", std::string(compressed ? "UDI (compressed): " : "UDI: ")
                                 + Plural(std::uint64_t{bytes[9]} + 1, "cylinder", "cylinders") + ", "
                                 + Plural(std::uint64_t{bytes[10]} + 1, "side", "sides"));
    if (!compressed && size && *size + 4 != bytes.size())
        sink.warn(4, "the header gives a size of " + std::to_string(*size + 4ULL) + " bytes, the file has "
                         + std::to_string(bytes.size()));
    DecodeUdiTracks(bytes, sink);
}

} // namespace zx::detail
