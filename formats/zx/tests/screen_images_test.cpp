// Loading screens found in images: on the line that names them, bordered and
// named as the image says; damaged ones warned and left out.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace {

using namespace zxtest;
using zx::Format;

// Each test builds or loads a whole image, runs it through zx::DecodeAll and looks at two views of
// the result. pictures() collects the screens attached to lines, both the image's own and those of
// its derived sources, and warnings() collects the image's own warning texts. The fixtures must
// give one screen each, with the expected place, name, border and bytes, and no warning. The rows
// of damaged() must give no screen and exactly the warnings listed, so a changed message fails
// here as well as a changed rule.
struct Found {
    std::string Source;
    std::string Line;
    // A copy of the screen and not a pointer into the decoded image, so a Found stays usable after
    // its zx::Decoded is gone. The border test below passes a temporary to pictures() and relies
    // on this.
    zx::Screen Screen;
};

std::string shown(const zx::Line& line) { return std::string(line.Kind) + ": " + line.Text; }

// Every picture the decoded image gives, with the source and line that
// carry it.
std::vector<Found> pictures(const zx::Decoded& decoded)
{
    std::vector<Found> found;
    // Screens on the image's own lines come first, with an empty source name; those inside derived
    // sources follow in the order of the sources.
    for (const zx::Line& line : decoded.Lines)
        if (line.Picture)
            found.push_back({"", shown(line), *line.Picture});
    for (const zx::DerivedSource& source : decoded.Sources)
        for (const zx::Line& line : source.Lines)
            if (line.Picture)
                found.push_back({source.Name, shown(line), *line.Picture});
    return found;
}

// The warnings' texts without their "At offset N: ".
std::vector<std::string> warnings(const zx::Decoded& decoded)
{
    std::vector<std::string> texts;
    // Lines of derived sources are not looked at, and a line of kind "stopped" does not count as a
    // warning. The text is cut after its first ": " only, so a message such as "the screen is cut
    // short: 0 of 6912 bytes" keeps its own colon.
    for (const zx::Line& line : decoded.Lines)
        if (line.Kind == "warning")
            texts.push_back(line.Text.substr(line.Text.find(": ") + 2));
    return texts;
}

TEST(ZxScreens, OnTheLineThatNamesThem)
{
    for (const ScreenFixture& f : ScreenImages()) {
        SCOPED_TRACE(f.Name);
        // Recognition gets a name as well as the bytes because some formats need it: a version 1
        // .z80 is accepted only with its extension. The lambda takes an unsigned char since
        // std::tolower is undefined for negative values.
        std::string name = "screen." + std::string(zx::FormatName(f.Format));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        ASSERT_EQ(zx::Recognise(f.Data, f.Data.size(), name), f.Format);
        const zx::Decoded decoded = zx::DecodeAll(f.Format, f.Data);
        const std::vector<Found> found = pictures(decoded);
        // Fatal because found[0] is read below. A failure here also ends the loop, so later
        // fixtures are not tried.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Source, f.Source);
        EXPECT_EQ(found[0].Line, f.Line);
        EXPECT_EQ(found[0].Screen.Name, f.Screen.Name);
        EXPECT_EQ(found[0].Screen.Border, f.Screen.Border);
        // Compared as a bool so that a mismatch prints one short message and not the contents of
        // both screens.
        EXPECT_TRUE(found[0].Screen.Bytes == f.Screen.Bytes) << "the screen's bytes differ";
        EXPECT_TRUE(warnings(decoded).empty());
    }
}

TEST(ZxScreens, BorderFromALoaderSavedByZmakebas)
{
    // Its line 80 sets BORDER 1 among other statements.
    std::ifstream file(QUELVAR_ZX_KEYWORDS_TAP, std::ios::binary);
    ASSERT_TRUE(file) << QUELVAR_ZX_KEYWORDS_TAP;
    const Bytes loader((std::istreambuf_iterator<char>(file)), {});
    // The screen's header and block follow the loader on one tape, so the BORDER 1 in the loader
    // has to carry over to a screen that comes after it. The name expected is "block4", not the
    // "screen" in the header.
    const Bytes tape = Cat({loader, TapHeader(3, "screen", 6912, 16384, 32768), TapBlock(0xFF, ScreenBytes(3))});
    const std::vector<Found> found = pictures(zx::DecodeAll(Format::Tap, tape));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Screen.Border, 1);
    EXPECT_EQ(found[0].Screen.Name, "block4");
}

struct Damaged {
    std::string Name;
    Format Type;
    Bytes Data;
    // In the order the decoder reports them. An empty list means that the image must give no
    // warning, not that warnings are ignored.
    std::vector<std::string> Warnings;
};

// Both helpers need a result no longer than the input: a larger size, or an n above bytes.size(),
// would make an iterator past the end.
Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }
Bytes dropLast(const Bytes& bytes, std::size_t n) { return cut(bytes, bytes.size() - n); }

