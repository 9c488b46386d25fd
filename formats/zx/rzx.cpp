// RZX input recordings: the creator, the snapshots they start from (handed
// out as derived sources, for the caller to decode as snapshots of their
// own) and a summary of the recorded frames.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <cctype>

namespace zx::detail {
namespace {

constexpr std::size_t HeaderSize = 10; // "RZX!", major, minor, flags
constexpr std::size_t BlockHeader = 5; // id, length (which counts these 5 bytes)

// The extension a snapshot block states, lower case, letters and digits only.
std::string extension(Bytes field)
{
    std::string ext;
    for (const std::uint8_t c : field) {
        // A zero byte ends the field early, so "sna" followed by a zero gives "sna", and a field
        // that starts with zero gives an empty extension.
        if (c == 0)
            break;
        // Other characters are dropped because the result becomes part of a source name; the test
        // against 0x80 keeps the outcome to ASCII whatever the locale counts as a letter.
        if (std::isalnum(c) && c < 0x80)
            ext += static_cast<char>(std::tolower(c));
    }
    return ext;
}

// Offsets count from the block's id byte, as in the other handlers: 20 bytes of name at 5, then
// two 16-bit version numbers at 25 and 27, which makes 29 the least size that lets both reads
// succeed.
void creator(Bytes block, std::uint64_t at, Sink& sink)
{
    if (block.size() < 29)
        return sink.warn(at, "the creator block is too short for its name and version");
    // A block of exactly 29 bytes is valid and passes on an empty rest.
    AddCreator(at, block.subspan(5, 20), *U16(block, 25), *U16(block, 27), block.subspan(29), at + 29, sink);
}

// Reports one snapshot block and, when its data is embedded, derives a source from it. The number
// counts from 1 and goes into both the report line and the source name.
void snapshot(Bytes block, std::uint64_t at, unsigned number, Sink& sink)
{
    constexpr std::size_t Fixed = 17;
    // The last fixed field is the 32-bit size at 13, which ends at 17, so this check is what makes
    // the unchecked reads below valid.
    if (block.size() < Fixed)
        return sink.warn(at, "the snapshot block is too short for its fields");
    const std::uint32_t flags = *U32(block, 5);
    const std::string ext = extension(block.subspan(9, 4));
    const std::uint64_t size = *U32(block, 13);
    const Bytes data = block.subspan(Fixed);
    const std::string name = "snapshot " + std::to_string(number) + (ext.empty() ? "" : "." + ext);
    if (flags & 1) {
        // An external snapshot: a checksum and the file's name.
        sink.add(at, "rzx-block", "Snapshot " + std::to_string(number) + ": external");
        // The offset is capped because subspan must not start past the end: with 2 bytes of data
        // it becomes 2 and the name is empty.
        sink.add(at, "file-name", "Snapshot file: " + FieldText(data.subspan(std::min<std::size_t>(4, data.size()))));
        return;
    }
    const bool compressed = (flags & 2) != 0;
    sink.add(at, "rzx-block",
             "Snapshot " + std::to_string(number) + ": " + (ext.empty() ? "" : ext + ", ")
                 + Plural(size, "byte", "bytes") + (compressed ? ", compressed" : ""));
    // The stated size is tested before anything is unpacked, so a block that claims too much costs
    // no memory.
    if (size > sink.derivedRoom()) {
        sink.stop(at, "the decoded bytes of \"" + name + "\" pass " + std::to_string(MaxDerivedSize >> 20)
                          + " MB in all and are left out");
        return;
    }
    std::vector<std::uint8_t> out;
    if (compressed) {
        Inflated inflated = Inflate(data, size);
        // At most one warning is given. The size is compared only when the stream neither broke
        // off nor ran over, since in those cases a differing size is a consequence and not news.
        if (inflated.Status == Inflated::End::Damaged)
            sink.warn(at, "the compressed snapshot is damaged after " + Plural(inflated.Out.size(), "byte", "bytes"));
        else if (inflated.Status == Inflated::End::Over)
            sink.warn(at, "the snapshot inflates to more than the " + Plural(size, "byte", "bytes") + " stated");
        else if (inflated.Out.size() != size)
            sink.warn(at, "the snapshot inflates to " + Plural(inflated.Out.size(), "byte", "bytes") + ", not "
                              + std::to_string(size));
        // Whatever came out before a fault is kept and still handed out below.
        out = std::move(inflated.Out);
    } else {
        // With 100 bytes stated and 80 present, the warning is given and the 80 are kept; with 120
        // present, the last 20 are cut off.
        if (data.size() != size)
            sink.warn(at, "the snapshot holds " + Plural(data.size(), "byte", "bytes") + ", not " + std::to_string(size));
        const Bytes kept = data.first(std::min<std::uint64_t>(size, data.size()));
        out.assign(kept.begin(), kept.end());
    }
    if (!out.empty())
        sink.derive(at + Fixed, name, std::move(out));
}

// The frames are summed up, never listed; where they are stored as they
// are, the count is checked against the frames actually there.
void recording(Bytes block, std::uint64_t at, Sink& sink)
{
    // The frame count is at 5 and the flags are at 14, ending at 18, where the frames start. The
    // bytes from 9 to 13 are not used.
    constexpr std::size_t Fixed = 18;
    if (block.size() < Fixed)
        return sink.warn(at, "the input recording block is too short for its fields");
    const std::uint32_t frames = *U32(block, 5);
    const std::uint32_t flags = *U32(block, 14);
    std::string text = "Input recording: " + Plural(frames, "frame", "frames");
    // Encryption is named first, so a block with both bits set reads as encrypted.
    if (flags & 1)
        text += ", encrypted";
    else if (flags & 2)
        text += ", compressed";
    sink.add(at, "rzx-block", text);
    // With either bit set the bytes that follow are not plain frames, so the stated count stands
    // unchecked.
    if (flags & 3)
        return;
    const Bytes data = block.subspan(Fixed);
    std::uint64_t pos = 0;
    std::uint32_t found = 0;
    // A frame is 4 bytes plus as many input bytes as the word at its offset 2 says: a count of 3
    // moves on by 7. The count 0xFFFF repeats the previous frame's input and stores no bytes.
    // Since each pass moves on by at least 4, the walk ends even when the stated count is huge.
    while (found < frames && Has(data, pos, 4)) {
        const unsigned ins = *U16(data, pos + 2);
        const std::uint64_t next = pos + 4 + (ins == 0xFFFF ? 0 : ins);
        // A frame whose input bytes run past the block is not counted, and pos stays within the
        // data.
        if (next > data.size())
            break;
        pos = next;
        ++found;
    }
    if (found < frames)
        sink.warn(at, "the block holds " + Plural(found, "frame", "frames") + " of the " + std::to_string(frames)
                          + " it states");
}

} // namespace

// Walks the blocks by their stated lengths and passes each one, header included, to its handler.
// Faults in the block structure end the walk, because the next block can't be found without a
// sound length; faults inside a block are left to the handler, and the walk goes on.
void DecodeRzx(Bytes bytes, Sink& sink)
{
    if (bytes.size() < HeaderSize) {
        sink.stop(bytes.size(), "the file ends inside the RZX header");
        return;
    }
    const std::uint32_t flags = *U32(bytes, 6);
    sink.add(0, "rzx-version",
             "RZX " + std::to_string(bytes[4]) + "." + std::to_string(bytes[5]) + (flags & 1 ? ", signed" : ""));
    std::uint64_t at = HeaderSize;
    unsigned snapshots = 0;
    while (at < bytes.size() && !sink.full()) {
        const unsigned id = bytes[at];
        const auto length = U32(bytes, at + 1);
        if (!length) {
            sink.stop(at, "the file ends inside the length of block " + Hex2(id));
            return;
        }
        // A length of 0 would leave the position where it is and loop forever, and one of 1 to 4
        // would land inside this block's own header.
        if (*length < BlockHeader) {
            sink.stop(at, "block " + Hex2(id) + " has a length of " + std::to_string(*length)
                              + ", less than its own header");
            return;
        }
        if (!Has(bytes, at, *length)) {
            sink.stop(at, "block " + Hex2(id) + " of " + Plural(*length, "byte", "bytes")
                              + " goes past the end of the file (" + std::to_string(bytes.size() - at) + " left)");
            return;
        }
        const Bytes block = bytes.subspan(at, *length);
        switch (id) {
        case 0x10: creator(block, at, sink); break;
        case 0x20: sink.add(at, "rzx-block", "Security information"); break;
        case 0x21: sink.add(at, "rzx-block", "Security signature"); break;
        // The number goes up even if the snapshot turns out to be external, cut short or left out,
        // so the names match the order in the file.
        case 0x30: snapshot(block, at, ++snapshots, sink); break;
        case 0x80: recording(block, at, sink); break;
        default: sink.add(at, "rzx-block", "Block " + Hex2(id) + ": " + Plural(*length, "byte", "bytes")); break;
        }
        at += *length;
    }
}

} // namespace zx::detail
