// Decoding is a separate pass: the engine's lists of an image, and the
// image itself, are the same before and after it.
#include "fixtures.h"

#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Copies the list into plain strings, which compare by content and can be printed when a check
// fails.
std::vector<std::string> lines(const harvest::LineList& list) { return {list.begin(), list.end()}; }

TEST(ZxRawLists, DecodingLeavesTheEngineListsAndTheFileAlone)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zx_rawlists_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const zxtest::Fixture& f : zxtest::WellFormed()) {
        const auto path = folder / f.Name;
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the engine opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.Data.data()), f.Data.size());
        harvest::ScanResult before;
        harvest::ExtractRuns(path, 5, before);

        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as a
        // function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // Makes sure that decoding did some work; otherwise the comparisons below would prove
        // nothing.
        EXPECT_FALSE(zx::Decode(zx::Recognise(bytes, bytes.size()), bytes).empty()) << f.Name;

        harvest::ScanResult after;
        harvest::ExtractRuns(path, 5, after);
        EXPECT_EQ(lines(after.AllStrings), lines(before.AllStrings)) << f.Name;
        EXPECT_EQ(lines(after.CreditLines), lines(before.CreditLines)) << f.Name;
        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(again)), {}), f.Data) << f.Name;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
