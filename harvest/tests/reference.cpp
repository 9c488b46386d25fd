/*
 * Turns raw bytes into the lines, offsets, credit lines and encoding marks that a scan should
 * report. A walk over the bytes cuts them into runs, FilterRun drops or trims each run, and the
 * Scan functions append the survivors to the caller's result. ScanMixedBytes runs the 7-bit and
 * both 16-bit scans into separate lists, settles overlaps between the two byte orders, then merges
 * by offset. No state is kept between calls. Credit lines point at lines by index, so a line has
 * to be appended before its credit.
 */
#include "reference.h"

#include <algorithm>
#include <array>
#include <limits>

namespace reference {
namespace {

// Every ASCII punctuation character but the asterisk.
constexpr std::string_view kPunctuationChars = "!\"#$%^&'()+,-./:;<=>?@[\\]_~`{}|";

// Matched against a lower-cased line, so an entry with a capital would never match. Spaces inside
// an entry count: "by" alone matches nothing, while "standby mode" matches "by ". The array size
// has to equal the number of entries, as missing ones would be null pointers passed to find.
constexpr std::array<const char*, 30> kCreditKeywords = {
    "by ",     " by",       "disked",   "disc",      "cracked",  "modified", "present",    "hacked",
    "fucked",  "copyright", "author",   "soft",      "(c)",      "(r)",      "(tm)",       "loader",
    "modyf",   "restor",    "version",  "ver.",      " tel ",    "tel.",     "phone",      "build",
    "distribut", "imported", "all rights", "inc.",   " ltd",     "pirat",
};

} // namespace

// Tolerance only decides whether a finished run is stored, never where runs begin or end. At zero
// or below, empty runs are stored too, one for each terminator that directly follows another.
std::vector<Run> DeliveredRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance)
{
    std::vector<Run> runs;
    std::string currentRun;
    std::int64_t runLength = 0;
    std::uint64_t runStart = 0; // offset of the byte after the last terminator
    for (std::uint64_t at = 0; at < bytes.size(); ++at) {
        unsigned b = bytes[at];
        // Replaced in b itself, so that c still equals b below and the byte extends the run as an
        // ordinary space instead of ending it.
        if (b == 0x7F)
            b = 0x20;
        unsigned c = b;
        // A high byte can close an open run but not start one. With 'A', 'B', 0xC3 the last byte
        // becomes 'C', giving "ABC" with start 0 and end 2; the same 0xC3 with no run open is a
        // plain terminator.
        if (b >= 0x80 && runLength > 0) {
            unsigned t = b & 0x7F;
            if (t == 0x7F)
                t = 0x20;
            if (t >= 0x20 && t <= 0x7E)
                c = t;
        }
        if (c < 0x20 || c >= 0x80) {
            if (runLength >= tolerance)
                runs.push_back({currentRun, runStart, at});
            currentRun.clear();
            runLength = 0;
            runStart = at + 1;
        } else {
            currentRun.push_back(static_cast<char>(c));
            ++runLength;
            // Only a high byte stripped to a character makes c differ from b. That character
            // belongs to the run, so it is appended and counted before the length test.
            if (c != b) {
                if (runLength >= tolerance)
                    runs.push_back({currentRun, runStart, at});
                currentRun.clear();
                runLength = 0;
                runStart = at + 1;
            }
        }
    }
    // A run still open at the end is dropped.
    return runs;
}

Filtered FilterRun(std::string_view run)
{
    std::size_t punctCount = 0;
    for (char c : run)
        punctCount += kPunctuationChars.find(c) != std::string_view::npos;
    // The division rounds down: "a.b" passes, as 1 is not above 3/3, but "a." is dropped, as 1 is
    // above 2/3 = 0. The untrimmed run is measured, so outer spaces raise the limit.
    if (punctCount != 0 && punctCount > run.size() / 3)
        return {};

    std::size_t first = 0;
    while (first < run.size() && run[first] == ' ')
        ++first;
    std::size_t last = run.size();
    while (last > first && run[last - 1] == ' ')
        --last;
    const std::string line(run.substr(first, last - first));

    Filtered out;
    out.line = line;
    // A run of nothing but spaces trims to an empty line that is still delivered. Its count is
    // reset to 0 so that its offset stays at the start of the run.
    out.leadingSpaces = line.empty() ? 0 : first;
    if (IsCreditLine(line))
        out.credit = RemoveDoubleSpaces(line);
    return out;
}

void ScanBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result)
{
    // The caller's result is moved in and back out, so lines it already holds stay in front of the
    // new ones.
    std::vector<harvest::ScanResult> results(1);
    results[0] = std::move(result);
    ScanBytes(bytes, {tolerance}, results);
    result = std::move(results[0]);
}

void ScanBytes(const std::vector<unsigned char>& bytes, const std::vector<std::int32_t>& tolerances,
               std::vector<harvest::ScanResult>& results)
{
    results.resize(tolerances.size());
    // The lowest possible tolerance yields every run, empty ones included, so one walk serves all
    // the tolerances.
    for (const Run& run : DeliveredRuns(bytes, std::numeric_limits<std::int32_t>::min())) {
        const Filtered filtered = FilterRun(run.text);
        if (!filtered.line)
            continue;
        // An empty run stands at the byte that ended it; any other line at
        // its first character kept, or at its run's start when none is.
        const std::uint64_t offset = run.text.empty() ? run.end : run.start + filtered.leadingSpaces;
        for (std::size_t t = 0; t < tolerances.size(); ++t) {
            // Compared as signed numbers; against an unsigned size a negative tolerance would turn
            // huge and reject every run.
            if (static_cast<std::int64_t>(run.text.size()) < tolerances[t])
                continue;
            harvest::ScanResult& result = results[t];
            result.AllStrings.push_back(*filtered.line, offset);
            if (filtered.credit)
                result.CreditLines.push_back(*filtered.credit, result.AllStrings.size() - 1);
        }
    }
}

std::vector<Run> DeliveredWideRuns(const std::vector<unsigned char>& bytes, std::int32_t tolerance, bool bigEndian)
{
    std::vector<Run> runs;
    for (std::uint64_t phase = 0; phase < 2; ++phase) {
        std::string currentRun;
        std::uint64_t runStart = 0;
        // Written as at + 1 because size() - 1 would wrap round on empty input. An odd byte left
        // at the end is ignored.
        for (std::uint64_t at = phase; at + 1 < bytes.size(); at += 2) {
            const unsigned low = bigEndian ? bytes[at + 1] : bytes[at];
            const unsigned high = bigEndian ? bytes[at] : bytes[at + 1];
            const unsigned code = high * 256 + low;
            if (code >= 32 && code <= 126) {
                if (currentRun.empty())
                    runStart = at;
                currentRun.push_back(static_cast<char>(code));
                continue;
            }
            if (!currentRun.empty() && static_cast<std::int64_t>(currentRun.size()) >= tolerance)
                runs.push_back({currentRun, runStart, at});
            currentRun.clear();
        }
        // A run still open at the end is dropped.
    }
    // Starts are even in one phase and odd in the other, and rise within each, so no two are equal
    // and an unstable sort gives one fixed order.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    return runs;
}

void ScanWideBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, bool bigEndian,
                   harvest::ScanResult& result)
{
    for (const Run& run : DeliveredWideRuns(bytes, tolerance, bigEndian)) {
        const Filtered filtered = FilterRun(run.text);
        if (!filtered.line)
            continue;
        result.AllStrings.push_back(*filtered.line, run.start + 2 * filtered.leadingSpaces);
        // Encodings runs parallel to AllStrings. Earlier lines that carry no mark are filled in as
        // 7-bit first, so the new mark lands at its own line's index.
        result.Encodings.resize(result.AllStrings.size() - 1, harvest::Encoding::SevenBit);
        result.Encodings.push_back(bigEndian ? harvest::Encoding::Utf16Be : harvest::Encoding::Utf16Le);
        if (filtered.credit)
            result.CreditLines.push_back(*filtered.credit, result.AllStrings.size() - 1);
    }
}

