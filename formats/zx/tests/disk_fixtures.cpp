// +3 disks, Hobeta files and Microdrive cartridges built from bytes.
#include "fixtures.h"

#include <algorithm>

namespace zxtest {

// Writes a 256-byte disk header, then a 256-byte information block and the sectors for each track.
// Weak and Unformatted take effect only when `extended` is set. The table of track sizes runs from
// 0x34 to 0xFF of the header, so an extended image has room for 204 tracks.
Bytes Dsk(const DskDisk& given, bool extended)
{
    constexpr std::size_t SectorSize = 512;
    DskDisk disk = given;
    if (disk.Ids.empty())
        disk.Ids = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes image(256, 0);
    // Both signatures are 34 bytes long, so the creator's name at 0x22 follows them directly.
    const std::string signature
        = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    const std::string creator = "Quelvar test";
    std::copy(creator.begin(), creator.end(), image.begin() + 0x22);
    image[0x30] = static_cast<std::uint8_t>(disk.Tracks);
    image[0x31] = 1;
    const std::size_t plain = 0x100 + disk.Ids.size() * SectorSize;
    image[0x32] = plain & 0xFF;
    image[0x33] = static_cast<std::uint8_t>(plain >> 8);
    for (unsigned t = 0; t < disk.Tracks; ++t) {
        const bool weak = extended && disk.Weak.count(t);
        const std::size_t stored = weak ? 2 * SectorSize : SectorSize;
        if (extended) {
            image[0x32] = image[0x33] = 0;
            // Sizes count 256-byte units with the information block: nine sectors give (256 + 9 *
            // 512) / 256 = 19, a weak track 37. Zero marks an unformatted track, which adds no
            // bytes to the image.
            image[0x34 + t]
                = disk.Unformatted.count(t) ? 0 : static_cast<std::uint8_t>((0x100 + disk.Ids.size() * stored) / 256);
            if (disk.Unformatted.count(t))
                continue;
        }
        Bytes info
            = Cat({Text("Track-Info\r\n"),
                   Bytes(4, 0),
                   {static_cast<std::uint8_t>(t), 0, 0, 0, 2, static_cast<std::uint8_t>(disk.Ids.size()), 0x52, 0xE5}});
        for (const std::uint8_t id : disk.Ids)
            info = Cat({info, {static_cast<std::uint8_t>(t), 0, id, 2, 0, 0}, extended ? Le16(stored) : Le16(0)});
        // The sector list starts at 0x18 and takes 8 bytes a sector, so 29 sectors fit; a longer
        // list would be cut here.
        info.resize(0x100, 0);
        image = Cat({image, info});
        for (const std::uint8_t id : disk.Ids) {
            Bytes data(SectorSize, 0xE5);
            if (const auto it = disk.Sectors.find({t, id}); it != disk.Sectors.end())
                std::copy(it->second.begin(), it->second.end(), data.begin());
            image = Cat({image, data});
            // The second copy differs from the first, as two reads of a weak sector would. The
            // stored length of 1024 in the sector list counts both.
            if (weak)
                image = Cat({image, Bytes(SectorSize, 0xAA)});
        }
    }
    return image;
}

// Gives each file directory entries and consecutive 1 KB blocks, and returns the sectors for Dsk()
// to lay out. Sector numbers are worked out for nine sectors a track numbered from 1, so Ids must
// keep to that.
DskDisk Plus3(const std::vector<Plus3File>& files)
{
    DskDisk disk;
    // Block b is logical sectors 2b and 2b+1 after the reserved track.
    const auto put = [&](unsigned block, std::size_t half, const Bytes& bytes) {
        const unsigned n = block * 2 + static_cast<unsigned>(half);
        // Block 4, half 1 is logical sector 9, which lands on track 2, sector 1.
        disk.Sectors[{1 + n / 9, 1 + n % 9}] = bytes;
    };
    Bytes directory;
    // Blocks 0 and 1 hold the directory: 2048 bytes, or 64 entries of 32 bytes.
    unsigned block = 2;
    for (const Plus3File& f : files) {
        std::string name = f.Name, type = f.Type;
        name.resize(8, ' ');
        type.resize(3, ' ');
        const std::size_t records = (f.Data.size() + 127) / 128;
        // An entry covers 128 records of 128 bytes, 16 KB. The test for extent 0 gives an empty
        // file its one entry too. A file of 20000 bytes has 157 records: 128 in the first entry,
        // 29 in the second, whose last record uses 32 bytes.
        for (std::size_t extent = 0; extent == 0 || extent * 128 < records; ++extent) {
            const std::size_t inExtent = std::min<std::size_t>(records - extent * 128, 128);
            const bool last = (extent + 1) * 128 >= records;
            Bytes entry = Cat(
                {{f.User},
                 Text(name),
                 Text(type),
                 {static_cast<std::uint8_t>(extent % 32), static_cast<std::uint8_t>(last ? f.Data.size() % 128 : 0),
                  static_cast<std::uint8_t>(extent / 32), static_cast<std::uint8_t>(inExtent)}});
            for (std::size_t b = 0; b < 16; ++b) {
                const std::size_t at = extent * 16384 + b * 1024;
                if (at >= f.Data.size()) {
                    entry.push_back(0);
                    continue;
                }
                for (std::size_t half = 0; half < 2; ++half) {
                    // Clamping both ends leaves a short or empty piece at the end of the file;
                    // Dsk() fills the rest of that sector with 0xE5.
                    const std::size_t from = std::min(at + half * 512, f.Data.size());
                    const std::size_t to = std::min(from + 512, f.Data.size());
                    put(block, half, Bytes(f.Data.begin() + from, f.Data.begin() + to));
                }
                entry.push_back(static_cast<std::uint8_t>(block++));
            }
            directory = Cat({directory, entry});
        }
    }
    // Unused entries come out as 0xE5 from Dsk()'s filler, which marks them as free.
    for (std::size_t s = 0; s * 512 < directory.size(); ++s)
        disk.Sectors[{1, 1 + static_cast<unsigned>(s)}]
            = Bytes(directory.begin() + s * 512, directory.begin() + std::min(directory.size(), s * 512 + 512));
    return disk;
}

Bytes Plus3Headed(std::uint8_t type, unsigned param1, unsigned param2, const Bytes& body)
{
    Bytes header = Cat({Text("PLUS3DOS"),
                        {0x1A, 1, 0},
                        Le32(128 + body.size()),
                        {type},
                        Le16(body.size()),
                        Le16(param1),
                        Le16(param2)});
    // Padding to 127 puts the checksum in the last byte of the 128-byte header. It is the sum of
    // the bytes before it, modulo 256.
    header.resize(127, 0);
    std::uint8_t sum = 0;
    for (const std::uint8_t b : header)
        sum += b;
    return Cat({header, {sum}, body});
}

// The header is 15 bytes and a checksum, followed by the body padded to whole 256-byte sectors:
// 300 bytes take two. A `checksumFix` other than a multiple of 65536 spoils the checksum on
// purpose.
Bytes Hobeta(std::string_view name, char type, unsigned param1, unsigned param2, const Bytes& body,
             unsigned checksumFix)
{
    std::string padded(name);
    padded.resize(8, ' ');
    const unsigned sectors = static_cast<unsigned>((body.size() + 255) / 256);
    Bytes header = Cat({Text(padded),
                        {static_cast<std::uint8_t>(type)},
                        Le16(param1),
                        Le16(param2),
                        {0, static_cast<std::uint8_t>(sectors)}});
    unsigned sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
        sum += 257 * header[i] + i;
    Bytes data = body;
    data.resize(sectors * 256, 0);
    return Cat({header, Le16((sum + checksumFix) & 0xFFFF), data});
}

namespace {

std::uint8_t mdrSum(const Bytes& b, std::size_t from, std::size_t to)
{
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += b[i];
    // Modulo 255, not 256: bytes adding up to 300 give 45, and the result is never 255.
    return static_cast<std::uint8_t>(sum % 255);
}

} // namespace

// Each sector is 543 bytes: a 15-byte header, a 15-byte record descriptor, 512 data bytes and
// their checksum. Sectors past the end of `records` are blank, and numbers count down from 254.
Bytes Mdr(std::string_view cartridge, const std::vector<MdrRecord>& records, unsigned sectors, bool writeProtected)
{
    std::string name(cartridge);
    name.resize(10, ' ');
    Bytes out;
    for (unsigned s = 0; s < sectors; ++s) {
        const MdrRecord* r = s < records.size() ? &records[s] : nullptr;
        std::string file = r ? r->File : "";
        file.resize(10, ' ');
        Bytes sector = Cat({{1, static_cast<std::uint8_t>(254 - s), 0, 0}, Text(name), {0}});
        sector[14] = mdrSum(sector, 0, 14);
        const std::uint8_t flags = r ? static_cast<std::uint8_t>((r->Last ? 2 : 0) | (r->Saved ? 4 : 0)) : 0;
        Bytes descriptor = Cat(
            {{flags, static_cast<std::uint8_t>(r ? r->Number : 0)}, Le16(r ? r->Data.size() : 0), Text(file), {0}});
        descriptor[14] = mdrSum(descriptor, 0, 14);
        Bytes data = r ? r->Data : Bytes{};
        // The descriptor has already taken the length of the unpadded data; the data checksum
        // covers all 512 bytes.
        data.resize(512, 0);
        out = Cat({out, sector, descriptor, data, {mdrSum(data, 0, 512)}});
    }
    out.push_back(writeProtected ? 1 : 0);
    return out;
}

} // namespace zxtest
