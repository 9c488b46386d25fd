// Disks stored track by track (UDI's raw MFM tracks, Teledisk's sector
// records): the sectors found on them, put together as a disk of their own.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace zx::detail {
namespace {

// A TR-DOS track is 16 sectors of 256 bytes, 4096 in total. finish() keeps a 16-bit mask for a
// track's sectors, so the mask's width and its "full" value 0xFFFF both depend on this count.
constexpr unsigned TrdosSectors = 16;
constexpr std::size_t TrdosSectorSize = 256;
constexpr std::size_t TrdosTrack = TrdosSectors * TrdosSectorSize;

std::string trackName(unsigned cylinder, unsigned side)
{
    return "cylinder " + std::to_string(cylinder) + " side " + std::to_string(side);
}

// CRC-16 of the floppy controller (CCITT, from 0xFFFF), over ID and data
// fields with their address marks.
unsigned crcFdc(Bytes bytes)
{
    // Bytes enter at the top, high bit first, and the mask keeps the wider unsigned at 16 bits.
    // The span handed in has to start at the first A1 sync byte, since the stored CRC counts the
    // sync bytes too.
    unsigned crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= unsigned{b} << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// Teledisk's CRC-16: polynomial 0xA097, from 0.
unsigned crcTd0(Bytes bytes)
{
    // The file header and the comment store both bytes of this value; track headers and sectors
    // store just its low byte, so their callers mask it with 0xFF.
    unsigned crc = 0;
    for (const std::uint8_t b : bytes) {
        crc ^= unsigned{b} << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0xA097) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// UDI's CRC-32: the usual polynomial, but its shift keeps the top bit.
std::uint32_t crcUdi(Bytes bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        // The register is inverted before and after a byte, so the value returned is already in
        // its final form, and empty input gives 0xFFFFFFFF.
        crc ^= ~std::uint32_t{0} ^ b;
        for (int i = 0; i < 8; ++i) {
            // t is all ones when the low bit is set and zero otherwise, which applies the
            // polynomial without a branch.
            const std::uint32_t t = 0u - (crc & 1);
            // The kept top bit makes this an arithmetic shift: 0x80000001 shifts to 0xC0000000,
            // then the polynomial turns it into 0x2DB88320. A plain CRC-32 routine would give
            // other results.
            crc = ((crc >> 1) | (crc & 0x80000000)) ^ (0xEDB88320 & t);
        }
        crc ^= ~std::uint32_t{0};
    }
    return crc;
}

} // namespace

// Starts a track record; the sectors passed to sector() afterwards belong to it until the next
// call. A track without sectors matters too, as finish() counts it in the disk's size and reports
// it.
void DiskSectors::track(unsigned cylinder, unsigned side, std::uint64_t offset)
{
    tracks_.push_back({cylinder, side, offset});
}

// Copies one sector's bytes to the shared buffer. False means there is no room left, and then
// nothing has been stored; a sector that comes before the first track is dropped and still returns
// true.
bool DiskSectors::sector(unsigned r, unsigned n, Bytes data, std::uint64_t offset, bool good, const Sink& sink)
{
    if (tracks_.empty())
        return true;
    if (data_.size() + data.size() > sink.derivedRoom())
        return false;
    // The record must be made before the bytes are appended, because data_.size() is at this
    // moment the place where they will start. Tracks are referred to by index, which stays valid
    // as the vector grows.
    sectors_.push_back({tracks_.size() - 1, r, n, data_.size(), data.size(), offset, good});
    data_.insert(data_.end(), data.begin(), data.end());
    return true;
}

// Call this once, after the last sector. It sorts the sectors, drops copies, then builds either a
// TR-DOS image with sectors in fixed places or a plain run of the sectors found. Without a single
// track it puts out nothing.
void DiskSectors::finish(Sink& sink)
{
    if (tracks_.empty())
        return;
    // Sectors by track as TR-DOS counts them (cylinder * sides + side),
    // then by id; of two copies of a sector the first good one is kept.
    const auto logical = [&](std::size_t t) { return std::uint64_t{tracks_[t].Cylinder} * sides_ + tracks_[t].Side; };
    std::vector<std::size_t> order(sectors_.size());
    std::iota(order.begin(), order.end(), 0);
    // On a two-sided disk cylinder 3 side 1 is track 7. A stable sort leaves equal entries in the
    // order they were recorded, which is what makes the first good copy come out in front.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ta = logical(sectors_[a].Track), tb = logical(sectors_[b].Track);
        if (ta != tb)
            return ta < tb;
        if (sectors_[a].R != sectors_[b].R)
            return sectors_[a].R < sectors_[b].R;
        return sectors_[a].Good && !sectors_[b].Good;
    });
    // Copies of a sector are neighbours after the sort, so comparing with the last one kept is
    // enough. Two records of the same cylinder and side count as one track here.
    std::vector<std::size_t> kept;
    for (const std::size_t i : order)
        if (kept.empty() || logical(sectors_[kept.back()].Track) != logical(sectors_[i].Track)
            || sectors_[kept.back()].R != sectors_[i].R)
            kept.push_back(i);
    // A damaged sector is reported if no good copy took its place, and its bytes are still used
    // below.
    for (const std::size_t i : kept)
        if (!sectors_[i].Good)
            sink.warn(sectors_[i].Offset, "sector " + std::to_string(sectors_[i].R) + " on "
                                              + trackName(tracks_[sectors_[i].Track].Cylinder, tracks_[sectors_[i].Track].Side)
                                              + " is damaged (its CRC is bad)");

    // The size test has to come before the look at offset 0xE7, which would otherwise read past a
    // short sector. Without such a sector the disk is not laid out as TR-DOS.
    const Sector* system = nullptr;
    for (const std::size_t i : kept)
        if (logical(sectors_[i].Track) == 0 && sectors_[i].R == 9 && sectors_[i].Size == TrdosSectorSize
            && data_[sectors_[i].At + 0xE7] == 0x10)
            system = &sectors_[i];

    std::vector<std::uint8_t> disk;
    if (system) {
        // The highest track number decides the size, not how many records there are: two sides up
        // to cylinder 79 side 1 give 160 tracks, or 655360 bytes.
        std::uint64_t tracks = 0;
        for (std::size_t t = 0; t < tracks_.size(); ++t)
            tracks = std::max(tracks, logical(t) + 1);
        // Tested before the allocation, since a few records with a high cylinder number could ask
        // for much more than their sectors hold.
        if (tracks * TrdosTrack > sink.derivedRoom()) {
            sink.stop(offset_, "the disk is too large to put together");
            return;
        }
        disk.assign(tracks * TrdosTrack, 0);
        std::vector<std::uint16_t> present(tracks, 0); // a bit per sector
        for (const std::size_t i : kept) {
            const Sector& s = sectors_[i];
            // Sectors with another id or size have no place in the layout. They leave their bit in
            // the mask clear, so sector 5 with 512 bytes is reported as lacking.
            if (s.R < 1 || s.R > TrdosSectors || s.Size != TrdosSectorSize)
                continue;
            const std::uint64_t t = logical(s.Track);
            // Ids count from 1, hence the minus one: sector 9 of track 1 goes to (16 + 9 - 1) *
            // 256 = 6144.
            std::copy_n(data_.begin() + s.At, s.Size, disk.begin() + (t * TrdosSectors + s.R - 1) * TrdosSectorSize);
            present[t] |= 1u << (s.R - 1);
        }
        // Each track's missing sectors, at its first record.
        std::vector<bool> said(tracks, false);
        // Several records may share a track number; said keeps the warning to the first of them.
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            const std::uint64_t l = logical(t);
            if (said[l] || present[l] == 0xFFFF)
                continue;
            said[l] = true;
            // A comma in the list tells that there is more than one sector, which picks the
            // plural: a mask of 0xFFFC gives "lacks sectors 1, 2".
            std::string missing;
            for (unsigned r = 1; r <= TrdosSectors; ++r)
                if (!(present[l] & (1u << (r - 1))))
                    missing += (missing.empty() ? "" : ", ") + std::to_string(r);
            sink.warn(tracks_[t].Offset, trackName(tracks_[t].Cylinder, tracks_[t].Side)
                                             + (present[l] == 0 ? " has no TR-DOS sectors"
                                                                : " lacks sector" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing)
                                             + "; zeros stand in their place");
        }
        // Tracks that have a record are by now either complete or reported, so what is left are
        // numbers below the highest that no record mentions.
        for (std::uint64_t l = 0; l < tracks; ++l)
            if (!said[l] && present[l] != 0xFFFF)
                sink.warn(offset_, "track " + std::to_string(l) + " is not in the image; zeros stand in its place");
        sink.add(system->Offset, "disk-info",
                 "TR-DOS disk put together from its sectors: " + Plural(tracks, "track", "tracks") + ", "
                     + std::to_string(disk.size()) + " bytes");
    } else {
        // Sectors of mixed sizes follow one another without gaps, so an offset in this output does
        // not tell the track. The total cannot pass what sector() already let in.
        for (const std::size_t i : kept)
            disk.insert(disk.end(), data_.begin() + sectors_[i].At, data_.begin() + sectors_[i].At + sectors_[i].Size);
        if (kept.empty()) {
            sink.warn(offset_, "no sectors were found on the tracks");
            return;
        }
        // What the sectors are, by the size most of them have.
        std::map<std::size_t, std::size_t> sizes;
        for (const std::size_t i : kept)
            ++sizes[sectors_[i].Size];
        // The map is not empty here because kept is not. On a tie the smaller size wins, as the
        // map is ordered by size and max_element returns the first maximum.
        const auto [common, commonCount] = *std::max_element(
            sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        sink.add(offset_, "disk-info",
                 "Not a TR-DOS disk: " + Plural(kept.size(), "sector", "sectors") + " ("
                     + std::to_string(commonCount) + " of " + std::to_string(common) + " bytes), "
                     + std::to_string(disk.size()) + " bytes in track order");
    }
    sink.derive(offset_, "disk", std::move(disk));
}