std::vector<Damaged> damaged()
{
    const Bytes screen = ScreenBytes(4);
    const Bytes header = TapHeader(3, "screen", 6912, 16384, 32768);
    const Bytes block = TapBlock(0xFF, screen);
    const Bytes shortScreen = cut(screen, 6000);
    const std::vector<TrdFile> files = {{"screen", 'C', 16384, 6912, screen}};

    // The file holds 5000 bytes, but the length in bytes 16 and 17 of its header is then set to
    // 6912, low byte first: 0x00, 0x1B.
    Bytes plus3Short = Plus3Headed(3, 16384, 0, Bytes(5000, 0x55));
    plus3Short[16] = 6912 & 0xFF;
    plus3Short[17] = 6912 >> 8;
    DskDisk plus3 = Plus3({{"SCREEN", "SCR", plus3Short}});
    plus3.Tracks = 3;

    std::vector<MdrRecord> records;
    const Bytes saved = Cat({{3}, Le16(6912), Le16(16384), Le16(0xFFFF), Le16(0xFFFF), screen});
    // The 9 leading bytes and the screen make 6921 bytes, which is records 0 to 13, the last with
    // 265 bytes. n still counts when record 5 is skipped, so the numbers keep a gap where bytes
    // 2560 to 3071 belong.
    for (std::size_t at = 0, n = 0; at < saved.size(); at += 512, ++n)
        if (n != 5)
            records.push_back({"screen", static_cast<unsigned>(n), at + 512 >= saved.size(), true,
                               Bytes(saved.begin() + at, saved.begin() + std::min(at + 512, saved.size()))});
    const Bytes memory(3 * 16384, 0x11);
    const auto page = [&] { return Bytes(16384, 0x22); };

    const std::string cutShort = "the screen is cut short: ";
    // The cut sizes follow each file's layout: 21 + 2 + 1 + 3000 is the header's block, the next
    // block's length, its flag byte and 3000 screen bytes. In the PZX row 1000 bytes go from 6912
    // and a checksum, which leaves 5913. In the Hobeta row 6000 bytes fill 24 sectors of 256, or
    // 6144 bytes, so 768 are missing and not 912.
    return {
        {"TAP: a screen block shorter than its header said", Format::Tap,
         Cat({header, TapBlock(0xFF, shortScreen)}), {cutShort + "6000 of 6912 bytes"}},
        {"TAP: the file ends inside the screen's block", Format::Tap, cut(Cat({header, block}), 21 + 2 + 1 + 3000),
         {cutShort + "3000 of 6912 bytes"}},
        {"TAP: the file ends before the screen's checksum", Format::Tap, dropLast(Cat({header, block}), 1),
         {"the screen's block ends before its checksum"}},
        {"TAP: the file ends after the screen's header", Format::Tap, header, {cutShort + "0 of 6912 bytes"}},
        {"TZX: the file ends inside the screen's block", Format::Tzx,
         cut(Tzx({TzxData(header), TzxData(block)}), 10 + 24 + 5 + 1 + 500), {cutShort + "500 of 6912 bytes"}},
        {"PZX: the file ends inside the screen's block", Format::Pzx,
         dropLast(Pzx({PzxHeader({"Game"}), PzxData(header), PzxData(block)}), 1000),
         {cutShort + "5913 of 6912 bytes"}},
        {"TAP: CODE 16384 of another length", Format::Tap,
         Cat({TapHeader(3, "code", 6000, 16384, 0), TapBlock(0xFF, shortScreen)}), {}},
        {"TAP: a 6912-byte block after a header of another length", Format::Tap,
         Cat({TapHeader(3, "code", 6000, 16384, 0), block}), {}},
        {"TAP: a screen's block one byte longer", Format::Tap, Cat({header, TapBlock(0xFF, Cat({screen, {0}}))}),
         {}},
        {"TAP: a headerless block one byte shorter", Format::Tap, TapBlock(0xFF, cut(screen, 6911)), {}},
        {"TRD: the screen's sectors past the image", Format::Trd, Trd(files, "SCREENS", 2),
         {"the file goes past the end of the image"}},
        {"TRD: a deleted screen", Format::Trd, Trd({{"screen", 'C', 16384, 6912, screen, 0x01}}, "SCREENS"), {}},
        {"SCL: the file ends inside the screen", Format::Scl, cut(Scl(files), 9 + 14 + 3000),
         {"the screen screen.C is cut short: 3000 of 6912 bytes"}},
        {"Hobeta: a C file of 16384,6912 holding less", Format::Hobeta,
         Hobeta("screen", 'C', 16384, 6912, shortScreen), {"the file ends 768 bytes before its length"}},
        {"+3 DSK: a screen's header on fewer bytes", Format::Dsk, Dsk(plus3), {}},
        {"MDR: a record of the screen missing", Format::Mdr, Mdr("SCREENS", records, 16),
         {"screen: record 5 is missing"}},
        {"Z80: no page at 0x4000", Format::Z80,
         Cat({Z80Header(54, 0), Z80Page(4, page()), Z80Page(5, page(), false)}), {}},
        {"Z80: the display's page cut short", Format::Z80,
         Cat({Z80Header(54, 0), Z80Page(4, page()), Z80Page(5, page()), dropLast(Z80Page(8, page(), false), 10000)}),
         {}},
        {"Z80 version 1: the memory ends inside the display", Format::Z80, Z80v1(cut(memory, 5000), false),
         {"the memory ends after 5000 of 49152 bytes"}},
        {"SNA: the memory ends inside the display", Format::Sna, Sna48(cut(memory, 5000)),
         {"the memory ends after 5000 of 49152 bytes"}},
        {"SZX 128K: the shadow screen's bank missing", Format::Szx,
         Szx(2, {SzxChunk("SPCR", {0, 0x18, 0, 0, 0, 0, 0, 0}), SzxRamPage(5, page(), true)}), {}},
    };
}

TEST(ZxScreens, DamagedOrOtherwiseAreNone)
{
    for (const Damaged& d : damaged()) {
        SCOPED_TRACE(d.Name);
        const zx::Decoded decoded = zx::DecodeAll(d.Type, d.Data);
        EXPECT_TRUE(pictures(decoded).empty());
        EXPECT_EQ(warnings(decoded), d.Warnings);
    }
}

} // namespace
