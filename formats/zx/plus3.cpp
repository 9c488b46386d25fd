// +3 disks: CPCEMU disk images (standard and extended) holding a +3DOS
// (CP/M) filesystem, each file put together from its blocks.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace zx::detail {
namespace {

// Lists the directory of a +3 disk and rebuilds its files from a disk image. DecodeDsk reads the
// image's heading, readTracks indexes the stored sectors, and listPlus3 finds the layout, groups
// directory entries into files and has assemble join their blocks. A block is reached through its
// logical sector number, then cylinder, side and sector id, so sectors may lie in any order within
// a track. Sectors and extents hold offsets or views into the image, whose bytes must outlive
// them. Damage goes to the sink as warnings, often with the part already read kept.
constexpr std::size_t BlockHeader = 0x100;
// The extended image's table of track sizes has room for this many.
constexpr unsigned MaxTracks = 204;
// Room for sector ids in a Track-Info block.
constexpr unsigned MaxSectors = 29;
constexpr std::size_t EntrySize = 32;
constexpr std::size_t HeaderSize = 128;

struct Sector {
    unsigned Id = 0;
    std::uint64_t At = 0;
    std::uint64_t Size = 0;
};

// The sectors of every track stored, by position (cylinder * sides + side).
struct DskImage {
    Bytes Image;
    unsigned Sides = 1;
    std::vector<std::vector<Sector>> Tracks;

