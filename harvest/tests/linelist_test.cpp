// The result list: lines stay put and intact as the list grows past its
// internal block and chunk sizes.
#include "harvest/harvest.h"
#include "harvest/listmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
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

// A tag is kept as its distance from its segment's first: tags out of that
// reach start a segment of their own, and every tag reads back exactly.
TEST(LineList, KeepsTags)
{
    struct Case {
        const char* what;
        std::size_t lines;
        std::function<std::uint64_t(std::size_t)> tag;
    };
    const Case cases[] = {
        {"rising past 4 GiB and on", 200000, [](std::size_t i) { return i * 1000003; }},
        {"rising across 4 GiB", 50000, [](std::size_t i) { return UINT32_MAX - 25000 + i; }},
        {"falling", 20000, [](std::size_t i) { return UINT64_MAX - 7 * i; }},
        {"far apart in turn", 20000, [](std::size_t i) { return i % 2 == 0 ? i : (std::uint64_t{1} << 40) + i; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harvest::LineList list;
        for (std::size_t i = 0; i < c.lines; ++i)
            list.push_back(lineText(i), c.tag(i));
        list.push_back("", UINT64_MAX);
        list.push_back("last", 0);
        for (std::size_t i = 0; i < c.lines; ++i)
            ASSERT_TRUE(list[i] == lineText(i) && list.tag(i) == c.tag(i)) << "line " << i;
        EXPECT_EQ(list.tag(c.lines), UINT64_MAX);
        EXPECT_EQ(list[c.lines + 1], "last");
        EXPECT_EQ(list.tag(c.lines + 1), 0u);
    }
}

// Offsets as a scan gives them (rising, mostly close together) cost a line
// 8 bytes beside its text: a 4-byte start and a 4-byte tag.
TEST(LineList, RisingTagsTakeEightBytesALine)
{
    harvest::LineList list;
    constexpr std::size_t kLines = 1000000;
    for (std::size_t i = 0; i < kLines; ++i)
        list.push_back({}, std::uint64_t{5} << 32 | i * 37);
    list.shrink_to_fit();
    EXPECT_LE(static_cast<double>(list.allocatedBytes()) / kLines, 8.1);
    EXPECT_EQ(list.tag(kLines - 1), std::uint64_t{5} << 32 | (kLines - 1) * 37);
}

// Splicing moves lines with their tags, the text staying where it is: views
// of the moved lines stay valid, and both lists go on working.
TEST(LineList, SpliceMovesLinesWithoutCopyingTheirText)
{
    struct Case {
        const char* what;
        std::size_t before; // lines in the receiving list
        std::size_t moved;  // lines in the list spliced onto it
    };
    const Case cases[] = {
        {"both empty", 0, 0},      {"onto an empty list", 0, 5},     {"nothing moved", 7, 0},
        {"small onto small", 3, 4}, {"many onto many", 150000, 170000}, {"one onto many", 140000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harvest::LineList list;
        harvest::LineList other;
        for (std::size_t i = 0; i < c.before; ++i)
            list.push_back(lineText(i), i);
        for (std::size_t i = 0; i < c.moved; ++i)
            other.push_back(lineText(c.before + i), 10 * i);
        other.push_back(std::string(3 << 20, 'L'), 7); // one longer than any chunk
        std::vector<std::string_view> views(other.begin(), other.end());
        const std::uint64_t text = list.textSize() + other.textSize();

        list.splice(std::move(other), 1000);
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(other.textSize(), 0u);
        ASSERT_EQ(list.size(), c.before + c.moved + 1);
        EXPECT_EQ(list.textSize(), text);
        for (std::size_t i = 0; i < c.before; ++i)
            ASSERT_TRUE(list[i] == lineText(i) && list.tag(i) == i) << "line " << i;
        for (std::size_t i = 0; i < c.moved; ++i) {
            const std::size_t at = c.before + i;
            ASSERT_TRUE(list[at] == lineText(at) && list.tag(at) == 1000 + 10 * i) << "line " << at;
            ASSERT_EQ(list[at].data(), views[i].data()) << "text of line " << at << " was copied";
        }
        EXPECT_EQ(list[c.before + c.moved], views.back());
        EXPECT_EQ(list.tag(c.before + c.moved), 1007u);

        // Both lists take new lines as before.
        list.push_back("after", 5);
        other.push_back("again", 6);
        EXPECT_EQ(list.end()[-1], "after");
        EXPECT_EQ(list.tag(list.size() - 1), 5u);
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0], "again");
        EXPECT_EQ(other.tag(0), 6u);
    }
}

// Ranges of one list's lines, across its segments, moved between lines of
// another's own: in order, with their tags, their text not copied, and
// still there once the list they came from is cleared.
TEST(LineList, SpliceLinesMovesRangesBetweenOwnLines)
{
    harvest::LineList other;
    other.preferBigChunks();
    const std::size_t total = 170000;
    for (std::size_t i = 0; i < total; ++i)
        other.push_back(lineText(i), 3 * i);
    const std::vector<std::string_view> views(other.begin(), other.end());
    const std::size_t cuts[] = {0, 1, 1, 8191, 8193, 20000, 100000, total};

    harvest::LineList list;
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    std::vector<const char*> texts;
    for (std::size_t k = 0; k + 1 < std::size(cuts); ++k) {
        const std::string own = "own line " + std::to_string(k);
        list.push_back(own, 3 * cuts[k]);
        expected.emplace_back(own, 3 * cuts[k]);
        texts.push_back(nullptr);
        list.spliceLines(other, cuts[k], cuts[k + 1] - cuts[k]);
        for (std::size_t i = cuts[k]; i < cuts[k + 1]; ++i) {
            expected.emplace_back(lineText(i), 3 * i);
            texts.push_back(views[i].data());
        }
    }
    other.clear();
    list.push_back("last", 1u << 31);
    expected.emplace_back("last", 1u << 31);
    texts.push_back(nullptr);

    ASSERT_EQ(list.size(), expected.size());
    std::uint64_t text = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(list[i] == expected[i].first && list.tag(i) == expected[i].second) << "line " << i;
        if (texts[i] != nullptr)
            ASSERT_EQ(list[i].data(), texts[i]) << "text of line " << i << " was copied";
        text += expected[i].first.size();
    }
    EXPECT_EQ(list.textSize(), text);
}

