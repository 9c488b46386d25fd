// Structure lines of the sources scanned: tapes and disks as plain files and
// as archive members, and files that are neither.
#include "support.h"

#include "formats/zx/tests/fixtures.h"
#include "sources/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using archivetest::Folder;
using zxtest::Bytes;
using zxtest::AsString;
using zxtest::Cat;

// "source offset kind: text", a credit marked " *"; the source is empty for
// a plain file.
std::vector<std::string> Rows(const result::ScanResult& result)
{
    std::vector<std::string> rows;
    const result::StructureList& lines = result.Structure;
    std::size_t source = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        while (source + 1 < result.Sources.size() && result.Sources[source + 1].FirstStructure <= k)
            ++source;
        const std::string name = result.Sources.empty() ? std::string() : result.Sources[source].Name;
        rows.push_back(name + " " + std::to_string(lines.Offset(k)) + " " + std::string(lines.Kinds[k]) + ": " +
                       std::string(lines.Lines[k]) + (lines.IsCredit(k) ? " *" : ""));
    }
    return rows;
}

Bytes Loader()
{
    return Cat({zxtest::BasicLine(10, Cat({{0xEA}, zxtest::Text("(c) 1984 Matthew Smith")})),
                zxtest::BasicLine(20, Cat({{0xF5}, zxtest::Text("\"Press any key\"")}))});
}

// The header block fills bytes 0 to 20. The data block starts at 21, and its two length bytes and
// flag byte put the first BASIC line at 24.
Bytes Tape()
{
    return zxtest::TapProgram("JETSET", 10, Loader());
}

Bytes TzxFile()
{
    // A TAP block starts with its length, low byte first, not counting those two bytes. The header
    // block holds 19 bytes, so the split falls at 2 + 19 = 21.
    const Bytes tape = Tape();
    // The TAP file's two blocks.
    const std::size_t second = 2 + (tape[0] | tape[1] << 8);
    return zxtest::Tzx({zxtest::TzxArchiveInfo({{0x00, "Jet Set Willy"}, {0x02, "Matthew Smith"}, {0x03, "1984"}}),
                        zxtest::TzxData(Bytes(tape.begin(), tape.begin() + second)),
                        zxtest::TzxData(Bytes(tape.begin() + second, tape.end()))});
}

std::vector<zxtest::TrdFile> DiskFiles()
{
    const Bytes program = Loader();
    return {{"boot", 'B', static_cast<unsigned>(program.size()), static_cast<unsigned>(program.size()),
             zxtest::BasicFile(program, 10)}};
}

// The name serves both as the file name in the test folder and as the trace label of a failure.
struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> rows;
};

TEST(StructureOfSources, DecodedForTapesAndDisksAloneOrZippedAndNothingElse)
{
    Folder folder;
    const std::string tzx = AsString(TzxFile());
    // The literal is split after \x7f because the E of ELF is a hexadecimal digit and would be
    // taken into the escape. The zero bytes are added separately, since converting a literal to a
    // string stops at the first one.
    std::string elf = "\x7f" "ELF\x02\x01\x01";
    elf += std::string(9, '\0') + "GCC: (Debian 12.2.0) 12.2.0" + std::string(40, '\0') + "written by nobody";
    elf.push_back('\0');
    // Each row begins with a blank because the source name before it is empty. That lets the
    // zipped rows be made by putting the member's name straight in front.
    const std::vector<std::string> tzxRows = {
        " 0 tzx-version: TZX 1.20",
        " 14 archive-info: Title: Jet Set Willy",
        " 29 archive-info: Authors: Matthew Smith *",
        " 44 archive-info: Year: 1984 *",
        " 50 tap-header: Program: \"JETSET\" LINE 10",
        " 74 tap-data: Data: 49 bytes",
        " 80 basic-line: 10 REM (c) 1984 Matthew Smith *",
        " 108 basic-line: 20 PRINT \"Press any key\"",
    };
    std::vector<std::string> zippedRows;
    for (const std::string& row : tzxRows)
        zippedRows.push_back("game.zip/GAME.TZX" + row);
    const std::vector<Case> cases = {
        {"game.tap",
         AsString(Tape()),
         {
             " 0 tap-header: Program: \"JETSET\" LINE 10",
             " 21 tap-data: Data: 49 bytes",
             " 24 basic-line: 10 REM (c) 1984 Matthew Smith *",
             " 52 basic-line: 20 PRINT \"Press any key\"",
         }},
        {"game.tzx", tzx, tzxRows},
        {"disk.trd",
         AsString(zxtest::Trd(DiskFiles(), "MYDISK")),
         {
             " 2293 disk-label: Disk label: \"MYDISK\"",
             " 2275 disk-info: TR-DOS disk: 80 tracks, double-sided, 1 file, 0 deleted files, 2543 free sectors",
             " 0 catalogue-entry: boot.B: LINE 10, length 49, 1 sector",
             " 4096 basic-line: 10 REM (c) 1984 Matthew Smith *",
             " 4124 basic-line: 20 PRINT \"Press any key\"",
         }},
        {"disk.scl",
         AsString(zxtest::Scl(DiskFiles())),
         {
             " 8 disk-info: SCL: 1 file",
             " 9 catalogue-entry: boot.B: LINE 10, length 49, 1 sector",
             " 23 basic-line: 10 REM (c) 1984 Matthew Smith *",
             " 51 basic-line: 20 PRINT \"Press any key\"",
         }},
        // The README before the tape has no structure; the tape's lines
        // carry the member's name and offsets.
        {"game.zip", archivetest::MakeZip({{"README", "Loader by nobody\n"}, {"GAME.TZX", tzx}}), zippedRows},
        {"a.out", elf, {}},
        {"notes.txt", "10 REM (c) 1984 Matthew Smith\nPress any key\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(c.name, c.file);
        const archivetest::Scanned on = archivetest::Scan(folder / c.name);
        EXPECT_EQ(Rows(on.result), c.rows);

        // The two lists are the same without structure.
        sources::ScanSettings off;
        // SameResult ignores Structure, so it can compare the two scans. The first scan used the
        // helper's tolerance of 5 and this one uses the default of ScanSettings, so the two must
        // act alike on these files.
        off.Structure = false;
        const archivetest::Scanned without = archivetest::Scan(folder / c.name, off);
        EXPECT_TRUE(without.result.Structure.empty());
        EXPECT_TRUE(archivetest::SameResult(on.result, without.result));
    }
}

} // namespace