    const Sector* find(std::uint64_t cylinder, unsigned side, unsigned id) const
    {
        const std::uint64_t t = cylinder * Sides + side;
        // Without the side test, side 1 of a single-sided image would land on the next cylinder's
        // track. The pointer returned points into Tracks and holds only while that is unchanged;
        // of sectors with the same id the first wins.
        if (side >= Sides || t >= Tracks.size())
            return nullptr;
        for (const Sector& s : Tracks[t])
            if (s.Id == id)
                return &s;
        return nullptr;
    }
};

std::string asciiField(Bytes field, bool stripHighBit)
{
    std::string text;
    for (std::uint8_t c : field) {
        // The bit is cleared before the test for zero, so a byte of 0x80 ends the field too when
        // stripping is on.
        if (stripHighBit)
            c &= 0x7F;
        if (c == 0)
            break;
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

DskImage readTracks(Bytes bytes, bool extended, Sink& sink)
{
    // The caller has made sure of the first 256 bytes. Sides is at least 1 for find(), but a
    // stated side count of 0 still makes the track count 0.
    DskImage disk{bytes, std::max<unsigned>(bytes[0x31], 1), {}};
    std::uint64_t count = std::uint64_t{bytes[0x30]} * bytes[0x31];
    if (count > MaxTracks) {
        sink.warn(0x30,
                  "only the first " + std::to_string(MaxTracks) + " of " + std::to_string(count) + " tracks are read");
        count = MaxTracks;
    }
    const unsigned standardSize = *U16(bytes, 0x32);
    // A smaller track could not hold its own Track-Info block. Extended sizes need no such test,
    // as they are multiples of 256.
    if (!extended && count > 0 && standardSize < BlockHeader) {
        sink.warn(0x32, "a track size of " + std::to_string(standardSize) + " bytes leaves no room for a track");
        return disk;
    }
    std::uint64_t at = BlockHeader;
    for (std::uint64_t t = 0; t < count; ++t) {
        const std::uint64_t size = extended ? std::uint64_t{bytes[0x34 + t]} * 256 : standardSize;
        // Added before any check, so that a track that is empty or unreadable keeps its place and
        // the later ones their index.
        disk.Tracks.emplace_back();
        if (size == 0)
            continue; // not formatted, nothing stored
        if (!Has(bytes, at, BlockHeader)) {
            sink.warn(std::min<std::uint64_t>(at, bytes.size()),
                      "the image ends before track " + std::to_string(t) + " of " + std::to_string(count));
            break;
        }
        const Bytes info = bytes.subspan(at, BlockHeader);
        if (std::memcmp(info.data(), "Track-Info", 10) != 0) {
            sink.warn(at, "track " + std::to_string(t) + " has no Track-Info block");
            at += size;
            continue;
        }
        // The ids start at 0x18 and take 8 bytes each, so 24 + 29 * 8 = 256 fills the block; a
        // higher count would read past it.
        unsigned sectors = info[0x15];
        if (sectors > MaxSectors) {
            sink.warn(at + 0x15, "track " + std::to_string(t) + " claims " + std::to_string(sectors) + " sectors");
            sectors = MaxSectors;
        }
        // A track cut off by the end of the image still gives the sectors that are whole.
        const std::uint64_t end = std::min<std::uint64_t>(at + size, bytes.size());
        std::uint64_t dataAt = at + BlockHeader;
        for (unsigned s = 0; s < sectors; ++s) {
            const Bytes id = info.subspan(0x18 + 8 * s, 8);
            // An extended image states each sector's length in bytes. A standard one has a single
            // size code for the track, where 2 gives 128 << 2 = 512; codes above 8 count as length
            // 0.
            const std::uint64_t length = extended ? *U16(id, 6) : info[0x14] <= 8 ? 128u << info[0x14] : 0;
            // The inner minimum keeps the subtraction from going below zero.
            if (length > end - std::min(dataAt, end)) {
                sink.warn(at + 0x18 + 8 * s,
                          "sector " + Hex2(id[2]) + " of track " + std::to_string(t)
                              + " goes past the end of its track");
                break;
            }
            disk.Tracks.back().push_back({id[2], dataAt, length});
            dataAt += length;
        }
        // The next track is found by the stated size, not by adding up the sectors, so a bad
        // sector list does not shift the tracks after it.
        at += size;
    }
    return disk;
}

// The disk layout a +3DOS disk states in its boot sector and what follows from it.
struct Layout {
    unsigned Sidedness = 0;
    unsigned TracksPerSide = 40;
    unsigned SectorsPerTrack = 9;
    unsigned SectorSize = 512;
    unsigned Reserved = 1;
    unsigned BlockSize = 1024;
    unsigned DirBlocks = 2;

    unsigned sectorsPerBlock() const { return BlockSize / SectorSize; }
    std::uint64_t tracks() const { return std::uint64_t{TracksPerSide} * (Sidedness == 0 ? 1 : 2); }
    // The highest block number (DSM).
    std::uint64_t lastBlock() const { return (tracks() - Reserved) * SectorsPerTrack / sectorsPerBlock() - 1; }
    std::uint64_t entries() const { return std::uint64_t{DirBlocks} * BlockSize / EntrySize; }
    // Records (of 128 bytes) an entry's extent number counts beyond its
    // first 16 KiB: EXM.
    unsigned extentMask() const
    {
        // An entry has 16 bytes for block numbers: 16 numbers of one byte, or 8 of two once block
        // numbers pass 255. With 2048-byte blocks and one-byte numbers it covers 32 KiB, which
        // gives a mask of 1.
        const std::uint64_t bytes = std::uint64_t{lastBlock() > 255 ? 8u : 16u} * BlockSize;
        return bytes > 16384 ? static_cast<unsigned>(bytes / 16384 - 1) : 0;
    }
};

std::optional<Layout> readLayout(Bytes b)
{
    // Needs at least 8 bytes. A layout that passes is fit for the divisions and subtractions done
    // with it later.
    if (b[0] != 0 && b[0] != 3)
        return std::nullopt;
    Layout s;
    s.Sidedness = b[1] & 3;
    s.TracksPerSide = b[2];
    s.SectorsPerTrack = b[3];
    // The limits keep the shifts below small: sectors of up to 128 << 6 = 8192 bytes, blocks from
    // 1024 to 16384.
    if (b[4] > 6 || b[6] < 3 || b[6] > 7 || s.Sidedness == 3 || b[7] == 0 || b[7] > 16)
        return std::nullopt;
    s.SectorSize = 128u << b[4];
    s.Reserved = b[5];
    s.BlockSize = 128u << b[6];
    s.DirBlocks = b[7];
    // The order matters. The first test makes sure a block has at least one sector, and the
    // reserved tracks are compared before they are subtracted. The last one asks for room for the
    // directory and one block more.
    if (s.BlockSize < s.SectorSize || s.SectorsPerTrack == 0 || s.Reserved >= s.tracks()
        || (s.tracks() - s.Reserved) * s.SectorsPerTrack < std::uint64_t{s.sectorsPerBlock()} * (s.DirBlocks + 1))
        return std::nullopt;
    return s;
}

// The sector holding logical sector `n` of the data area (after the
// reserved tracks), when the image has all of it.
const Sector* logicalSector(const DskImage& disk, const Layout& layout, std::uint64_t n)
{
    // With one reserved track and 9 sectors per track, logical sector 10 is on track 1 + 1 = 2
    // with id 1 + 1 = 2.
    const std::uint64_t track = layout.Reserved + n / layout.SectorsPerTrack;
    const unsigned id = 1 + static_cast<unsigned>(n % layout.SectorsPerTrack);
    std::uint64_t cylinder = track;
    unsigned side = 0;
    // Alternate sides put track 5 on cylinder 2, side 1. Successive sides with 80 tracks per side
    // put track 85 on cylinder 5, side 1.
    if (layout.Sidedness == 1) {
        cylinder = track / 2;
        side = track % 2;
    } else if (layout.Sidedness == 2 && track >= layout.TracksPerSide) {
        cylinder = track - layout.TracksPerSide;
        side = 1;
    }
    const Sector* s = disk.find(cylinder, side, id);
    // A short sector counts as missing, so callers may read SectorSize bytes from its offset
    // unchecked. Of a longer one only that many are used.
    return s && s->Size >= layout.SectorSize ? s : nullptr;
}

struct Extent {
    std::uint64_t At = 0;
    Bytes Entry;
    // Puts the entries of a file in order. When an entry covers more than 16 KiB, several of these
    // numbers belong to one entry, so they are divided by extentMask() + 1 before they are
    // compared.
    unsigned Number = 0; // S2 * 32 + EX
};

struct File {
    unsigned User = 0;
    std::string Name;
    std::vector<Extent> Extents;
};

std::string fileName(Bytes entry)
{
    const std::string name = asciiField(entry.subspan(1, 8), true);
    const std::string type = asciiField(entry.subspan(9, 3), true);
    return type.empty() ? name : name + "." + type;
}

// A name is plausible when each of its characters is printable once the
// attribute bit is off.
bool plausibleName(Bytes entry)
{
    // A name filled with 0xE5 needs its own test: without the top bit it reads as eleven times
    // 'e', which is printable.
    bool unused = true;
    for (std::size_t i = 1; i < 12; ++i) {
        const unsigned c = entry[i] & 0x7F;
        if (c < 0x20 || c == 0x7F)
            return false;
        unused = unused && entry[i] == 0xE5;
    }
    return !unused;
}

// The bytes an entry holds: 128-byte records, the last extent's last record
// counted to its byte count.
std::uint64_t entryBytes(const Layout& layout, Bytes entry, bool last)
{
    const unsigned rc = std::min<unsigned>(entry[15], 0x80);
    // With a mask of 1, an extent byte of 1 and a count of 16, this is 128 + 16 = 144 records, or
    // 18432 bytes. If the entry is the last and its byte count is 10, the result is 143 * 128 + 10
    // = 18314. A byte count of 0 means a full last record.
    const std::uint64_t records = std::uint64_t{entry[12] & layout.extentMask()} * 128 + rc;
    if (last && entry[13] != 0 && records > 0)
        return (records - 1) * 128 + std::min<unsigned>(entry[13], 128);
    return records * 128;
}

struct Assembled {
    std::vector<std::uint8_t> Bytes;
    std::uint64_t FirstAt = 0;
};

// A file's bytes, extent by extent and block by block, as far as they are
// there and sound; warnings for what is not.
std::optional<Assembled> assemble(const DskImage& disk, const Layout& layout, const File& file, Sink& sink)
{
    Assembled out;
    bool first = true;
    const std::uint64_t room = sink.derivedRoom();
    // Shared by all extents of the file, so a block repeated in a later extent is caught as well.
    std::set<unsigned> used;
    const bool wide = layout.lastBlock() > 255;
    const unsigned perEntry = layout.extentMask() + 1;
    unsigned expected = 0;
    for (std::size_t e = 0; e < file.Extents.size(); ++e) {
        const Extent& x = file.Extents[e];
        const unsigned index = x.Number / perEntry;
        // Numbers 0 and 2 with one number to an entry mean that 1 is missing. The joining goes on,
        // and the later bytes follow directly without a gap.
        if (index != expected)
            sink.warn(x.At, "extent " + std::to_string(x.Number) + " of " + file.Name + " follows a missing one");
        expected = index + 1;
        std::uint64_t need = entryBytes(layout, x.Entry, e + 1 == file.Extents.size());
        for (unsigned p = 0; p < (wide ? 8u : 16u) && need > 0; ++p) {
            const unsigned block = wide ? *U16(x.Entry, 16 + 2 * p) : x.Entry[16 + p];
            std::string problem;
            if (block == 0)
                problem = "ends before its records do";
            else if (block < layout.DirBlocks || block > layout.lastBlock())
                problem = "names block " + std::to_string(block) + ", outside the data area";
            else if (!used.insert(block).second)
                problem = "names block " + std::to_string(block) + " twice";
            for (unsigned k = 0; problem.empty() && k < layout.sectorsPerBlock() && need > 0; ++k) {
                // Blocks count from the start of the data area: with two sectors to a block, block
                // 2 is logical sectors 4 and 5.
                const Sector* s = logicalSector(disk, layout, std::uint64_t{block} * layout.sectorsPerBlock() + k);
                if (!s) {
                    problem = "names block " + std::to_string(block) + ", which is not in the image";
                    break;
                }
                // The last sector is taken only as far as the entry's bytes reach.
                const std::uint64_t take = std::min<std::uint64_t>(need, layout.SectorSize);
                // Checked before the copy, so the output never grows past the room there was at
                // the start.
                if (out.Bytes.size() + take > room) {
                    sink.stop(x.At,
                              "the decoded bytes of \"" + file.Name + "\" pass " + std::to_string(MaxDerivedSize >> 20)
                                  + " MB in all; they and the files after them are left out");
                    return std::nullopt;
                }
                // The offset of the file's first sector is where the derived source is said to
                // begin; a file without data leaves it at 0.
                if (first)
                    out.FirstAt = s->At;
                first = false;
                out.Bytes.insert(out.Bytes.end(), disk.Image.begin() + s->At, disk.Image.begin() + s->At + take);
                need -= take;
            }
            if (!problem.empty()) {
                sink.warn(x.At, "extent " + std::to_string(x.Number) + " of " + file.Name + " " + problem);
                return out;
            }
        }
        // All block numbers are used up while bytes are still owed. Going on to the next extent
        // would join bytes that do not belong together.
        if (need > 0) {
            sink.warn(x.At,
                      "extent " + std::to_string(x.Number) + " of " + file.Name + " has fewer blocks than records");
            return out;
        }
    }
    return out;
}

std::string catalogueText(const Layout& layout, const File& file, bool deleted)
{
    std::uint64_t size = 0;
    // Worked out from the directory alone, so the size is what the entries state, even if blocks
    // turn out to be missing.
    for (std::size_t e = 0; e < file.Extents.size(); ++e)
        size += entryBytes(layout, file.Extents[e].Entry, e + 1 == file.Extents.size());
    const Bytes first = file.Extents.front().Entry;
    // "length", as TR-DOS entries say it: " bytes" would read as a credit
    // (" by") in a line whose kind is not the decoder's own wording.
    std::string text = file.Name + ": length " + std::to_string(size);
    if (file.Extents.size() > 1)
        text += ", " + Plural(file.Extents.size(), "extent", "extents");
    if (!deleted && file.User != 0)
        text += ", user " + std::to_string(file.User);
    // Attributes are the top bits of the type's letters, which fileName() strips; they are taken
    // from the first extent.
    if (first[9] & 0x80)
        text += ", read-only";
    if (first[10] & 0x80)
        text += ", system";
    if (deleted)
        text += ", deleted";
    return text;
}

// The lines of a file's own bytes: its PLUS3DOS header, when it has one,
// with the screen a file of ScreenSize bytes loading at 16384 holds, and the
// program of a BASIC file.
std::vector<Line> fileLines(Bytes file, const std::string& name)
{
    std::vector<Line> lines;
    std::vector<DerivedSource> none;
    // A sink of its own, because offsets here count from the start of the file, not of the image.
    Sink sink(lines, none);
    if (file.size() < HeaderSize || std::memcmp(file.data(), "PLUS3DOS", 8) != 0)
        return lines;
    // Eight bits wide on purpose: the sum of the first 127 bytes is kept modulo 256 and compared
    // with the 128th.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < HeaderSize - 1; ++i)
        sum += file[i];
    const unsigned type = file[15];
    const unsigned length = *U16(file, 16);
    const unsigned param1 = *U16(file, 18);
    const unsigned param2 = *U16(file, 20);
    const auto line = sink.add(0, "file-header",
                               "+3DOS header: " + SavedHeaderText(type, length, param1)
                                   + (sum == file[HeaderSize - 1] ? "" : " (checksum bad)"));
    if (type == 3 && param1 == 16384 && length == ScreenSize)
        sink.screen(line, file.subspan(HeaderSize), std::nullopt, name);
    const std::uint32_t total = *U32(file, 11);
    // Only a size larger than the file is reported; a smaller one passes without a word.
    if (total > file.size())
        sink.warn(11,
                  "the header gives a size of " + std::to_string(total) + " bytes, the file has "
                      + std::to_string(file.size()));
    if (type == 0) {
        const Bytes body = file.subspan(HeaderSize);
        // The second parameter is the program's length without its variables. Taking the smallest
        // value keeps the listing inside the bytes that are there.
        ListBasic(body.first(std::min<std::size_t>({param2, length, body.size()})), OffsetMap{HeaderSize, {}}, sink);
    }
    return lines;
}

void listPlus3(const DskImage& disk, Sink& sink)
{
    const std::vector<Sector>* track0 = disk.Tracks.empty() ? nullptr : &disk.Tracks[0];
    if (!track0 || track0->empty()) {
        sink.add(0, "disk-info", "No +3DOS catalogue: track 0 holds no sectors");
        return;
    }
    const unsigned firstId = track0->front().Id;
    // These id ranges mark CPC formats, so the image is described and left before anything is
    // taken for a +3DOS layout.
    if ((firstId >= 0x41 && firstId <= 0x49) || (firstId >= 0xC1 && firstId <= 0xC9)) {
        sink.add(track0->front().At, "disk-info",
                 std::string(firstId < 0x80 ? "CPC system" : "CPC data") + " format (sector ids from "
                     + Hex2((firstId & 0xF0) | 1) + "), not a +3 disk: no catalogue read");
        return;
    }
    const Sector* boot = disk.find(0, 0, 1);
    // Sixteen bytes are needed because that many are handed to readLayout below.
    if (!boot || boot->Size < 16) {
        sink.add(track0->front().At, "disk-info", "No +3DOS catalogue: track 0 has no sector 1");
        return;
    }
    static constexpr std::uint8_t Default[16] = {0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x52};
    // A first byte of 0xE5 means the sector was left with formatting filler, so the layout is
    // taken from Default: 40 tracks, 9 sectors of 512 bytes, 1 reserved track, 1024-byte blocks
    // and 2 directory blocks.
    const bool standard = disk.Image[boot->At] == 0xE5;
    const auto layout = readLayout(standard ? Bytes(Default) : disk.Image.subspan(boot->At, 16));
    if (!layout) {
        sink.add(boot->At, "disk-info", "No +3DOS catalogue: track 0 sector 1 holds no disk layout");
        return;
    }
    static constexpr const char* Sidedness[]
        = {"single-sided", "double-sided (alternate)", "double-sided (successive)"};
    sink.add(boot->At, "disk-info",
             "+3DOS disk" + std::string(standard ? " (the +3's standard format)" : "") + ": "
                 + Plural(layout->TracksPerSide, "track", "tracks") + ", " + Sidedness[layout->Sidedness] + ", "
                 + std::to_string(layout->SectorsPerTrack) + " sectors of " + std::to_string(layout->SectorSize)
                 + " bytes, " + Plural(layout->Reserved, "reserved track", "reserved tracks") + ", "
                 + std::to_string(layout->BlockSize) + "-byte blocks, " + std::to_string(layout->entries())
                 + " directory entries");

    // The directory, as far as its sectors are there.
    std::vector<std::uint64_t> entryAt;
    const std::uint64_t dirSectors = std::uint64_t{layout->DirBlocks} * layout->sectorsPerBlock();
    // The directory starts at block 0, so its sectors are the first logical ones. Entries are kept
    // as image offsets, since the sectors need not be adjacent.
    for (std::uint64_t n = 0; n < dirSectors; ++n) {
        const Sector* s = logicalSector(disk, *layout, n);
        if (!s && n == 0) {
            sink.stop(boot->At, "no catalogue: the directory's first sector is not in the image");
            return;
        }
        if (!s) {
            // There is an entry to point at, because the first sector was found and even 128 bytes
            // hold four entries.
            sink.warn(entryAt.back(), "the directory's sector " + std::to_string(n) + " is not in the image");
            break;
        }
        for (std::uint64_t i = 0; i + EntrySize <= layout->SectorSize; i += EntrySize)
            entryAt.push_back(s->At + i);
    }

    std::vector<File> files;
    std::map<std::pair<unsigned, std::string>, std::size_t> byKey;
    std::size_t implausible = 0;
    for (const std::uint64_t at : entryAt) {
        const Bytes entry = disk.Image.subspan(at, EntrySize);
        const unsigned user = entry[0];
        if (user == 0x20) {
            sink.add(at, "disk-label", "Disk label: \"" + fileName(entry) + "\"");
            continue;
        }
        // A deleted entry and an unused one share the user byte 0xE5; a plausible name marks the
        // deleted one, which is still listed.
        if (user == 0x21 || (user == 0xE5 && !plausibleName(entry)))
            continue; // date stamps; an unused entry
        if ((user > 15 && user != 0xE5) || !plausibleName(entry)) {
            ++implausible;
            continue;
        }
        // The user byte is part of the key, so a deleted file stays apart from a live one of the
        // same name.
        const std::pair<unsigned, std::string> key{user,
                                                   std::string(reinterpret_cast<const char*>(entry.data() + 1), 11)};
        auto [it, added] = byKey.emplace(key, files.size());
        if (added)
            files.push_back({user, fileName(entry), {}});
        // S2 of 1 and EX of 2 make extent 34.
        files[it->second].Extents.push_back({at, entry, (entry[14] & 0x3Fu) * 32 + (entry[12] & 0x1Fu)});
    }

    bool roomGone = false; // derived sources have taken all they may
    for (File& file : files) {
        if (sink.full())
            return;
        // Sorting is stable, so of two entries with the same number the one earlier in the
        // directory comes first and is kept.
        std::stable_sort(file.Extents.begin(), file.Extents.end(),
                         [](const Extent& a, const Extent& b) { return a.Number < b.Number; });
        // An extent named twice: the first one counts.
        const unsigned perEntry = layout->extentMask() + 1;
        std::vector<std::uint64_t> twice;
        std::vector<Extent> once;
        for (const Extent& x : file.Extents) {
            // Compared by entry, not by number: with two numbers to an entry, 2 and 3 both fall in
            // entry 1 and count as the same one.
            if (!once.empty() && once.back().Number / perEntry == x.Number / perEntry)
                twice.push_back(x.At);
            else
                once.push_back(x);
        }
        file.Extents = std::move(once);
        const bool deleted = file.User == 0xE5;
        sink.add(file.Extents.front().At, "catalogue-entry", catalogueText(*layout, file, deleted));
        for (const std::uint64_t at : twice)
            sink.warn(at, "an extent of " + file.Name + " is there twice");
        if (deleted)
            continue; // its blocks may belong to other files by now
        if (roomGone)
            continue;
        auto bytes = assemble(disk, *layout, file, sink);
        // Once the room has run out, later files are no longer put together.
        roomGone = !bytes;
        if (bytes && !bytes->Bytes.empty()) {
            // The lines are made before the bytes are moved away, as they are read from them.
            std::vector<Line> lines = fileLines(bytes->Bytes, file.Name);
            sink.derive(bytes->FirstAt, file.Name, std::move(bytes->Bytes), std::move(lines));
        }
    }
    // A count above zero means that entries were read, so there is a first one to point at.
    if (implausible > 0)
        sink.warn(entryAt.front(),
                  Plural(implausible, "directory entry is", "directory entries are") + " not a file's and left out");
}

} // namespace

// Used for the headers of both cartridge and +3 files. The first parameter's meaning depends on
// the type: LINE number, array name or start address.
std::string SavedHeaderText(unsigned type, unsigned length, unsigned param1)
{
    const std::string size = "length " + std::to_string(length);
    // The low five bits of the high byte number the letter: 0x8100 has 1 there, and 0x60 | 1 is
    // 'a'.
    const auto letter = [&] { return std::string(1, static_cast<char>(0x60 | ((param1 >> 8) & 0x1F))); };
    switch (type) {
    // From 32768 up the value means no LINE was given, so none is shown.
    case 0: return "Program, " + size + (param1 < 32768 ? ", LINE " + std::to_string(param1) : "");
    case 1: return "Number array " + letter() + "(), " + size;
    case 2: return "Character array " + letter() + "$(), " + size;
    case 3: return "Bytes, start " + std::to_string(param1) + ", " + size;
    default: return "type " + std::to_string(type) + ", " + size;
    }
}

void DecodeDsk(Bytes bytes, Sink& sink)
{
    // The fixed offsets read here and in readTracks, including the table of track sizes, all lie
    // below 256 and rest on this test.
    if (bytes.size() < BlockHeader) {
        sink.stop(bytes.size(), "the file ends inside the disk information block");
        return;
    }
    const bool extended = bytes[0] == 'E';
    const std::string creator = asciiField(bytes.subspan(0x22, 14), false);
    sink.add(0, "disk-info",
             std::string(extended ? "Extended DSK: " : "DSK: ") + Plural(bytes[0x30], "track", "tracks") + ", "
                 + Plural(bytes[0x31], "side", "sides") + (creator.empty() ? "" : ", made by \"" + creator + "\""));
    // Must outlive listPlus3's work, since the sector pointers used there point into it.
    const DskImage disk = readTracks(bytes, extended, sink);
    listPlus3(disk, sink);
}

} // namespace zx::detail
