// The result list: lines stay put and intact as the list grows past its
// internal block and chunk sizes.
#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string lineText(std::size_t i)
{
    // Lengths vary from 0 to 40 so lines land across chunk edges.
    return std::string(i % 41, static_cast<char>('a' + i % 26)) + std::to_string(i);
}

TEST(LineList, KeepsEveryLineAndItsViewAsItGrows)
{
    harvest::LineList list;
    EXPECT_TRUE(list.empty());
    constexpr std::size_t kLines = 200000; // past several blocks of lines
    std::vector<std::string_view> earlyViews;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kLines; ++i) {
        const std::string text = lineText(i);
        list.push_back(text);
        total += text.size();
        if (i < 1000)
            earlyViews.push_back(list[i]);
    }
    ASSERT_EQ(list.size(), kLines);
    EXPECT_EQ(list.textSize(), total);
    EXPECT_GE(list.allocatedBytes(), total);
    for (std::size_t i = 0; i < kLines; ++i)
        ASSERT_EQ(list[i], lineText(i)) << "line " << i;
    // Views taken early still show their lines.
    for (std::size_t j = 0; j < earlyViews.size(); ++j)
        ASSERT_EQ(earlyViews[j], lineText(j)) << "line " << j;
    // Iteration agrees with indexing.
    EXPECT_EQ(std::distance(list.begin(), list.end()), static_cast<std::ptrdiff_t>(kLines));
    std::size_t i = 0;
    for (std::string_view line : list)
        ASSERT_EQ(line, lineText(i++));
    EXPECT_EQ(list.end()[-1], lineText(kLines - 1));
}

TEST(LineList, HoldsEmptyAndVeryLongLines)
{
    harvest::LineList list;
    const std::string huge(3 << 20, 'x');   // larger than any chunk
    const std::string medium(700000, 'y');
    list.push_back("");
    list.push_back("short");
    list.push_back(huge);
    list.push_back(medium);
    list.push_back("");
    list.push_back(huge);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], "");
    EXPECT_EQ(list[1], "short");
    EXPECT_EQ(list[2], huge);
    EXPECT_EQ(list[3], medium);
    EXPECT_EQ(list[4], "");
    EXPECT_EQ(list[5], huge);
    EXPECT_EQ(list.textSize(), 2 * huge.size() + medium.size() + 5);
}

TEST(LineList, ClearEmptiesAndTheListIsUsableAgain)
{
    harvest::LineList list;
    for (int i = 0; i < 70000; ++i)
        list.push_back("line " + std::to_string(i));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.textSize(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    list.push_back("again");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "again");

    harvest::LineList moved = std::move(list);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(*moved.begin(), "again");
}

} // namespace
