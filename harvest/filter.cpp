// Deciding what a run becomes: the punctuation filter, trimming, and the
// credit-line test with its space tidying.
#include "harvest/harvest.h"
#include "harvest/listing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace harvest {
namespace {

constexpr std::array<std::string_view, 30> kCreditKeywords = {
    "by ",     " by",     "disked",   "disc",   "cracked", "modified", "present", "hacked",
    "fucked",  "copyright", "author", "soft",   "(c)",     "(r)",      "(tm)",    "loader",
    "modyf",   "restor",  "version",  "ver.",   " tel ",   "tel.",     "phone",   "build",
    "distribut", "imported", "all rights", "inc.", " ltd", "pirat",
};

constexpr std::array<unsigned char, 256> makeLowerTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return table;
}
constexpr auto kLower = makeLowerTable();

constexpr unsigned pairKey(unsigned char first, unsigned char second) { return first | (second << 8); }

// One bit for each lower-case pair of characters that opens a keyword: most
// positions of a line fail this test, so only few are compared in full.
struct KeywordStarts {
    std::array<std::uint64_t, 65536 / 64> bits{};
    constexpr KeywordStarts()
    {
        for (std::string_view k : kCreditKeywords) {
            const unsigned key = pairKey(static_cast<unsigned char>(k[0]), static_cast<unsigned char>(k[1]));
            bits[key / 64] |= std::uint64_t{1} << (key % 64);
        }
    }
    constexpr bool contains(unsigned key) const { return (bits[key / 64] >> (key % 64)) & 1; }
};
constexpr KeywordStarts kKeywordStarts;
constexpr std::size_t kShortestKeyword = 3;

bool keywordAt(std::string_view line, std::size_t pos)
{
    for (std::string_view k : kCreditKeywords) {
        if (k.size() > line.size() - pos)
            continue;
        std::size_t i = 0;
        while (i < k.size() && kLower[static_cast<unsigned char>(line[pos + i])] == static_cast<unsigned char>(k[i]))
            ++i;
        if (i == k.size())
            return true;
    }
    return false;
}

void appendWithoutDoubleSpaces(std::string_view line, std::string& out)
{
    out.clear();
    out.reserve(line.size());
    bool lastWasSpace = false;
    for (char c : line) {
        const bool space = c == ' ';
        if (!(space && lastWasSpace))
            out.push_back(c);
        lastWasSpace = space;
    }
}

} // namespace

int CountChar(std::string_view Text, char Ch)
{
    return static_cast<int>(std::count(Text.begin(), Text.end(), Ch));
}

bool IsCreditLine(std::string_view Line)
{
    if (Line.size() < kShortestKeyword)
        return false;
    // Only the matching matters, not which keyword matched first, so the line
    // is walked once and each position checked against all keywords.
    unsigned char prev = kLower[static_cast<unsigned char>(Line[0])];
    for (std::size_t i = 0; i + kShortestKeyword <= Line.size(); ++i) {
        const unsigned char next = kLower[static_cast<unsigned char>(Line[i + 1])];
        if (kKeywordStarts.contains(pairKey(prev, next)) && keywordAt(Line, i))
            return true;
        prev = next;
    }
    return false;
}

std::string RemoveDoubleSpaces(std::string_view Line)
{
    std::string out;
    appendWithoutDoubleSpaces(Line, out);
    return out;
}

void listing::ListAcceptedRun(std::string_view Run, std::uint64_t RunOffset, ScanResult& Result)
{
    const std::size_t first = Run.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        // Empty after trimming: the line stands at its run's first byte.
        Result.AllStrings.push_back({}, RunOffset);
        return;
    }
    const std::string_view line = Run.substr(first, Run.find_last_not_of(' ') - first + 1);
    Result.AllStrings.push_back(line, RunOffset + first);
    if (IsCreditLine(line)) {
        static thread_local std::string tidied;
        appendWithoutDoubleSpaces(line, tidied);
        Result.CreditLines.push_back(tidied, Result.AllStrings.size() - 1);
    }
}

void AddFoundString(std::string_view Run, ScanResult& Result, std::uint64_t RunOffset)
{
    std::size_t punctuation = 0;
    for (char c : Run)
        punctuation += listing::kIsPunctuation[static_cast<unsigned char>(c)];
    if (!listing::TooMuchPunctuation(punctuation, Run.size()))
        listing::ListAcceptedRun(Run, RunOffset, Result);
}

void ScanResult::clear() noexcept
{
    AllStrings.clear();
    CreditLines.clear();
    Sources.clear();
}

} // namespace harvest