void ScanMixedBytes(const std::vector<unsigned char>& bytes, std::int32_t tolerance, harvest::ScanResult& result)
{
    harvest::ScanResult lists[3];
    ScanBytes(bytes, tolerance, lists[0]);
    ScanWideBytes(bytes, tolerance, false, lists[1]);
    ScanWideBytes(bytes, tolerance, true, lists[2]);
    const harvest::Encoding encodings[3] = {harvest::Encoding::SevenBit, harvest::Encoding::Utf16Le,
                                            harvest::Encoding::Utf16Be};
    // Every line with its list, sorted by offset, then by list.
    struct Entry {
        std::uint64_t offset;
        int list;
        std::size_t line;
    };
    std::vector<Entry> entries;
    for (int l = 0; l < 3; ++l)
        for (std::size_t i = 0; i < lists[l].AllStrings.size(); ++i)
            entries.push_back({lists[l].Offset(i), l, i});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.list < b.list;
    });
    // A 16-bit line and the next line of the other byte order starting
    // inside its bytes: the shorter is left out, at equal length the one at
    // an odd offset; then a line starting inside the last line kept of the
    // other order.
    const auto size = [&](const Entry& e) { return lists[e.list].AllStrings[e.line].size(); };
    // Both byte orders can read the same text. The bytes 41 00 42 00 00 00 at tolerance 1 give
    // little-endian "AB" at 0 and big-endian "B" at 1; "AB" ends at 4 and is longer, so "B" is
    // left out.
    std::vector<bool> left(entries.size(), false);
    std::uint64_t ends[3] = {0, 0, 0};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& entry = entries[k];
        if (entry.list == 0 || left[k])
            continue;
        // 3 - list swaps 1 and 2, the two 16-bit lists. Each slot of ends holds where the last
        // kept line of that order stops.
        if (entry.offset < ends[3 - entry.list]) {
            left[k] = true;
            continue;
        }
        const std::uint64_t end = entry.offset + 2 * size(entry);
        std::size_t other = k + 1;
        while (other < entries.size() && (entries[other].list != 3 - entry.list || left[other]))
            ++other;
        if (other < entries.size() && entries[other].offset < end) {
            const Entry& rival = entries[other];
            // One pair of bytes cannot be a character in both orders, so overlapping lines stand
            // at offsets of different parity and the tie always has one winner.
            const bool rivalKept = size(rival) > size(entry) || (size(rival) == size(entry) && rival.offset % 2 == 0);
            left[rivalKept ? k : other] = true;
            // The entry's end is not recorded, since a dropped line must not push out later ones.
            // The rival is judged in its own turn.
            if (rivalKept)
                continue;
        }
        ends[entry.list] = end;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (left[k])
            continue;
        const Entry& entry = entries[k];
        const harvest::ScanResult& from = lists[entry.list];
        result.AllStrings.push_back(from.AllStrings[entry.line], entry.offset);
        const std::size_t at = result.AllStrings.size() - 1;
        // Once any line is marked, 7-bit lines need marks as well, or the indexes would drift
        // apart.
        if (entry.list != 0 || !result.Encodings.empty()) {
            result.Encodings.resize(at, harvest::Encoding::SevenBit);
            result.Encodings.push_back(encodings[entry.list]);
        }
        // Credit indexes refer to the separate list, so each is rewritten to the line's place in
        // the merged result.
        for (std::size_t j = 0; j < from.CreditLines.size(); ++j)
            if (from.AllStringsLine(j) == entry.line)
                result.CreditLines.push_back(from.CreditLines[j], at);
    }
}

bool IsCreditLine(std::string_view line)
{
    std::string lower(line);
    // Only A to Z are folded, whatever the locale.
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
    // Each space is checked against the last character kept, not the last one read, so "a   b"
    // shrinks to "a b" in one pass.
    for (char c : line)
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out.push_back(c);
    return out;
}

} // namespace reference
