// Tape blocks (TAP files, and the data blocks of TZX files).
#include "formats/zx/decoding.h"

#include <algorithm>

namespace zx::detail {
namespace {

constexpr unsigned NoAutostart = 32768;

// The last byte of a block is the XOR of those before it, so the XOR of the whole block is 0. For
// FF 01 02 FC the steps are FE, FC, 00.
bool goodChecksum(Bytes block)
{
    std::uint8_t x = 0;
    for (const std::uint8_t b : block)
        x ^= b;
    return x == 0;
}

// The letter of an array's variable, from the high byte of its parameter.
char arrayLetter(unsigned param1) { return static_cast<char>(0x60 | ((param1 >> 8) & 0x1F)); }

std::string cutScreen(std::size_t got)
{
    if (got >= ScreenSize)
        return "the screen's block ends before its checksum";
    return "the screen is cut short: " + std::to_string(got) + " of " + std::to_string(ScreenSize) + " bytes";
}

} // namespace

bool TapeBlocks::Header::screen() const { return Type == 3 && Param1 == 16384 && Length == ScreenSize; }

// Header and data are separate blocks, so a header is held in pending_ until the next block, which
// uses it up whether it fits or not. border_ lasts longer: the colour set by a listed program goes
// with screens later on the tape.
void TapeBlocks::block(Bytes block, std::uint64_t offset, std::uint64_t lineOffset, unsigned number, Sink& sink)
{
    if (block.empty()) {
        sink.add(lineOffset, "tap-data", "Empty block");
        pending_.reset();
        return;
    }
    const unsigned flag = block[0];
    const std::string checksum = goodChecksum(block) ? "" : " (checksum bad)";
    // Flag, type, ten characters of name, three words and the checksum make 19 bytes. A block of
    // that length with another flag is data.
    if (block.size() == 19 && flag == 0x00) {
        const Header h{block[1], *U16(block, 12), *U16(block, 14), *U16(block, 16)};
        const std::string shownName = ZxName(block.subspan(2, 10));
        const std::string name = "\"" + shownName + "\"";
        std::string text;
        switch (h.Type) {
        case 0:
            text = "Program: " + name;
            if (h.Param1 < NoAutostart)
                text += " LINE " + std::to_string(h.Param1);
            break;
        case 1: text = "Number array: " + name + " DATA " + arrayLetter(h.Param1) + "()"; break;
        case 2: text = "Character array: " + name + " DATA " + arrayLetter(h.Param1) + "$()"; break;
        case 3:
            if (h.Param1 == 16384 && h.Length == 6912)
                text = "Bytes: " + name + " SCREEN$";
            else
                text = "Bytes: " + name + " CODE " + std::to_string(h.Param1) + "," + std::to_string(h.Length);
            break;
        default: text = "Header of type " + std::to_string(h.Type) + ": " + name; break;
        }
        sink.add(lineOffset, "tap-header", text + checksum, false, NameCreditText(shownName));
        pending_ = h;
        return;
    }

    // The flag and the checksum are not data. A block of one byte has no room for both and counts
    // as length 0.
    const std::size_t length = block.size() >= 2 ? block.size() - 2 : 0;
    const Bytes data = block.subspan(1, length);
    const bool headed = pending_ && flag != 0x00;
    std::string text;
    if (headed) {
        text = "Data: " + Plural(length, "byte", "bytes");
        if (flag != 0xFF)
            text += ", flag " + Hex2(flag);
        if (length != pending_->Length)
            text += ", the header said " + std::to_string(pending_->Length);
    } else {
        text = "Headerless: " + Plural(length, "byte", "bytes") + ", flag " + Hex2(flag);
    }
    const auto line = sink.add(lineOffset, "tap-data", text + checksum);
    const bool announced = headed && pending_->screen();
    // A headerless block of 6912 bytes is taken as a screen by its length alone. With a header,
    // that header must also announce a SCREEN$, so code of the same length is not drawn.
    if (length == ScreenSize && (announced || !headed))
        sink.screen(line, data, border_, "block" + std::to_string(number));
    else if (announced && length < ScreenSize)
        sink.warn(lineOffset, cutScreen(length));
    if (headed && pending_->Type == 0) {
        // For a program, Param2 is the length without its variables, which must not be listed as
        // lines. It is held to the bytes that are there.
        const Bytes program = data.first(std::min<std::size_t>(pending_->Param2, length));
        ListBasic(program, OffsetMap{offset + 1, {}}, sink);
        // A program that sets no border leaves the colour of an earlier one in force.
        if (const auto colour = LastBorder(program))
            border_ = colour;
    }
    pending_.reset();
}

// Called when the tape ends or breaks off, so that a screen announced but not delivered is
// reported. `partial` starts with the flag byte, which is not counted: 101 bytes left mean 100 of
// the screen.
void TapeBlocks::end(Bytes partial, std::uint64_t offset, Sink& sink)
{
    if (pending_ && pending_->screen())
        sink.warn(offset, cutScreen(partial.empty() ? 0 : partial.size() - 1));
    pending_.reset();
}

void DecodeTap(Bytes bytes, Sink& sink)
{
    TapeBlocks tape;
    std::uint64_t at = 0;
    unsigned number = 0;
    while (at < bytes.size() && !sink.full()) {
        const auto length = U16(bytes, at);
        if (!length) {
            tape.end({}, at, sink);
            sink.stop(at, "one byte is left, too few for a block's length");
            return;
        }
        if (*length == 0) {
            sink.stop(at, "a block of length 0");
            return;
        }
        if (!Has(bytes, at + 2, *length)) {
            tape.end(bytes.subspan(at + 2), at, sink);
            sink.stop(at, "a block of " + Plural(*length, "byte", "bytes") + " goes past the end of the file ("
                              + std::to_string(bytes.size() - at - 2) + " left)");
            return;
        }
        tape.block(bytes.subspan(at + 2, *length), at + 2, at, ++number, sink);
        // A length of 0 has been refused above, so each round moves on by at least 3 bytes.
        at += 2 + *length;
    }
    if (!sink.full())
        tape.end({}, at, sink);
}

} // namespace zx::detail