// A scan's pieces hand unused and finished list memory on to the pieces
// after them: the lists filled from it must never share a byte of text or
// table with the lists it came from.
TEST(LineList, MemoryHandedOnBetweenListsIsNeverShared)
{
    // Long lines: few enough that the tables are malloc'd, so that the only
    // memory handed on is the unused end of the text's chunk. Many short
    // lines: full segments, whose tables are cut from chunks too.
    struct Lines {
        std::size_t count;
        std::size_t repeat; // each line is lineText repeated
    };
    const auto text = [](std::size_t i, const Lines& lines) {
        std::string line;
        for (std::size_t r = 0; r < lines.repeat; ++r)
            line += lineText(i);
        return line;
    };
    const auto fill = [&](harvest::LineList& list, harvest::ListMemory& memory, const Lines& lines,
                          std::size_t first) {
        harvest::ListMemory::attach(list, memory);
        list.preferBigChunks();
        for (std::size_t i = first; i < first + lines.count; ++i)
            list.push_back(text(i, lines), 3 * i);
    };
    const auto intact = [&](const harvest::LineList& list, const Lines& lines, std::size_t first) {
        if (list.size() != lines.count)
            return ::testing::AssertionFailure() << list.size() << " lines";
        for (std::size_t i = 0; i < lines.count; ++i)
            if (list[i] != text(first + i, lines) || list.tag(i) != 3 * (first + i))
                return ::testing::AssertionFailure() << "line " << i;
        return ::testing::AssertionSuccess();
    };
    for (const Lines lines : {Lines{2000, 20}, Lines{30000, 1}}) {
        SCOPED_TRACE(lines.count);
        const std::size_t n = lines.count;
        harvest::ListMemory memory;
        harvest::LineList a;
        harvest::LineList b;
        harvest::LineList c;
        fill(a, memory, lines, 0);
        memory.keepTails(a);
        fill(b, memory, lines, n);
        memory.keepTails(b);
        if (lines.repeat > 1) {
            // b's text went into what a left unused, from the page after
            // its last line.
            const std::uintptr_t page = 4096;
            const auto aEnd = reinterpret_cast<std::uintptr_t>(a.end()[-1].data() + a.end()[-1].size());
            const auto bStart = reinterpret_cast<std::uintptr_t>(b[0].data());
            EXPECT_TRUE(bStart > aEnd && bStart - aEnd < 2 * page) << "b's text does not follow a's";
        }
        EXPECT_TRUE(intact(a, lines, 0));
        EXPECT_TRUE(intact(b, lines, n));

        // a's lines are done with: c fills a's memory, b stays as it was.
        memory.recycle(a);
        EXPECT_TRUE(a.empty());
        fill(c, memory, lines, 2 * n);
        harvest::ListMemory::detach(c);
        EXPECT_TRUE(intact(b, lines, n));
        EXPECT_TRUE(intact(c, lines, 2 * n));
        // A list spliced from memory handed on is whole too.
        b.splice(std::move(c), 0);
        ASSERT_EQ(b.size(), 2 * n);
        EXPECT_EQ(b[n], text(2 * n, lines));
        EXPECT_EQ(b.tag(2 * n - 1), 3 * (3 * n - 1));
    }
}

