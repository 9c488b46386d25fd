#include "reference.h"

#include <array>

namespace reference {
namespace {

// Every ASCII punctuation character but the asterisk.
constexpr std::string_view kPunctuationChars = "!\"#$%^&'()+,-./:;<=>?@[\\]_~`{}|";

constexpr std::array<const char*, 30> kCreditKeywords = {
    "by ",     " by",       "disked",   "disc",      "cracked",  "modified", "present",    "hacked",
    "fucked",  "copyright", "author",   "soft",      "(c)",      "(r)",      "(tm)",       "loader",
    "modyf",   "restor",    "version",  "ver.",      " tel ",    "tel.",     "phone",      "build",
    "distribut", "imported", "all rights", "inc.",   " ltd",     "pirat",
};

template <typename Deliver>
void walk(const std::vector<unsigned char>& bytes, std::int32_t tolerance, Deliver deliver)
{
    std::string currentRun;
    std::int64_t runLength = 0;
    for (unsigned char byte : bytes) {
        unsigned b = byte;
        if (b == 0x7F)
            b = 0x20;
        unsigned c = b;
        if (b >= 0x80 && runLength > 0) {
            unsigned t = b & 0x7F;
            if (t == 0x7F)
                t = 0x20;
            if (t >= 0x20 && t <= 0x7E)
                c = t;
        }
        if (c < 0x20 || c >= 0x80) {
            if (runLength >= tolerance)
                deliver(currentRun);
            currentRun.clear();
            runLength = 0;
        } else {
            currentRun.push_back(static_cast<char>(c));
            ++runLength;
            if (c != b) {
                if (runLength >= tolerance)
                    deliver(currentRun);
                currentRun.clear();
                runLength = 0;
            }
        }
    }
    // A run still open at the end is dropped.
}

} // namespace

void ScanBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result)
{
    result.AllStrings.clear();
    result.CreditLines.clear();
    walk(bytes, tolerance, [&](const std::string& run) { harvest::AddFoundString(run, result); });
}

std::vector<std::string> DeliveredRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance)
{
    std::vector<std::string> runs;
    walk(bytes, tolerance, [&](const std::string& run) { runs.push_back(run); });
    return runs;
}

Filtered FilterRun(std::string_view run)
{
    std::size_t punctCount = 0;
    for (char p : kPunctuationChars)
        for (char c : run)
            punctCount += c == p;
    if (punctCount != 0 && punctCount > run.size() / 3)
        return {};

    std::string line(run);
    while (!line.empty() && line.front() == ' ')
        line.erase(line.begin());
    while (!line.empty() && line.back() == ' ')
        line.pop_back();

    Filtered out;
    out.line = line;
    if (IsCreditLine(line))
        out.credit = RemoveDoubleSpaces(line);
    return out;
}

bool IsCreditLine(std::string_view line)
{
    std::string lower(line);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* keyword : kCreditKeywords)
        if (lower.find(keyword) != std::string::npos)
            return true;
    return false;
}

std::string RemoveDoubleSpaces(std::string_view line)
{
    std::string out;
    for (char c : line)
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out.push_back(c);
    return out;
}

} // namespace reference