// Structure lines are marked as credits by the words the image's makers
// chose: a BASIC line's strings and REMs, a name but for "loader", the
// archive fields that name people; never keywords, variables, titles or
// "None".
TEST(StructureOfSources, CreditMarksReadOnlyTheImagesOwnWords)
{
    using zxtest::BasicLine;
    using zxtest::Text;
    const Bytes number = {0x0E, 0, 0, 0xCC, 0x10, 0};
    const Bytes program = Cat({BasicLine(10, Cat({{0xEA}, Text("\x7F 1986 Ocean")})),
                               BasicLine(20, Cat({{0xE5}, Text("4300"), number})),
                               BasicLine(30, Cat({{0xF1}, Text("BYTE="), {0xBE}, Text("22528")})),
                               BasicLine(40, Cat({{0xF5}, Text("\"Written by Jon\"")})),
                               BasicLine(50, Cat({{0xF1}, Text("version=2: REM x")}))});
    // The three later programs are empty, so only their header names can be marked. Both spellings
    // of loader must stay unmarked.
    const Bytes tape = Cat({zxtest::TapProgram("loader", 10, program), zxtest::TapProgram("\x7F Ocean", 0, {}),
                            zxtest::TapProgram("Loader", 0, {}), zxtest::TapProgram("hacked", 0, {})});
    // The word Version in fields 0x00 and 0x08 must not count, while field 0x02 is marked although
    // its text has no credit word.
    const Bytes tzx = zxtest::Tzx({zxtest::TzxArchiveInfo({{0x00, "Fairlight (128k Version)"},
                                                           {0x01, "None"},
                                                           {0x02, "Bo Jangeborg"},
                                                           {0x07, "None"},
                                                           {0x08, "Original Large Case Version"},
                                                           {0xFF, "Cracked by Bill"}})});
    // Marked lists every credit in order, so a wrongly marked line fails the test just as a missed
    // one does.
    const struct {
        zx::Format Format;
        Bytes Data;
        std::vector<std::string> Marked;
    } cases[] = {
        {zx::Format::Tap, tape, {"10 REM © 1986 Ocean", "40 PRINT \"Written by Jon\"", "Program: \"© Ocean\" LINE 0",
                                 "Program: \"hacked\" LINE 0"}},
        {zx::Format::Tzx, tzx, {"Authors: Bo Jangeborg", "Comment: Cracked by Bill"}},
    };
    for (const auto& c : cases) {
        result::ScanResult result;
        // The decoded image goes straight into a result, with no file or scan. AppendLines adds to
        // what is there, so each case needs a fresh result.
        sources::AppendLines(zx::Decode(c.Format, c.Data), result);
        std::vector<std::string> marked;
        for (std::size_t k = 0; k < result.Structure.size(); ++k)
            if (result.Structure.IsCredit(k))
                marked.emplace_back(result.Structure.Lines[k]);
        EXPECT_EQ(marked, c.Marked);
    }
}
