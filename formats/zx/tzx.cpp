// TZX tapes: every block's kind, the texts they carry, and their data
// blocks decoded as tape blocks.
#include "formats/zx/decoding.h"

#include <array>

namespace zx::detail {
namespace {

// Walks a TZX image block by block, starting after the ten-byte signature and version, and lists
// each block on the sink. DecodeTzx reads an ID byte, has bodyLength measure the block and slices
// out the body only once it is known to fit, so the helpers can read a body's fixed part
// unchecked. Texts end up in textLines, tape data goes to one TapeBlocks object that lives for the
// whole walk, and blocks with neither get a name from blockName. A damaged field ends the listing
// of its own block; a block that overruns the image ends the walk.
constexpr std::size_t SignatureSize = 10; // "ZXTape!" 0x1A, major, minor

// The length of a block after its ID byte, by the rule for `id`; nothing
// when the bytes that give the length are cut off.
std::optional<std::uint64_t> bodyLength(unsigned id, Bytes b, std::uint64_t body)
{
    // Adds a fixed part to a count read from the block; a count that could not be read stays
    // nothing. Case 0x13 with 5 pulses gives 1 + 5 * 2 = 11 bytes. The sum is done in 64 bits, so
    // a 32-bit count near its limit does not wrap.
    const auto plus = [](std::uint64_t fixed, std::optional<std::uint64_t> n, std::uint64_t times = 1)
        -> std::optional<std::uint64_t> {
        if (!n)
            return std::nullopt;
        return fixed + *n * times;
    };
    switch (id) {
    case 0x10: return plus(4, U16(b, body + 2));
    case 0x11: return plus(0x12, U24(b, body + 0x0F));
    case 0x12: return 4;
    case 0x13: return plus(1, U8(b, body), 2);
    case 0x14: return plus(0x0A, U24(b, body + 7));
    case 0x15: return plus(8, U24(b, body + 5));
    case 0x20: return 2;
    case 0x21: return plus(1, U8(b, body));
    case 0x22: case 0x25: case 0x27: return 0;
    case 0x23: case 0x24: return 2;
    case 0x26: return plus(2, U16(b, body), 2);
    case 0x28: return plus(2, U16(b, body));
    case 0x2A: return 4;
    case 0x30: return plus(1, U8(b, body));
    case 0x31: return plus(2, U8(b, body + 1));
    case 0x32: return plus(2, U16(b, body));
    case 0x33: return plus(1, U8(b, body), 3);
    case 0x34: return 8;
    case 0x35: return plus(0x14, U32(b, body + 0x10));
    case 0x40: return plus(4, U24(b, body + 1));
    case 0x5A: return 9;
    // The 32-bit length does not include its own four bytes: a length word of 100 means a body of
    // 104. This rule is what lets the walk step over blocks it cannot interpret.
    default: return plus(4, U32(b, body)); // 0x16-0x19, 0x2B, 0x4B and every later block
    }
}

// Where a standard (0x10), turbo (0x11) or pure (0x14) data block's tape
// block (flag, data, checksum) starts in its body; nothing for other blocks.
std::optional<std::uint64_t> tapeBlockAt(unsigned id)
{
    // These offsets equal the fixed parts bodyLength adds for the same IDs, so in a complete block
    // the tape block never starts past the body's end, even when it is empty. The two tables have
    // to change together.
    switch (id) {
    case 0x10: return 4;
    case 0x11: return 0x12;
    case 0x14: return 0x0A;
    default: return std::nullopt;
    }
}

constexpr std::array<std::string_view, 10> ArchiveLabels = {
    "Title", "Publisher", "Authors", "Year", "Language", "Type", "Price", "Loader", "Origin",
};

std::string archiveLabel(unsigned id)
{
    // An ID without a label keeps its number: 9 becomes "Info 0x09". ArchiveFieldCredit compares
    // labels by their text, so a changed spelling here also changes what counts as a credit.
    if (id < 9)
        return std::string(ArchiveLabels[id]);
    if (id == 0xFF)
        return "Comment";
    return "Info " + Hex2(id);
}

// In this table and the four after it, an entry's position is the number stored in the block, so
// no entry can be moved.
constexpr std::array<std::string_view, 17> HardwareTypes = {
    "Computer", "External storage", "ROM/RAM add-on", "Sound device", "Joystick", "Mouse", "Other controller",
    "Serial port", "Parallel port", "Printer", "Modem", "Digitizer", "Network adapter", "Keyboard or keypad",
    "AD/DA converter", "EPROM programmer", "Graphics",
};
constexpr std::array<std::string_view, 46> Computers = {
    "ZX Spectrum 16k", "ZX Spectrum 48k, Plus", "ZX Spectrum 48k ISSUE 1", "ZX Spectrum 128k +(Sinclair)",
    "ZX Spectrum 128k +2 (grey case)", "ZX Spectrum 128k +2A, +3", "Timex Sinclair TC-2048",
    "Timex Sinclair TS-2068", "Pentagon 128", "Sam Coupe", "Didaktik M", "Didaktik Gama", "ZX-80", "ZX-81",
    "ZX Spectrum 128k, Spanish version", "ZX Spectrum, Arabic version", "Microdigital TK 90-X",
    "Microdigital TK 95", "Byte", "Elwro 800-3", "ZS Scorpion 256", "Amstrad CPC 464", "Amstrad CPC 664",
    "Amstrad CPC 6128", "Amstrad CPC 464+", "Amstrad CPC 6128+", "Jupiter ACE", "Enterprise", "Commodore 64",
    "Commodore 128", "Inves Spectrum+", "Profi", "GrandRomMax", "Kay 1024", "Ice Felix HC 91",
    "Ice Felix HC 2000", "Amaterske RADIO Mistrum", "Quorum 128", "MicroART ATM", "MicroART ATM Turbo 2",
    "Chrome", "ZX Badaloc", "TS-1500", "Lambda", "TK-65", "ZX-97",
};
constexpr std::array<std::string_view, 13> SoundDevices = {
    "Classic AY hardware", "Fuller Box AY sound hardware", "Currah microSpeech", "SpecDrum",
    "AY ACB stereo", "AY ABC stereo", "RAM Music Machine", "Covox", "General Sound",
    "Intec Electronics Digital Interface B8001", "Zon-X AY", "QuickSilva AY", "Jupiter ACE",
};
constexpr std::array<std::string_view, 5> Joysticks = {
    "Kempston", "Cursor, Protek, AGF", "Sinclair 2 Left (12345)", "Sinclair 1 Right (67890)", "Fuller",
};
constexpr std::array<std::string_view, 4> HardwareUse = {
    "runs", "uses it", "runs without using it", "does not run",
};

std::string hardwareText(unsigned type, unsigned id, unsigned use)
{
    // Only types 0, 3 and 4 have a table of device names. Any other type, or an ID past its
    // table's end, falls back to the type and the ID in hex: type 3 with ID 0x20 gives "Sound
    // device 0x20".
    std::string name;
    if (type == 0 && id < Computers.size())
        name = Computers[id];
    else if (type == 3 && id < SoundDevices.size())
        name = SoundDevices[id];
    else if (type == 4 && id < Joysticks.size())
        name = Joysticks[id];
    else
        name = (type < HardwareTypes.size() ? std::string(HardwareTypes[type]) : "Type " + Hex2(type)) + " " + Hex2(id);
    return "Hardware: " + name + ": " + (use < HardwareUse.size() ? std::string(HardwareUse[use]) : "use " + Hex2(use));
}

std::string blockName(unsigned id, Bytes body)
{
    // The unchecked reads below rely on bodyLength: each stays inside the fixed part of its own
    // ID, such as the 4 bytes of 0x12, whose pulse count sits at 2. A new case must keep to that.
    switch (id) {
    case 0x12: return "Pure tone: " + Plural(*U16(body, 2), "pulse", "pulses");
    case 0x13: return "Pulse sequence: " + Plural(body[0], "pulse", "pulses");
    case 0x15: return "Direct recording";
    case 0x16: return "C64 ROM data";
    case 0x17: return "C64 turbo data";
    case 0x18: return "CSW recording";
    case 0x19: return "Generalized data";
    case 0x20: {
        const unsigned ms = *U16(body, 0);
        return ms == 0 ? "Stop the tape" : "Pause: " + std::to_string(ms) + " ms";
    }
    case 0x22: return "Group end";
    case 0x23: {
        // The word is signed: 0xFFFE shows as "Jump: -2 blocks" and 3 as "+3". The jump is only
        // described. DecodeTzx goes on with the next block in the file, so a backward jump cannot
        // make it loop.
        const auto jump = static_cast<std::int16_t>(*U16(body, 0));
        return "Jump: " + std::string(jump >= 0 ? "+" : "") + std::to_string(jump) + " blocks";
    }
    case 0x24: return "Loop start: " + Plural(*U16(body, 0), "time", "times");
    case 0x25: return "Loop end";
    case 0x26: return "Call sequence: " + Plural(*U16(body, 0), "call", "calls");
    case 0x27: return "Return from sequence";
    case 0x2A: return "Stop the tape in 48K mode";
    case 0x2B: return "Signal level";
    case 0x34: return "Emulation info";
    case 0x40: return "Snapshot";
    case 0x4B: return "Kansas City data";
    case 0x5A: return "Glue";
    default: return "Block " + Hex2(id) + ": " + Plural(body.size(), "byte", "bytes");
    }
}

void textLines(Bytes text, std::uint64_t offset, std::string_view kind, std::string_view prefix, bool credit,
               Sink& sink)
{
    bool cut = false;
    for (std::string& line : Cp1252Lines(text, MaxBlockLines, &cut))
        sink.add(offset, kind, std::string(prefix) + line, credit);
    if (cut)
        sink.warn(offset, "the text is cut after " + std::to_string(MaxBlockLines) + " lines");
}

// Archive info: fields of id, length and text inside the block's length.
// `offset` is the block's ID byte; the count follows the length word.
void archiveInfo(Bytes body, std::uint64_t offset, Sink& sink)
{
    // The length word is part of the fixed 2 bytes, so it can be skipped unchecked. The count then
    // lies 3 bytes after the block's start (ID and word), which makes offset + at the file
    // position of fields[at].
    const Bytes fields = body.subspan(2);
    offset += 3;
    const unsigned count = fields.empty() ? 0 : fields[0];
    std::size_t at = 1;
    for (unsigned i = 0; i < count; ++i) {
        const auto id = U8(fields, at);
        const auto length = U8(fields, at + 1);
        // The order of the tests matters, as *length may be read only once it exists. A field that
        // does not fit ends this listing but keeps the fields before it, and the caller still
        // moves on by the block's own length.
        if (!id || !length || !Has(fields, at + 2, *length)) {
            sink.warn(offset + at, "archive info field " + std::to_string(i + 1) + " of " + std::to_string(count)
                                           + " goes past the block's length");
            return;
        }
        const std::string label = archiveLabel(*id);
        bool cut = false;
        for (std::string& line : Cp1252Lines(fields.subspan(at + 2, *length), MaxBlockLines, &cut)) {
            // Credit is judged line by line, so in a field of several lines one that says only
            // "None" is no credit while the others stay one.
            FieldCredit credit = ArchiveFieldCredit(label, line);
            sink.add(offset + at, "archive-info", label + ": " + line, credit.Credit, std::move(credit.Text));
        }
        if (cut)
            sink.warn(offset + at, "the text is cut after " + std::to_string(MaxBlockLines) + " lines");
        at += 2 + *length;
    }
    if (at < fields.size()) {
        sink.warn(offset + at, Plural(fields.size() - at, "byte", "bytes") + " after the archive info's "
                                       + Plural(count, "field", "fields"));
        // Often a field's text longer than its length byte says; shown, so
        // that nothing the block holds is lost.
        textLines(fields.subspan(at), offset + at, "archive-info", "After the fields: ", false, sink);
    }
}

void selectBlock(Bytes body, std::uint64_t offset, Sink& sink)
{
    const Bytes items = body.subspan(2);
    offset += 3;
    const unsigned count = items.empty() ? 0 : items[0];
    std::size_t at = 1;
    for (unsigned i = 0; i < count; ++i) {
        // Two bytes that are not shown come before the length byte, so an item with a 5-byte text
        // moves at on by 3 + 5 = 8.
        const auto length = U8(items, at + 2);
        if (!length || !Has(items, at + 3, *length)) {
            sink.warn(offset + at, "select item " + std::to_string(i + 1) + " of " + std::to_string(count)
                                           + " goes past the block's length");
            return;
        }
        textLines(items.subspan(at + 3, *length), offset + at, "tzx-select", "Select: ", false, sink);
        at += 3 + *length;
    }
}

// POKEs: a description, then trainers, each a name and its pokes.
void pokes(Bytes data, std::uint64_t offset, Sink& sink)
{
    // Here offset is the file position of data[0]. The trainers can only be found by way of the
    // description's length, so nothing more is read when the description does not fit.
    const auto length = U8(data, 0);
    if (!length || !Has(data, 1, *length)) {
        sink.warn(offset, "the POKEs description goes past the block's length");
        return;
    }
    textLines(data.subspan(1, *length), offset + 1, "tzx-custom", "", false, sink);
    std::size_t at = 1 + *length;
    const auto trainers = U8(data, at);
    if (!trainers)
        return;
    ++at;
    for (unsigned i = 0; i < *trainers; ++i) {
        const auto nameLength = U8(data, at);
        // The extra 1 covers the poke count behind the name, which is why data[at] below needs no
        // check of its own.
        if (!nameLength || !Has(data, at + 1, *nameLength + 1)) {
            sink.warn(offset + at, "trainer " + std::to_string(i + 1) + " goes past the block's length");
            return;
        }
        textLines(data.subspan(at + 1, *nameLength), offset + at, "tzx-custom", "POKE: ", false, sink);
        at += 1 + *nameLength;
        const unsigned count = data[at];
        // The pokes are not listed, only stepped over: the count byte and five bytes for each, 16
        // bytes for a count of 3.
        at += 1 + 5 * std::size_t{count};
    }
}

void customInfo(Bytes body, std::uint64_t offset, Sink& sink)
{
    const std::vector<std::string> idLines = Cp1252Lines(body.first(16), 1);
    const std::string id = idLines.empty() ? "" : idLines.front();
    sink.add(offset, "tzx-custom", "Custom info: " + id);
    const Bytes data = body.subspan(0x14);
    // Data is shown for these two IDs only; any other gives just the line above. Its file offset
    // adds 1 for the block's ID byte and 0x14 for the part of the body before it.
    if (id == "Instructions")
        textLines(data, offset + 1 + 0x14, "tzx-custom", "", false, sink);
    else if (id == "POKEs")
        pokes(data, offset + 1 + 0x14, sink);
}

} // namespace

void DecodeTzx(Bytes bytes, Sink& sink)
{
    // Makes the version bytes at 8 and 9 readable. The signature is not compared again here;
    // Recognise tests it.
    if (bytes.size() < SignatureSize) {
        sink.stop(bytes.size(), "the file ends inside the TZX version");
        return;
    }
    const unsigned major = bytes[8], minor = bytes[9];
    sink.add(0, "tzx-version", "TZX " + std::to_string(major) + "." + (minor < 10 ? "0" : "") + std::to_string(minor));
    if (major != 1) {
        sink.stop(8, "TZX version " + std::to_string(major) + " is not known");
        return;
    }
    TapeBlocks tape;
    std::uint64_t at = SignatureSize;
    unsigned number = 0;
    while (at < bytes.size() && !sink.full()) {
        const unsigned id = bytes[at];
        const std::uint64_t bodyAt = at + 1;
        const auto length = bodyLength(id, bytes, bodyAt);
        // Counts every block and not just those with data, so the number passed to tape.block is
        // the block's place in the whole file.
        ++number;
        if (!length) {
            // On the early exits from this loop tape.end runs before stop, so that anything it
            // lists stands ahead of the "stopped" line.
            tape.end({}, at, sink);
            sink.stop(at, "the file ends inside the length of block " + Hex2(id));
            return;
        }
        const auto blockAt = tapeBlockAt(id);
        if (!Has(bytes, bodyAt, *length)) {
            // A data block cut off by the file's end still hands over the part of its tape block
            // that is there. When the file ends before that part begins, an empty span goes
            // instead, since subspan must not start past the end.
            const bool data = blockAt && bodyAt + *blockAt < bytes.size();
            tape.end(data ? bytes.subspan(bodyAt + *blockAt) : Bytes{}, at, sink);
            sink.stop(at, "block " + Hex2(id) + " of " + Plural(*length, "byte", "bytes")
                              + " goes past the end of the file (" + std::to_string(bytes.size() - bodyAt) + " left)");
            return;
        }
        const Bytes body = bytes.subspan(bodyAt, *length);
        switch (id) {
        case 0x10:
        case 0x11:
        case 0x14: tape.block(body.subspan(*blockAt), bodyAt + *blockAt, at, number, sink); break;
        case 0x21: textLines(body.subspan(1), at, "tzx-group", "Group: ", false, sink); break;
        case 0x28: selectBlock(body, at, sink); break;
        case 0x30: textLines(body.subspan(1), at, "tzx-text", "", false, sink); break;
        case 0x31: {
            const unsigned seconds = body[0];
            const std::string prefix = seconds == 0 ? "Message until a key is pressed: "
                                                    : "Message for " + Plural(seconds, "second", "seconds") + ": ";
            textLines(body.subspan(2), at, "tzx-message", prefix, false, sink);
            break;
        }
        case 0x32: archiveInfo(body, at, sink); break;
        case 0x33:
            // bodyLength counted 3 bytes for each entry, so these indexes stay inside the body. In
            // the file the entries follow the ID and count bytes: the second one starts at at + 5.
            for (std::size_t i = 0; i < body[0]; ++i)
                sink.add(at + 2 + 3 * i, "tzx-hardware",
                         hardwareText(body[1 + 3 * i], body[2 + 3 * i], body[3 + 3 * i]));
            break;
        case 0x35: customInfo(body, at, sink); break;
        default: sink.add(at, "tzx-block", blockName(id, body)); break;
        }
        // Moves past at least the ID byte, even when the body is empty, so the walk always ends.
        at = bodyAt + *length;
    }
    // A full sink has already written its closing line and takes no more.
    if (!sink.full())
        tape.end({}, at, sink);
}

} // namespace zx::detail