// UDI tracks: a type, the length, the raw bytes, then a bitmap of the bytes
// written without their clock (the A1 sync bytes of address marks).
void DecodeUdiTracks(Bytes bytes, Sink& sink)
{
    // Needs at least 16 bytes of input, as the header's fields are read directly.
    constexpr std::uint64_t HeaderSize = 16;
    if (bytes[0] != 'U')
        return; // the compressed variant has no defined layout
    // The length field covers the image up to its CRC. It is cut to what is there, so a shortened
    // file still gives its first tracks; the CRC then cannot be read and its check is skipped.
    const std::uint64_t size = std::min<std::uint64_t>(*U32(bytes, 4), bytes.size());
    const std::uint64_t extra = *U32(bytes, 12);
    if (size <= HeaderSize)
        return; // nothing but the header
    const auto crc = U32(bytes, size);
    if (crc && *crc != crcUdi(bytes.first(size)))
        sink.warn(size, "the CRC of the image is bad");
    // The subtraction cannot wrap, because a size of 16 or less has returned above.
    if (extra > size - HeaderSize) {
        sink.stop(12, "the extended header of " + Plural(extra, "byte", "bytes") + " goes past the tracks");
        return;
    }
    // The header holds the highest cylinder and side numbers, not counts: 79 stands for 80
    // cylinders.
    const unsigned cylinders = bytes[9] + 1u;
    const unsigned sides = bytes[10] + 1u;
    if (sides > 2) {
        sink.stop(10, "a disk of " + std::to_string(sides) + " sides is not known");
        return;
    }
    // Leaves out the trailing CRC, so that a track record cannot run into it.
    const Bytes image = bytes.first(size);
    std::uint64_t at = HeaderSize + extra;
    DiskSectors disk(sides, at);
    // The side changes fastest: with two sides, record 5 is cylinder 2 side 1. A break from this
    // loop still reaches finish(), which keeps the tracks read before it.
    for (unsigned t = 0; t < cylinders * sides && at < size && !sink.full(); ++t) {
        const unsigned cylinder = t / sides, side = t % sides;
        const auto type = U8(image, at);
        const auto length = U16(image, at + 1);
        // One bit for a raw byte, rounded up: 6250 bytes need 782 bytes of bitmap.
        const std::uint64_t bitmap = length ? (*length + 7) / 8 : 0;
        if (!length || !Has(image, at + 3, *length + bitmap)) {
            sink.stop(at, "the track record of " + trackName(cylinder, side) + " goes past the end of the tracks");
            break;
        }
        if (*type != 0x00 && *type != 0x01) {
            sink.stop(at, trackName(cylinder, side) + " is a track of type " + Hex2(*type) + ", which is not read");
            break;
        }
        // Registered before the FM test, so a track that is not read still takes its place in the
        // disk.
        disk.track(cylinder, side, at);
        const std::uint64_t rawAt = at + 3;
        const Bytes raw = image.subspan(rawAt, *length);
        const Bytes clock = image.subspan(rawAt + *length, bitmap);
        // The lowest bit comes first: raw byte 10 has its flag in bit 2 of clock[1].
        const auto sync = [&](std::size_t i) { return (clock[i / 8] >> (i % 8)) & 1; };
        // Moved on before the track is decoded, so that the continue below lands on the next
        // record.
        at = rawAt + *length + bitmap;
        if (*type == 0x01) {
            sink.warn(rawAt - 3, trackName(cylinder, side) + " is recorded in FM, which is not read");
            continue;
        }
        // An address mark: three A1 sync bytes and the mark byte.
        const auto markAt = [&](std::size_t i, std::uint8_t mark) {
            // A1 is also an ordinary data value; the bitmap flags are what tell a real mark from
            // data that looks like one.
            return i + 4 <= raw.size() && raw[i] == 0xA1 && raw[i + 1] == 0xA1 && raw[i + 2] == 0xA1 && sync(i)
                && sync(i + 1) && sync(i + 2) && raw[i + 3] == mark;
        };
        bool room = true;
        // An ID field takes 10 bytes: the mark's 4, cylinder, side, sector id and size code, then
        // 2 of CRC.
        for (std::size_t i = 0; i + 10 <= raw.size() && room;) {
            if (!markAt(i, 0xFE)) {
                ++i;
                continue;
            }
            // The ID's own cylinder and side are not compared with the record's; they count just
            // towards the CRC, and the record decides where the sector goes.
            const unsigned r = raw[i + 6], n = raw[i + 7];
            // The CRC is stored high byte first and covers the 8 bytes from the first sync byte
            // on.
            if (crcFdc(raw.subspan(i, 8)) != (unsigned{raw[i + 8]} << 8 | raw[i + 9])) {
                sink.warn(rawAt + i, "the ID of a sector on " + trackName(cylinder, side) + " is damaged (its CRC is bad)");
                i += 4;
                continue;
            }
            // Its data field follows the ID within a gap, before the next ID.
            std::size_t j = i + 10;
            // The data mark must begin within 64 bytes after the ID's CRC. Both FB and F8 marks
            // are taken as data; an FE mark means that the next sector begins and this one has
            // none.
            const std::size_t gapEnd = std::min(raw.size(), i + 10 + 64);
            while (j < gapEnd && !markAt(j, 0xFB) && !markAt(j, 0xF8) && !markAt(j, 0xFE))
                ++j;
            if (j >= gapEnd || markAt(j, 0xFE)) {
                sink.warn(rawAt + i, "sector " + std::to_string(r) + " on " + trackName(cylinder, side) + " has no data");
                i += 10;
                continue;
            }
            // A size code of 1 gives 256 bytes. The mask limits sizes to 128 to 1024 bytes, while
            // n itself is passed on unmasked.
            const std::size_t sectorSize = std::size_t{128} << (n & 3);
            // Mark, data and CRC must fit together: 262 bytes for a sector of 256. Sectors found
            // earlier on the track are kept.
            if (j + 4 + sectorSize + 2 > raw.size()) {
                sink.warn(rawAt + j, "the data of sector " + std::to_string(r) + " on " + trackName(cylinder, side)
                                         + " goes past the end of the track");
                break;
            }
            const bool good = crcFdc(raw.subspan(j, 4 + sectorSize))
                == (unsigned{raw[j + 4 + sectorSize]} << 8 | raw[j + 4 + sectorSize + 1]);
            // Sectors with a bad CRC are stored as well, marked as such, so that finish() can
            // prefer another copy or fall back on this one.
            room = disk.sector(r, n, raw.subspan(j + 4, sectorSize), rawAt + j + 4, good, sink);
            // Resumes behind the data's CRC, so the contents of a sector are not searched for
            // marks.
            i = j + 4 + sectorSize + 2;
        }
        if (!room) {
            sink.stop(rawAt, "the sectors pass " + std::to_string(MaxDerivedSize >> 20) + " MB");
            return;
        }
    }
    disk.finish(sink);
}

