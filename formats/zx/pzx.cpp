// PZX tapes: the header's archive strings, data blocks decoded as tape
// blocks, browse texts, and a line for every other block.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <cstring>

namespace zx::detail {
namespace {

constexpr std::size_t BlockHeader = 8; // tag, u32 size

// A PZXT key as the TZX archive info labels the same field, so that a
// tape's credits read alike in both formats.
struct Key {
    std::string_view Pzx, Label;
};
constexpr Key Keys[] = {
    {"Title", "Title"},   {"Publisher", "Publisher"}, {"Author", "Authors"}, {"Year", "Year"},
    {"Language", "Language"}, {"Type", "Type"},       {"Price", "Price"},    {"Protection", "Loader"},
    {"Origin", "Origin"}, {"Comment", "Comment"},
};

void textLines(Bytes text, std::uint64_t offset, std::string_view kind, const std::string& prefix, Sink& sink)
{
    bool cut = false;
    for (std::string& line : Utf8Lines(text, MaxBlockLines, &cut))
        sink.add(offset, kind, prefix + line);
    if (cut)
        sink.warn(offset, "the text is cut after " + std::to_string(MaxBlockLines) + " lines");
}

void archiveLines(Bytes text, std::uint64_t offset, std::string_view kind, const std::string& label, Sink& sink)
{
    bool cut = false;
    for (std::string& line : Utf8Lines(text, MaxBlockLines, &cut)) {
        FieldCredit credit = ArchiveFieldCredit(label, line);
        sink.add(offset, kind, label + ": " + line, credit.Credit, std::move(credit.Text));
    }
    if (cut)
        sink.warn(offset, "the text is cut after " + std::to_string(MaxBlockLines) + " lines");
}

// The strings of a PZXT block after its version: each ends at a zero byte
// or the block's end. The first is the title, then keys and values.
void header(Bytes body, std::uint64_t offset, Sink& sink)
{
    std::size_t at = 2;
    std::optional<std::pair<Bytes, std::uint64_t>> key;
    bool title = true;
    while (at < body.size() && !sink.full()) {
        const void* zero = std::memchr(body.data() + at, 0, body.size() - at);
        const std::size_t end = zero ? static_cast<const std::uint8_t*>(zero) - body.data() : body.size();
        const Bytes text = body.subspan(at, end - at);
        if (title) {
            archiveLines(text, offset + at, "archive-info", "Title", sink);
            title = false;
        } else if (!key) {
            key.emplace(text, offset + at);
        } else {
            std::string label;
            for (const Key& k : Keys)
                if (key->first.size() == k.Pzx.size() && std::memcmp(key->first.data(), k.Pzx.data(), k.Pzx.size()) == 0)
                    label = k.Label;
            if (label.empty()) {
                const std::vector<std::string> name = Utf8Lines(key->first, 1);
                label = name.empty() ? "Info" : name.front();
            }
            archiveLines(text, key->second, "archive-info", label, sink);
            key.reset();
        }
        at = end + 1;
    }
}

// The number of pulses a PULS block makes: entries of a count and a
// duration, each of one or two words.
std::uint64_t pulses(Bytes body)
{
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (at + 2 <= body.size()) {
        unsigned a = *U16(body, at);
        at += 2;
        std::uint64_t repeat = 1;
        if (a > 0x8000) {
            repeat = a & 0x7FFF;
            const auto d = U16(body, at);
            if (!d)
                break;
            a = *d;
            at += 2;
        }
        if (a >= 0x8000)
            at += 2;
        count += repeat;
    }
    return count;
}

// What a DATA block that is cut short holds of its tape block: the whole
// bytes that are there; nothing for another block, or one cut before them.
Bytes dataPart(Bytes tag, Bytes body)
{
    if (std::memcmp(tag.data(), "DATA", 4) != 0 || body.size() < 8)
        return {};
    const std::uint64_t dataAt = 8 + 2 * (std::uint64_t{body[6]} + body[7]);
    const std::uint64_t count = (*U32(body, 0) & 0x7FFFFFFF) / 8;
    if (dataAt >= body.size())
        return {};
    return body.subspan(dataAt, std::min<std::uint64_t>(count, body.size() - dataAt));
}

std::string tagName(Bytes tag)
{
    std::string name;
    for (const std::uint8_t c : tag)
        name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return name;
}

} // namespace

void DecodePzx(Bytes bytes, Sink& sink)
{
    TapeBlocks tape;
    std::uint64_t at = 0;
    unsigned number = 0;
    while (at < bytes.size() && !sink.full()) {
        const auto size = U32(bytes, at + 4);
        ++number;
        if (!size) {
            tape.end({}, at, sink);
            sink.stop(at, "the file ends inside a block's tag and size");
            return;
        }
        const std::uint64_t bodyAt = at + BlockHeader;
        if (!Has(bytes, bodyAt, *size)) {
            tape.end(dataPart(bytes.subspan(at, 4), bytes.subspan(bodyAt)), at, sink);
            sink.stop(at, "block \"" + tagName(bytes.subspan(at, 4)) + "\" of " + Plural(*size, "byte", "bytes")
                              + " goes past the end of the file (" + std::to_string(bytes.size() - bodyAt) + " left)");
            return;
        }
        const Bytes tag = bytes.subspan(at, 4);
        const Bytes body = bytes.subspan(bodyAt, *size);
        const auto is = [&](const char* name) { return std::memcmp(tag.data(), name, 4) == 0; };
        if (is("PZXT")) {
            if (body.size() < 2) {
                sink.stop(at, "the PZX header has no version");
                return;
            }
            sink.add(at, "pzx-version", "PZX " + std::to_string(body[0]) + "." + std::to_string(body[1]));
            if (body[0] != 1) {
                sink.stop(bodyAt, "PZX version " + std::to_string(body[0]) + " is not known");
                return;
            }
            header(body, bodyAt, sink);
        } else if (is("DATA")) {
            // Bit count (and initial level), tail, the two pulse sequences,
            // then the bits, first bit in a byte's top.
            const auto bits = U32(body, 0);
            const auto p0 = U8(body, 6), p1 = U8(body, 7);
            const std::uint64_t count = bits ? *bits & 0x7FFFFFFF : 0;
            const std::uint64_t dataAt = p0 && p1 ? 8 + 2 * (std::uint64_t{*p0} + *p1) : 0;
            if (!bits || !p0 || !p1 || !Has(body, dataAt, (count + 7) / 8)) {
                tape.end(dataPart(tag, body), at, sink);
                sink.warn(at, "the data block's bits go past its size");
            } else {
                tape.block(body.subspan(dataAt, count / 8), bodyAt + dataAt, at, number, sink);
                if (count % 8 != 0)
                    sink.add(at, "pzx-block", "and " + Plural(count % 8, "bit", "bits") + " after the last whole byte");
            }
        } else if (is("BRWS")) {
            textLines(body, at, "pzx-browse", "Browse: ", sink);
        } else if (is("PULS")) {
            sink.add(at, "pzx-block", "Pulse sequence: " + Plural(pulses(body), "pulse", "pulses"));
        } else if (is("PAUS")) {
            const auto duration = U32(body, 0);
            if (duration)
                sink.add(at, "pzx-block", "Pause: " + std::to_string((*duration & 0x7FFFFFFF) / 3500) + " ms");
            else
                sink.warn(at, "the pause block is too short");
        } else if (is("STOP")) {
            const auto flags = U16(body, 0);
            sink.add(at, "pzx-block", flags && *flags == 1 ? "Stop the tape in 48K mode" : "Stop the tape");
        } else {
            sink.add(at, "pzx-block", "Block \"" + tagName(tag) + "\": " + Plural(body.size(), "byte", "bytes"));
        }
        at = bodyAt + *size;
    }
    if (!sink.full())
        tape.end({}, at, sink);
}

} // namespace zx::detail
