// Hobeta files: one TR-DOS file behind a 17-byte header that copies its
// catalogue entry.
#include "formats/zx/decoding.h"

#include <algorithm>

namespace zx::detail {
namespace {

// Recognises a Hobeta file and lists the single TR-DOS file inside it. The header is rebuilt as a
// catalogue entry, so the helpers that describe disk entries, split BASIC files and spot screens
// work on it unchanged. LooksLikeHobeta is the strict test made on the start of a file;
// DecodeHobeta doesn't repeat it and turns wrong lengths or checksums into warnings.
constexpr std::size_t HobetaHeader = 17;

unsigned hobetaChecksum(Bytes header)
{
    // Multiplying by 257 adds each byte to both halves of the 16-bit sum, and i adds its position.
    // Fifteen zero bytes give 0 + 1 + ... + 14 = 105. The stored checksum at 15 is left out.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 15; ++i)
        sum += 257 * header[i] + i;
    return sum & 0xFFFF;
}

// The header as a TR-DOS entry's first 14 bytes: name, type, the two
// parameters and the sector count.
std::vector<std::uint8_t> asEntry(Bytes header)
{
    // Byte 13 of the header is skipped, so the sector count moves from 14 to 13, where
    // CatalogueEntryText reads it.
    std::vector<std::uint8_t> entry(header.begin(), header.begin() + 13);
    entry.push_back(header[14]);
    return entry;
}

} // namespace

bool LooksLikeHobeta(Bytes head, std::uint64_t size, std::string_view name)
{
    if (size < HobetaHeader || head.size() < HobetaHeader)
        return false;
    for (std::size_t i = 0; i < 9; ++i)
        if (head[i] < 0x20)
            return false;
    // Taken from the full size, since head may hold only the start of the file.
    const std::uint64_t body = size - HobetaHeader;
    const std::uint64_t sectors = head[14];
    const std::uint64_t needed = head[8] == 'B' ? *U16(head, 9) : *U16(head, 11);
    // The body must hold the stated length yet fit in the stated sectors: a length of 300 in 2
    // sectors allows 300 to 512 bytes.
    if (head[13] != 0 || sectors == 0 || needed > body || body > sectors * 256)
        return false;
    if (hobetaChecksum(head) == *U16(head, 15))
        return true;
    // Some copiers write a wrong checksum; the name must say what it is then.
    const std::size_t slash = name.find_last_of("/\\");
    // Drops the directories first, so a dot in a folder's name isn't taken for the extension. A
    // name such as "game.$C" passes.
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot != std::string_view::npos && base.substr(dot + 1).starts_with('$');
}

void DecodeHobeta(Bytes bytes, Sink& sink)
{
    if (bytes.size() < HobetaHeader) {
        sink.stop(bytes.size(), "the file ends inside the Hobeta header");
        return;
    }
    const Bytes header = bytes.first(HobetaHeader);
    const std::vector<std::uint8_t> entry = asEntry(header);
    const Bytes body = bytes.subspan(HobetaHeader);
    const BasicFile basic = header[8] == 'B' ? SplitBasicFile(entry, body) : BasicFile{};
    const auto line = sink.add(0, "catalogue-entry", CatalogueEntryText(entry, basic.Autostart), false,
                               NameCreditText(ZxName(Bytes(entry).first(8))));
    if (const auto screen = ScreenFileName(entry))
        sink.screen(line, body, std::nullopt, *screen); // none when the body is short, as warned below
    const unsigned stored = *U16(header, 15);
    const unsigned actual = hobetaChecksum(header);
    if (stored != actual)
        sink.warn(15,
                  "the header's checksum is " + std::to_string(stored) + ", its bytes give " + std::to_string(actual));
    // As in a catalogue entry, a B file has its full length in the first parameter, other types in
    // the second.
    const std::uint64_t length = header[8] == 'B' ? *U16(header, 9) : *U16(header, 11);
    const std::uint64_t room = std::uint64_t{header[14]} * 256;
    if (length > body.size())
        sink.warn(bytes.size(),
                  "the file ends " + Plural(length - body.size(), "byte", "bytes") + " before its length");
    else if (body.size() > room)
        sink.warn(HobetaHeader + room, Plural(body.size() - room, "byte", "bytes") + " after the file's sectors");
    if (header[8] == 'B')
        ListBasic(basic.Program, OffsetMap{HobetaHeader, {}}, sink);
}

} // namespace zx::detail
