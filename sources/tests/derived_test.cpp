// Sources derived from others: a snapshot's compressed memory and a disk
// read from its tracks, scanned as sources of their own below the file or
// member they come from, with their own offsets and structure.
#include "support.h"

#include "formats/zx/tests/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using archivetest::Folder;
using zxtest::Bytes;
using zxtest::AsString;
using zxtest::Cat;

// A 48K snapshot whose RAM bank 0 holds a credit only once inflated, 100
// bytes into the page.
Bytes Snapshot()
{
    Bytes credit(16384, 0);
    const Bytes note = zxtest::Text("1.0 by Nick of GDC");
    std::copy(note.begin(), note.end(), credit.begin() + 100);
    return zxtest::Szx(1, {zxtest::SzxCreator("Spectaculator", 1, 2), zxtest::SzxRamPage(0, credit, true)});
}

// A TR-DOS disk whose one file holds text, as UDI tracks.
Bytes Disk()
{
    const Bytes text = zxtest::Text("Loader by Softstar 1991");
    return zxtest::Udi(zxtest::Trd({{"intro", 'C', 32768, static_cast<unsigned>(text.size()), text}}, "GAMES", 4));
}

// Each source with its lines: "name: offset text" for AllStrings, "name:
// credit text" for CreditLines, "name: kind" for structure lines.
std::vector<std::string> BySource(const result::ScanResult& r, result::List list)
{
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < r.size(list); ++i) {
        const auto source = r.SourceOf(list, i);
        std::string row = (source ? r.Sources[*source].Name : std::string("(file)")) + ": ";
        if (list == result::List::AllStrings)
            row += std::to_string(r.Offset(i)) + " " + std::string(r.AllStrings[i]);
        else if (list == result::List::CreditLines)
            row += std::string(r.CreditLines[i]);
        else
            row += std::string(r.Structure.Kinds[i]);
        rows.push_back(row);
    }
    return rows;
}

bool Has(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(DerivedSources, ASnapshotsInflatedMemoryIsASourceBelowTheFile)
{
    Folder folder;
    folder.write("game.szx", AsString(Snapshot()));
    const auto scanned = archivetest::Scan(folder / "game.szx");
    const result::ScanResult& r = scanned.result;
    ASSERT_GE(r.Sources.size(), 2u);
    // The file is the first source and keeps its own lines; the page follows.
    EXPECT_EQ(r.Sources[0].Name, "game.szx");
    EXPECT_EQ(r.Sources[0].FirstLine, 0u);
    EXPECT_EQ(r.Sources[1].Name, "game.szx/RAM bank 0");
    const auto all = BySource(r, result::List::AllStrings);
    EXPECT_TRUE(Has(all, "game.szx: 16 Spectaculator")) << ::testing::PrintToString(all);
    EXPECT_TRUE(Has(all, "game.szx/RAM bank 0: 100 1.0 by Nick of GDC")) << ::testing::PrintToString(all);
    EXPECT_TRUE(Has(BySource(r, result::List::CreditLines), "game.szx/RAM bank 0: 1.0 by Nick of GDC"));
    // The credit is nowhere in the file's own bytes.
    for (const std::string& row : all) {
        if (row.rfind("game.szx: ", 0) == 0) {
            EXPECT_EQ(row.find("Nick"), std::string::npos) << row;
        }
    }
    // Structure lines stay with the file they describe.
    const auto structure = BySource(r, result::List::Structure);
    EXPECT_TRUE(Has(structure, "game.szx: creator")) << ::testing::PrintToString(structure);

    // Without looking inside, the file is its bytes alone.
    sources::ScanSettings raw;
    raw.LookInside = false;
    const auto plain = archivetest::Scan(folder / "game.szx", raw);
    EXPECT_TRUE(plain.result.Sources.empty());
    EXPECT_EQ(BySource(plain.result, result::List::AllStrings).size(),
              static_cast<std::size_t>(r.Sources[1].FirstLine));

    // Without structure lines, derived sources are scanned all the same.
    sources::ScanSettings noStructure;
    noStructure.Structure = false;
    const auto lines = archivetest::Scan(folder / "game.szx", noStructure);
    EXPECT_TRUE(lines.result.Structure.empty());
    EXPECT_EQ(BySource(lines.result, result::List::AllStrings), all);
}

TEST(DerivedSources, ADiskReadFromItsTracksIsDecodedAgainAloneOrZipped)
{
    Folder folder;
    folder.write("disk.udi", AsString(Disk()));
    folder.run("zip -q -0 games.zip disk.udi");
    for (const std::string file : {"disk.udi", "games.zip"}) {
        SCOPED_TRACE(file);
        const std::string parent = file == "disk.udi" ? "disk.udi" : "games.zip/disk.udi";
        const auto scanned = archivetest::Scan(folder / file);
        const result::ScanResult& r = scanned.result;
        EXPECT_TRUE(scanned.problems.empty());
        const auto all = BySource(r, result::List::AllStrings);
        // The file's text lies at its own offset in the disk: sector 16 on,
        // the first after the catalogue track.
        EXPECT_TRUE(Has(all, parent + "/disk: 4096 Loader by Softstar 1991")) << ::testing::PrintToString(all);
        // The derived disk is recognised as a TR-DOS image: its catalogue is
        // listed under it.
        const auto structure = BySource(r, result::List::Structure);
        EXPECT_TRUE(Has(structure, parent + "/disk: catalogue-entry")) << ::testing::PrintToString(structure);
        EXPECT_TRUE(Has(structure, parent + "/disk: disk-label")) << ::testing::PrintToString(structure);
        EXPECT_FALSE(Has(structure, parent + ": catalogue-entry"));
    }
}

TEST(DerivedSources, NestingStopsAtTheDepthLimit)
{
    // An RZX holds an SZX whose page holds the credit: three levels.
    Folder folder;
    const Bytes szx = Snapshot();
    const Bytes rzx = zxtest::Rzx({zxtest::RzxBlock(0x30, Cat({zxtest::Le32(0), zxtest::Text("szx"), {0},
                                                                zxtest::Le32(szx.size()), szx}))});
    folder.write("play.rzx", AsString(rzx));
    const auto deep = archivetest::Scan(folder / "play.rzx");
    EXPECT_TRUE(Has(BySource(deep.result, result::List::CreditLines),
                    "play.rzx/snapshot 1.szx/RAM bank 0: 1.0 by Nick of GDC"))
        << ::testing::PrintToString(BySource(deep.result, result::List::AllStrings));

    sources::Options shallow;
    shallow.MaxDepth = 2;
    const auto cut = archivetest::Scan(folder / "play.rzx", 5, shallow);
    std::vector<std::string> names;
    for (const auto& source : cut.result.Sources)
        names.push_back(source.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"play.rzx", "play.rzx/snapshot 1.szx"}));
}

} // namespace
