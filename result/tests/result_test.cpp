// The questions asked of a scan's result, on results made by hand: sources
// with lines before the first of them, sources that list nothing, credit
// lines whose line is gone.
#include "result/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using result::List;

// AllStrings "a0".."a5" at offsets 10, 20, ...: two lines of the file's own,
// then source "one" (two lines, one credit, two structure lines), an empty
// source "none", then "two" (two lines, a structure line).
result::ScanResult Made()
{
    result::ScanResult r;
    for (int i = 0; i < 6; ++i)
        r.AllStrings.push_back("a" + std::to_string(i), 10 * (i + 1));
    r.CreditLines.push_back("c0", 1);
    r.CreditLines.push_back("c1", 3);
    r.CreditLines.push_back("c2", 99); // its line is gone
    r.Structure.push_back("s0", 15, "tap-header", false);
    r.Sources.push_back({"one", 2, 1, 0});
    r.Structure.push_back("s1", 35, "basic-line", true);
    r.Structure.push_back("s2", 99, "basic-line", false);
    r.Sources.push_back({"none", 4, 2, 3});
    r.Sources.push_back({"two", 4, 2, 3});
    r.Structure.push_back("s3", 0, "tap-data", false);
    return r;
}

TEST(ScanResult, LinesBeforeTheFirstSourceAreTheFilesOwn)
{
    const result::ScanResult r = Made();
    EXPECT_EQ(r.SourceOf(List::AllStrings, 0), std::nullopt);
    EXPECT_EQ(r.SourceOf(List::AllStrings, 1), std::nullopt);
    EXPECT_EQ(r.SourceOf(List::AllStrings, 2), 0u);
    EXPECT_EQ(r.SourceOf(List::CreditLines, 0), std::nullopt);
    EXPECT_EQ(r.SourceOf(List::CreditLines, 1), 0u);
    // The empty source in between owns no line.
    EXPECT_EQ(r.SourceOf(List::AllStrings, 4), 2u);
    EXPECT_EQ(r.SourceOf(List::Structure, 3), 2u);
    EXPECT_EQ(r.SourceOf(List::Structure, 0), 0u);
}

TEST(ScanResult, TheWalkHandsOutEverySourceInOrderWithItsRanges)
{
    const result::ScanResult r = Made();
    std::vector<std::string> seen;
    result::ForEachSource(r, [&](const result::SourceLines& s) {
        std::string text = s.Source ? r.Sources[*s.Source].Name : "file";
        for (List list : {List::AllStrings, List::CreditLines, List::Structure})
            text += " " + std::to_string(s.of(list).First) + "-" + std::to_string(s.of(list).End);
        seen.push_back(text);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"file 0-2 0-1 0-0", "one 2-4 1-2 0-3", "none 4-4 2-2 3-3",
                                              "two 4-6 2-3 3-4"}));

    // Without sources every line is the file's; with sources and no lines
    // of its own the file is not handed out.
    result::ScanResult plain;
    plain.AllStrings.push_back("x", 0);
    int calls = 0;
    result::ForEachSource(plain, [&](const result::SourceLines& s) {
        ++calls;
        EXPECT_FALSE(s.Source);
        EXPECT_EQ(s.AllStrings.End, 1u);
    });
    EXPECT_EQ(calls, 1);
    result::ScanResult members;
    members.Sources.push_back({"m", 0, 0, 0});
    calls = 0;
    result::ForEachSource(members, [&](const result::SourceLines& s) {
        ++calls;
        EXPECT_EQ(s.Source, 0u);
    });
    EXPECT_EQ(calls, 1);
}

TEST(ScanResult, OffsetsAndWhereLinesLeadInAllStrings)
{
    const result::ScanResult r = Made();
    EXPECT_EQ(r.OffsetOf(List::AllStrings, 3), 40u);
    EXPECT_EQ(r.OffsetOf(List::CreditLines, 1), 40u);
    EXPECT_EQ(r.OffsetOf(List::CreditLines, 2), 0u);
    EXPECT_EQ(r.OffsetOf(List::Structure, 1), 35u);
    EXPECT_EQ(r.OffsetOf(List::AllStrings, 6), 0u);

    EXPECT_EQ(r.AllStringsLineOf(List::CreditLines, 0), 1u);
    EXPECT_EQ(r.AllStringsLineOf(List::CreditLines, 2), std::nullopt);
    // Structure lines lead to the first line at or after their offset in
    // their own source, never into the next one.
    EXPECT_EQ(r.AllStringsLineOf(List::Structure, 0), 2u);  // 15 -> "a2" (30), the file's lines passed over
    EXPECT_EQ(r.AllStringsLineOf(List::Structure, 1), 3u);  // 35 -> "a3" (40)
    EXPECT_EQ(r.AllStringsLineOf(List::Structure, 2), std::nullopt); // 99: past "one"'s lines
    EXPECT_EQ(r.AllStringsLineOf(List::Structure, 3), 4u);  // 0 -> "two"'s first
    EXPECT_EQ(r.AllStringsLineOf(List::AllStrings, 0), std::nullopt);
}

TEST(ScanResult, ClearEmptiesEverythingAndListBytesCountsThreeLists)
{
    result::ScanResult r = Made();
    const std::uint64_t engineLists = r.AllStrings.allocatedBytes() + r.CreditLines.allocatedBytes();
    EXPECT_GT(r.ListBytes(), engineLists);
    r.clear();
    EXPECT_TRUE(r.AllStrings.empty() && r.CreditLines.empty() && r.Structure.empty() && r.Sources.empty());
    EXPECT_TRUE(r.Structure.Kinds.empty() && r.Structure.Credit.empty());
}

TEST(Lists, SetsOfLists)
{
    const result::Lists both{List::AllStrings, List::CreditLines};
    EXPECT_TRUE(both.has(List::CreditLines));
    EXPECT_FALSE(both.has(List::Structure));
    EXPECT_TRUE(both.with(List::Structure) == result::Lists::Every());
    EXPECT_TRUE(result::Lists{}.empty());
}

} // namespace