TEST(LineList, SmallListsClearedOnOneThreadLeaveTheOthersIntact)
{
    // A lister clears each file's small lists before the next, on several
    // threads at once; the memory one clears goes to the next small list.
    // Every list alive must keep its own lines. Sizes run from a few lines
    // to some hundred KB of text, past the first chunk's doubling.
    const auto line = [](std::size_t worker, std::size_t round, std::size_t i) {
        return lineText(i + 7 * round) + "/" + std::to_string(worker) + "." + std::to_string(round);
    };
    const auto run = [&](std::size_t worker, bool& ok) {
        std::vector<harvest::LineList> alive(3);
        for (std::size_t round = 0; round < 300 && ok; ++round) {
            harvest::LineList& list = alive[round % alive.size()];
            list.clear();
            const std::size_t count = (round * 389) % 9000;
            for (std::size_t i = 0; i < count; ++i)
                list.push_back(line(worker, round, i), i);
            // This list and the two filled before it are whole.
            for (std::size_t back = 0; back < alive.size() && back <= round; ++back) {
                const std::size_t r = round - back;
                const harvest::LineList& l = alive[r % alive.size()];
                if (l.size() != (r * 389) % 9000)
                    ok = false;
                for (std::size_t i = 0; i < l.size() && ok; ++i)
                    ok = l[i] == line(worker, r, i) && l.tag(i) == i;
            }
        }
    };
    bool ok[2] = {true, true};
    std::thread other(run, 1, std::ref(ok[1]));
    run(0, ok[0]);
    other.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

TEST(LineList, SplicedListsSpliceAgain)
{
    // Lists joined in file order from several pieces, as a scan on several
    // threads joins them: big pieces, and many tiny ones, so that many
    // segments begin inside one block of the line directory.
    struct Pieces {
        const char* what;
        std::size_t count;
        std::size_t (*lines)(std::size_t piece);
    };
    const Pieces cases[] = {
        {"up to 5000 lines", 40, [](std::size_t piece) { return piece * 997 % 5000; }},
        {"up to 60 lines", 3000, [](std::size_t piece) { return piece * 7 % 61; }},
    };
    for (const Pieces& c : cases) {
        SCOPED_TRACE(c.what);
        harvest::LineList whole;
        std::size_t next = 0;
        for (std::size_t piece = 0; piece < c.count; ++piece) {
            harvest::LineList part;
            for (std::size_t i = 0; i < c.lines(piece); ++i, ++next)
                part.push_back(lineText(next), next);
            whole.splice(std::move(part));
        }
        ASSERT_EQ(whole.size(), next);
        for (std::size_t i = 0; i < next; ++i)
            ASSERT_TRUE(whole[i] == lineText(i) && whole.tag(i) == i) << "line " << i;
        // From the end backwards too: a lookup owes nothing to the one before.
        for (std::size_t i = next; i-- > 0;)
            ASSERT_TRUE(whole[i] == lineText(i)) << "line " << i;
        // A walk over a range gives the lines a lookup gives, starting and
        // ending anywhere, across segments and empty pieces alike.
        for (const auto& [first, end] : {std::pair<std::size_t, std::size_t>{0, next}, {1, next - 1},
                                         {next / 3, next / 3 + 1}, {next / 2, next / 2}, {4999, 9001}}) {
            std::size_t at = first;
            whole.forEach(first, end, [&](std::string_view text, std::uint64_t tag) {
                ASSERT_LT(at, end);
                ASSERT_TRUE(text == lineText(at) && tag == at) << "line " << at;
                ++at;
            });
            EXPECT_EQ(at, std::max(first, end)) << first << " to " << end;
        }
    }
}

} // namespace
