// Microdrive cartridges: 543-byte sectors in tape order, each a header
// naming the cartridge and a record of up to 512 bytes of one file.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <map>

namespace zx::detail {
namespace {

// Recognises cartridge images and rebuilds the files on them from records scattered over the
// sectors. DecodeMdr first walks the sectors, checks their sums and groups the records by file
// name, holding back problems until the cartridge's own lines are out. It then sorts each file's
// records by number, sorts the files by tape position, and joins the records until one is missing
// or repeated. The joined bytes give the catalogue line, a screen or BASIC listing where the saved
// header calls for one, and a derived source.
constexpr std::size_t SectorSize = 543;
constexpr std::size_t MaxSectors = 254;
constexpr std::size_t DataAt = 30;
constexpr std::size_t RecordSize = 512;
constexpr std::size_t SaveHeader = 9;

// The Interface 1's checksum: a sum with the carry added back in, which
// comes to the sum modulo 255.
unsigned checksum(Bytes b)
{
    // 512 bytes of 255 come to 130560, so the sum cannot overflow. A result of 255 cannot occur:
    // such a sum gives 0.
    unsigned sum = 0;
    for (const std::uint8_t c : b)
        sum += c;
    return sum % 255;
}

// Bit 0 of the first byte tells the two blocks apart, set in a header and clear in a record
// descriptor. Each sum covers 14 bytes and is kept in the 15th.
bool goodHeader(Bytes sector) { return (sector[0] & 1) != 0 && checksum(sector.first(14)) == sector[14]; }
bool goodDescriptor(Bytes sector) { return (sector[15] & 1) == 0 && checksum(sector.subspan(15, 14)) == sector[29]; }

struct Record {
    std::uint64_t At = 0; // the sector's offset
    unsigned Number = 0;
    unsigned Length = 0;
    bool Last = false;
    bool Saved = false;
};

struct File {
    std::string Name;
    bool Saved = false;
    std::vector<Record> Records;
};

// Takes the joined bytes, not what the header claims, so a damaged file shows the length that was
// recovered. A program's LINE number sits at offset 7 of the saved header, the other types'
// parameter at offset 3.
std::string fileText(const File& file, Bytes data)
{
    std::string text = file.Name + ": ";
    if (!file.Saved)
        text += "data file, length " + std::to_string(data.size());
    else if (data.size() < SaveHeader)
        text += "saved file whose header is cut off";
    else {
        const unsigned type = data[0];
        text += SavedHeaderText(type, *U16(data, 1), type == 0 ? *U16(data, 7) : *U16(data, 3));
    }
    return text + ", " + Plural(file.Records.size(), "record", "records");
}

} // namespace

bool LooksLikeMdr(Bytes head, std::uint64_t size)
{
    const std::uint64_t sectors = size / SectorSize;
    // One byte beyond whole sectors is allowed, since it holds the write-protect mark.
    if (sectors == 0 || sectors > MaxSectors || size % SectorSize > 1)
        return false;
    // The head may be shorter than the image, so only sectors wholly inside it are tried; one good
    // sector is enough.
    for (std::uint64_t s = 0; s < sectors && Has(head, s * SectorSize, SectorSize); ++s) {
        const Bytes sector = head.subspan(s * SectorSize, SectorSize);
        if (goodHeader(sector) && sector[1] >= 1 && sector[1] <= MaxSectors && goodDescriptor(sector))
            return true;
    }
    return false;
}

void DecodeMdr(Bytes bytes, Sink& sink)
{
    const std::uint64_t count = std::min<std::uint64_t>(bytes.size() / SectorSize, MaxSectors);
    std::vector<File> files;
    std::map<std::string, std::size_t> byName;
    std::optional<std::uint64_t> labelAt;
    std::uint64_t freeSectors = 0;
    std::vector<std::pair<std::uint64_t, std::string>> problems;
    for (std::uint64_t s = 0; s < count; ++s) {
        const std::uint64_t at = s * SectorSize;
        const Bytes sector = bytes.subspan(at, SectorSize);
        // Tested before the checksum, because a zero first byte lacks the header bit and would be
        // reported as bad.
        if (std::all_of(sector.begin(), sector.begin() + 15, [](std::uint8_t b) { return b == 0; }))
            continue; // never formatted
        if (!goodHeader(sector)) {
            problems.emplace_back(at, "sector " + std::to_string(s) + "'s header checksum is bad");
            continue;
        }
        if (!labelAt)
            labelAt = at + 4;
        if (!goodDescriptor(sector)) {
            problems.emplace_back(at + 15, "sector " + std::to_string(s) + "'s record checksum is bad");
            continue;
        }
        const unsigned length = *U16(sector, 17);
        if (length == 0) {
            ++freeSectors; // free, or marked bad
            continue;
        }
        if (length > RecordSize)
            problems.emplace_back(
                at + 17, "sector " + std::to_string(s) + " holds a record of " + std::to_string(length) + " bytes");
        // The sum covers all 512 bytes however short the record is. A bad one is reported, but the
        // record is kept.
        if (checksum(sector.subspan(DataAt, RecordSize)) != sector[DataAt + RecordSize])
            problems.emplace_back(at + DataAt + RecordSize, "sector " + std::to_string(s) + "'s data checksum is bad");
        // Files are told apart by the ten raw name bytes, not by the text shown for them.
        const std::string key(reinterpret_cast<const char*>(sector.data() + 19), 10);
        auto [it, added] = byName.emplace(key, files.size());
        if (added)
            files.push_back({ZxName(sector.subspan(19, 10)), false, {}});
        // The length is cut to 512 so that reading the record later stays inside its sector.
        files[it->second].Records.push_back(
            {at, sector[16], std::min<unsigned>(length, RecordSize), (sector[15] & 2) != 0, (sector[15] & 4) != 0});
    }

    std::string info = "Microdrive cartridge: " + Plural(count, "sector", "sectors") + ", "
        + Plural(files.size(), "file", "files") + ", " + Plural(freeSectors, "free sector", "free sectors");
    // An empty image has remainder 0, so back() is not reached without a byte to read.
    if (bytes.size() % SectorSize != 0 && bytes.back() != 0)
        info += ", write-protected";
    sink.add(0, "disk-info", info);
    if (bytes.size() % SectorSize > 1 || bytes.size() / SectorSize > MaxSectors)
        sink.warn(count * SectorSize,
                  Plural(bytes.size() - count * SectorSize, "byte", "bytes") + " after the last sector");
    if (labelAt)
        sink.add(*labelAt, "disk-label", "Cartridge: \"" + ZxName(bytes.subspan(*labelAt, 10)) + "\"");
    for (const auto& [at, what] : problems)
        sink.warn(at, what);

    // Files in the order of their first records on the tape.
    for (File& file : files) {
        // Must come before the files are sorted, which looks at the front record. Every file has
        // one, as it is created together with its first record. Equal numbers stay in tape order.
        std::stable_sort(file.Records.begin(), file.Records.end(),
                         [](const Record& a, const Record& b) { return a.Number < b.Number; });
        file.Saved = file.Records.front().Saved; // the header is in the first record
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.Records.front().At < b.Records.front().At; });
    for (File& file : files) {
        if (sink.full())
            return;
        // The records from 0 to the last one, each once, in order.
        std::vector<std::uint8_t> data;
        std::string problem;
        unsigned expected = 0;
        bool ended = false;
        for (const Record& r : file.Records) {
            if (ended || r.Number != expected) {
                // Records 0, 1, 1 stop with 1 there twice; records 0, 2 stop with 1 missing. The
                // bytes joined up to there are kept.
                problem = r.Number < expected || ended ? "record " + std::to_string(r.Number) + " is there twice"
                                                       : "record " + std::to_string(expected) + " is missing";
                break;
            }
            const Bytes record = bytes.subspan(r.At + DataAt, r.Length);
            data.insert(data.end(), record.begin(), record.end());
            ended = r.Last;
            ++expected;
        }
        if (problem.empty() && !ended)
            problem = "its last record is missing";
        const std::uint64_t at = file.Records.front().At + 15;
        const auto line = sink.add(at, "catalogue-entry", fileText(file, data));
        if (file.Saved && data.size() >= SaveHeader && data[0] == 3 && *U16(data, 1) == ScreenSize
            && *U16(data, 3) == 16384)
            sink.screen(line, Bytes(data).subspan(SaveHeader), std::nullopt, file.Name);
        if (!problem.empty())
            sink.warn(at, file.Name + ": " + problem);
        std::vector<Line> lines;
        if (file.Saved && data.size() >= SaveHeader && data[0] == 0) {
            std::vector<DerivedSource> none;
            Sink own(lines, none);
            const Bytes body = Bytes(data).subspan(SaveHeader);
            // The program's own length at offset 5 leaves out the variables saved after it. The
            // smallest of the three keeps a false length from reading past the data.
            const std::size_t program = std::min<std::size_t>({*U16(data, 5), *U16(data, 1), body.size()});
            ListBasic(body.first(program), OffsetMap{SaveHeader, {}}, own);
        }
        // The moves come last, because the screen and the listing read from views into data.
        if (!data.empty())
            sink.derive(file.Records.front().At + DataAt, file.Name, std::move(data), std::move(lines));
    }
}

} // namespace zx::detail