// Teledisk: a 12-byte header, everything after it packed with LZHUF in the
// "td" kind; an optional comment, then track records of sector records.
void DecodeTd0(Bytes bytes, Sink& sink)
{
    constexpr std::size_t HeaderSize = 12;
    if (bytes.size() < HeaderSize) {
        sink.stop(bytes.size(), "the file ends inside the Teledisk header");
        return;
    }
    const bool packed = bytes[0] == 't';
    const unsigned version = bytes[4];
    // Any value but 1 counts as two sides.
    const unsigned sides = bytes[9] == 1 ? 1 : 2;
    static constexpr std::string_view Rates[] = {"250 kbps", "300 kbps", "500 kbps"};
    // Two bits allow a fourth value that the table does not name; it is printed as a number.
    const unsigned rate = bytes[5] & 0x03;
    sink.add(0, "disk-info", "Teledisk " + std::to_string(version >> 4) + "." + std::to_string(version & 15) + ": "
                                 + Plural(sides, "side", "sides") + ", "
                                 + (rate < 3 ? std::string(Rates[rate]) : "data rate " + std::to_string(rate))
                                 + ((bytes[5] & 0x80) ? ", FM" : "") + (packed ? ", compressed" : ""));
    if (crcTd0(bytes.first(10)) != *U16(bytes, 10))
        sink.warn(10, "the header's CRC is bad");
    if (bytes[2] != 0)
        sink.warn(2, "this is volume " + std::to_string(bytes[2] + 1) + " of a set; the volumes before it are not here");

    // Offsets of what follows the header: as they are, or all at the start
    // of the packed stream when they come out of it.
    std::vector<std::uint8_t> unpacked;
    Bytes body = bytes.subspan(HeaderSize);
    if (packed) {
        if (version < 0x20) {
            sink.stop(HeaderSize, "the compression of Teledisk versions before 2.0 is not read");
            return;
        }
        bool over = false;
        unpacked = Lzhuf(body, std::min<std::uint64_t>(sink.derivedRoom(), MaxDerivedSize), &over);
        if (over)
            sink.warn(HeaderSize, "the compressed image unpacks to more than " + std::to_string(MaxDerivedSize >> 20) + " MB; the rest is left out");
        // body is now a view of unpacked, which must stay unchanged and alive while the records
        // are read.
        body = unpacked;
    }
    // With packed input position 100 is reported as 12, otherwise as 112; the limit keeps
    // positions within the file.
    const auto where = [&](std::uint64_t at) { return packed ? HeaderSize : HeaderSize + std::min<std::uint64_t>(at, body.size()); };

    std::uint64_t at = 0;
    if (bytes[7] & 0x80) {
        const auto length = U16(body, 2);
        // The comment's header is 10 bytes: CRC, text length and six of date and time. This test
        // covers them together, so body.size() - 10 below cannot wrap.
        if (!length || !Has(body, 4, 6)) {
            sink.stop(where(at), "the file ends inside the comment's header");
            return;
        }
        // Years count from 1900 and months from 0: 94, 0, 5 is printed as 1994-01-05.
        const Bytes date = body.subspan(4, 6);
        const auto two = [](unsigned v) {
            std::string digits = std::to_string(v);
            return digits.size() < 2 ? "0" + digits : digits;
        };
        sink.add(where(4), "disk-info",
                 "Comment written " + std::to_string(1900 + date[0]) + "-" + two(date[1] + 1u) + "-" + two(date[2]) + " "
                     + two(date[3]) + ":" + two(date[4]) + ":" + two(date[5]));
        const std::uint64_t textLength = std::min<std::uint64_t>(*length, body.size() - 10);
        const Bytes text = body.subspan(10, textLength);
        // The CRC begins at the length field, so it covers 8 header bytes and the text, but not
        // itself.
        if (crcTd0(body.subspan(2, 8 + textLength)) != *U16(body, 0))
            sink.warn(where(0), "the comment's CRC is bad");
        bool cut = false;
        for (std::string& line : Cp437Lines(text, MaxBlockLines, &cut))
            sink.add(where(10), "td0-comment", std::move(line));
        // Tested after the lines are added, so the part of a cut comment that is there is still
        // shown.
        if (textLength < *length) {
            sink.stop(where(10), "the comment of " + Plural(*length, "byte", "bytes") + " goes past the end of the file");
            return;
        }
        at = 10 + textLength;
    }

    DiskSectors disk(sides, where(at));
    // Reused from sector to sector, which works because DiskSectors copies the bytes.
    std::vector<std::uint8_t> sector;
    bool ended = false;
    while (at < body.size() && !sink.full()) {
        const unsigned count = body[at];
        if (count == 0xFF) {
            ended = true;
            break;
        }
        if (!Has(body, at, 4)) {
            sink.stop(where(at), "the file ends inside a track header");
            return;
        }
        const unsigned cylinder = body[at + 1], head = body[at + 2];
        // The header stores the low byte of the CRC over its first three bytes.
        if ((crcTd0(body.subspan(at, 3)) & 0xFF) != body[at + 3])
            sink.warn(where(at), "the header of " + trackName(cylinder, head & 1) + " is damaged (its CRC is bad)");
        if ((head & 0x7F) >= sides) {
            sink.warn(where(at), "a track on side " + std::to_string(head & 0x7F) + " of a disk of "
                                     + Plural(sides, "side", "sides"));
        }
        // Sectors of a side the disk does not have are still read through, to keep at in step with
        // the records, but they are not stored.
        const bool onDisk = (head & 0x7F) < sides;
        if (onDisk)
            disk.track(cylinder, head & 1, where(at));
        at += 4;
        for (unsigned s = 0; s < count; ++s) {
            if (!Has(body, at, 6)) {
                sink.stop(where(at), "the file ends inside a sector header");
                // Finishing here keeps the sectors read before the break.
                disk.finish(sink);
                return;
            }
            const Bytes id = body.subspan(at, 6);
            const unsigned r = id[2], n = id[3], flags = id[4];
            const std::uint64_t idAt = at;
            at += 6;
            // Nothing follows such an ID, so at already stands on the next one. The limit on n
            // also keeps the size below at 16384 bytes or less.
            if ((flags & 0x30) != 0 || n > 7)
                continue; // an ID without data
            // The block's size counts its method byte. Zero is therefore refused, and the
            // subtraction below cannot wrap.
            const auto blockSize = U16(body, at);
            if (!blockSize || *blockSize == 0 || !Has(body, at + 2, *blockSize)) {
                sink.stop(where(at), "the data of sector " + std::to_string(r) + " goes past the end of the file");
                disk.finish(sink);
                return;
            }
            const Bytes block = body.subspan(at + 3, *blockSize - 1);
            const unsigned method = body[at + 2];
            const std::uint64_t dataAt = at + 3;
            // Moved past the block before decoding, so that skipping an unknown method leaves the
            // next sector's place right.
            at += 2 + std::uint64_t{*blockSize};
            const std::size_t size = std::size_t{128} << n;
            // Bytes that the block does not supply stay zero.
            sector.assign(size, 0);
            bool whole = true;
            if (method == 0) {
                std::copy_n(block.begin(), std::min(size, block.size()), sector.begin());
                whole = block.size() == size;
            } else if (method == 1) {
                // A pair of bytes repeated.
                const auto times = U16(block, 0);
                // The count must fill the sector exactly: 128 pairs for 256 bytes. If it does not,
                // the sector is still filled with the pair but marked as not whole.
                whole = times && block.size() >= 4 && std::size_t{*times} * 2 == size;
                if (block.size() >= 4)
                    for (std::size_t k = 0; k < size; ++k)
                        sector[k] = block[2 + k % 2];
            } else if (method == 2) {
                // Fragments: 0, n and n bytes as they are, or k, r and a
                // pattern of 2^k bytes repeated r times.
                std::size_t out = 0, in = 0;
                // The bytes 0, 3, A, B, C give "ABC"; 1, 4, X, Y give "XY" four times, 8 bytes. An
                // empty fragment still uses up two bytes of input, so the loop ends.
                while (out < size && whole) {
                    if (in + 2 > block.size()) {
                        whole = false;
                        break;
                    }
                    const unsigned kind = block[in], n2 = block[in + 1];
                    in += 2;
                    if (kind > 7) {
                        whole = false;
                        break;
                    }
                    const std::size_t pattern = kind == 0 ? n2 : std::size_t{1} << kind;
                    const std::size_t times = kind == 0 ? 1 : n2;
                    // Tests the input and the room left in the sector before copying, so a
                    // fragment that does not fit is not written even in part.
                    if (in + pattern > block.size() || pattern * times > size - out) {
                        whole = false;
                        break;
                    }
                    for (std::size_t k = 0; k < times; ++k, out += pattern)
                        std::copy_n(block.begin() + in, pattern, sector.begin() + out);
                    in += pattern;
                }
            } else {
                sink.warn(where(dataAt - 1), "sector " + std::to_string(r) + " is stored by method "
                                                 + std::to_string(method) + ", which is not known");
                continue;
            }
            if (!whole)
                sink.warn(where(dataAt - 1), "the data of sector " + std::to_string(r) + " on "
                                                 + trackName(cylinder, head & 1) + " does not make up its "
                                                 + std::to_string(size) + " bytes");
            // The check is made on the unpacked sector, not on the stored block, and against the
            // low byte of the CRC.
            const bool good = whole && (flags & 0x02) == 0 && (crcTd0(sector) & 0xFF) == id[5];
            // Bytes stored as they are can be pointed at directly; an encoded sector does not
            // appear in the file in that form, so its ID is given instead.
            if (onDisk && !disk.sector(r, n, sector, where(method == 0 ? dataAt : idAt), good, sink)) {
                sink.stop(where(idAt), "the sectors pass " + std::to_string(MaxDerivedSize >> 20) + " MB");
                return;
            }
        }
    }
    if (!ended)
        sink.warn(where(at), "the image ends without its end mark");
    disk.finish(sink);
}

} // namespace zx::detail
