/*
 * Prepares input files in a temporary folder, scans them and compares the results line by line.
 * Bytes from MixedBytes or MakeZip, or files made by a shell command, reach the disk through
 * Folder; Scan then takes a path through sources::ScanPath, while Alone hands one file directly to
 * harvest::ExtractRuns as the reference. SourceEquals and SameResult both rest on sameRange, which
 * checks text and tags together. Failed preparation throws, whereas a failed comparison returns an
 * assertion result that describes the first difference.
 */
#include "support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

namespace archivetest {

namespace fs = std::filesystem;

Folder::Folder()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "archives-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

Folder::~Folder()
{
    // The error_code overload keeps remove_all from throwing on a file system error, which would
    // end the program from inside a destructor. A folder that cannot be removed is left behind
    // silently.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Replaces a file that already exists. The name must be relative, since joining an absolute one
// would discard path_; missing folders in a name such as a/b.txt are created.
void Folder::write(std::string_view name, std::string_view bytes) const
{
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when they are flushed. The check also catches a failed open,
    // because the stream stays in its failed state.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string Folder::read(std::string_view name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + (path_ / name).string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Folder::run(const std::string& command) const
{
    // The parentheses make the redirection cover every part of a compound command, and && keeps it
    // from running in the wrong folder if cd fails. Error output still shows.
    const std::string line = "cd '" + path_.string() + "' && (" + command + ") > /dev/null";
    const int status = std::system(line.c_str());
    // The status is a wait status and not an exit code, so it is unpacked first. A shell that
    // could not be started, an end by signal and a nonzero exit all throw.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::vector<std::string> Folder::listing() const
{
    std::vector<std::string> names;
    // Folders are listed as well as files.
    for (const auto& entry : fs::recursive_directory_iterator(path_))
        names.push_back(fs::relative(entry.path(), path_).string());
    // Directory iteration has no defined order, so tests could not compare the list unsorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::string MixedBytes(std::size_t size, unsigned seed)
{
    static constexpr std::string_view phrases[] = {
        "Written by Jane Doe in 1986",
        "(c) 1987 Ocean Software Ltd",
        "PRESS ANY KEY TO START",
        "Cracked by The Hacker Group",
        "Version 1.2 for the 48K Spectrum",
        "Tel: 0161 832 6633",
        "!!!---???",
        "    padded    with    spaces    ",
        "LOAD \"\" CODE",
        "ABCD",
    };
    // The generator relies on 32-bit wraparound, so a seed gives the same bytes on every run.
    // Adding, removing or reordering calls of next changes the data for every seed.
    std::uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    std::string bytes;
    bytes.reserve(size + 64);
    while (bytes.size() < size) {
        // Picks 0 to 3 add a phrase, 4 and 5 a run of 100 to 3099 letters, and 6 to 9 between 1
        // and 400 bytes of noise.
        const unsigned pick = next() % 10;
        if (pick < 4) {
            std::string_view phrase = phrases[next() % std::size(phrases)];
            bytes.append(phrase);
            // A final 6, for example, turns from 0x36 into 0xB6.
            if (next() % 3 == 0) // a high byte whose low bits add a character
                bytes.back() = static_cast<char>(bytes.back() | 0x80);
            if (next() % 5 == 0)
                bytes += '\x7F';
        } else if (pick < 6) {
            // A long run, often across a 64 KiB boundary.
            const std::size_t length = 100 + next() % 3000;
            for (std::size_t i = 0; i < length; ++i)
                bytes += static_cast<char>('a' + next() % 26);
        } else {
            const std::size_t length = 1 + next() % 400;
            for (std::size_t i = 0; i < length; ++i)
                bytes += static_cast<char>(next() & 0xFF);
        }
    }
    // The last piece usually overshoots, so it is cut, perhaps in mid-phrase, to give exactly the
    // size asked for.
    bytes.resize(size);
    return bytes;
}

namespace {

std::uint32_t crc32(std::string_view data)
{
    // The table is built once, on the first call. Each entry is the effect of shifting one byte
    // value through eight steps of the reflected CRC-32 polynomial, the checksum zip files use.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    // Inverting at both the start and the end gives an empty member the checksum 0.
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low byte first, as zip requires, and drops anything above 16 bits.
void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, the letters PK and two bytes.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

std::string MakeZip(const std::vector<ZipMember>& members)
{
    std::string zip;
    std::string directory;
    for (const ZipMember& m : members) {
        // Taken before the local header is written, because the directory must point at that
        // header. If the first member has a 6-byte name and 17 bytes of data, the second starts at
        // 30 + 6 + 17 = 53.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = crc32(m.data);
        const auto size = static_cast<std::uint32_t>(m.data.size());
        // Local header: version 2.0, 1980-01-01.
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, m.flags);
        put16(zip, m.method);
        put16(zip, 0);
        // The date packs the month above five bits of day, so 1 January is 1 * 32 + 1 = 0x21, with
        // the year counted from 1980.
        put16(zip, 0x21);
        put32(zip, crc);
        // The compressed and uncompressed sizes are the same because the data goes in as given.
        put32(zip, size);
        put32(zip, size);
        put16(zip, static_cast<std::uint32_t>(m.name.size()));
        put16(zip, 0);
        zip += m.name;
        zip += m.data;
        // The directory entry must repeat the flags, method, checksum, sizes and name of the local
        // header. It is collected separately because the directory follows all the members.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, m.flags);
        put16(directory, m.method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(m.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += m.name;
    }
    // Must be read before the directory is appended, since the end record states where it starts.
    // With no members this is 0 and the file is just the 22-byte end record.
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(members.size()));
    put16(zip, static_cast<std::uint32_t>(members.size()));
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, directoryOffset);
    put16(zip, 0);
    return zip;
}

// Sets only the tolerance, leaving the other settings at their defaults.
Scanned Scan(const fs::path& path, std::int32_t tolerance, const sources::Options& options)
{
    sources::ScanSettings settings;
    settings.Tolerance = tolerance;
    return Scan(path, settings, options);
}

Scanned Scan(const fs::path& path, const sources::ScanSettings& settings, const sources::Options& options)
{
    Scanned scanned;
    harvest::ScanControl control;
    scanned.outcome = sources::ScanPath(path, settings, scanned.result, control, options);
    for (const sources::Problem& problem : scanned.outcome.Problems)
        scanned.problems.push_back(sources::Text(problem));
    return scanned;
}

// For SourceEquals to hold, the tolerance must match the one given to Scan; both default to 5.
result::ScanResult Alone(const fs::path& path, std::int32_t tolerance)
{
    result::ScanResult result;
    harvest::ExtractRuns(path, tolerance, result);
    return result;
}

std::vector<std::string> SourceNames(const result::ScanResult& result)
{
    std::vector<std::string> names;
    for (const result::SourceStart& source : result.Sources)
        names.push_back(source.Name);
    return names;
}

namespace {

std::string show(std::string_view text)
{
    std::ostringstream out;
    out << '\'';
    for (std::size_t i = 0; i < text.size() && i < 100; ++i) {
        // Unsigned, so that a byte such as 0xC2 prints as \xc2 and not as a sign-extended negative
        // number.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F)
            out << c;
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    return out.str() + (text.size() > 100 ? "...'" : "'");
}

// Lines [first, first + count) of `actual` against all of `expected`, whose
// credit tags are shifted by `lineShift`.
::testing::AssertionResult sameRange(const harvest::LineList& actual, std::size_t first, std::size_t count,
                                     const harvest::LineList& expected, std::uint64_t tagShift, const char* what)
{
    // Checked first, so the loop never reads past the end of expected.
    if (count != expected.size())
        return ::testing::AssertionFailure() << what << ": " << count << " lines, expected " << expected.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (actual[first + i] != expected[i])
            return ::testing::AssertionFailure() << what << " line " << i << " is " << show(actual[first + i])
                                                 << ", expected " << show(expected[i]);
        if (actual.tag(first + i) != expected.tag(i) + tagShift)
            return ::testing::AssertionFailure() << what << " line " << i << " " << show(expected[i]) << " has tag "
                                                 << actual.tag(first + i) << ", expected "
                                                 << expected.tag(i) + tagShift;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult SourceEquals(const result::ScanResult& scanned, std::size_t index,
                                        const result::ScanResult& alone)
{
    if (index >= scanned.Sources.size())
        return ::testing::AssertionFailure() << "no source " << index;
    const result::SourceStart& source = scanned.Sources[index];
    // A source ends where the next one begins; the last has no successor and runs to the end of
    // each list.
    const bool last = index + 1 == scanned.Sources.size();
    const std::size_t lineEnd = last ? scanned.AllStrings.size() : scanned.Sources[index + 1].FirstLine;
    const std::size_t creditEnd = last ? scanned.CreditLines.size() : scanned.Sources[index + 1].FirstCredit;
    auto lines = sameRange(scanned.AllStrings, source.FirstLine, lineEnd - source.FirstLine, alone.AllStrings, 0,
                           source.Name.c_str());
    if (!lines)
        return lines;
    // A credit's tag is the index of its line in AllStrings. Tag 2 in the file scanned alone
    // becomes 12 when the source's lines start at 10, hence the shift by FirstLine.
    return sameRange(scanned.CreditLines, source.FirstCredit, creditEnd - source.FirstCredit, alone.CreditLines,
                     source.FirstLine, (source.Name + " credits").c_str());
}

::testing::AssertionResult SameResult(const result::ScanResult& actual, const result::ScanResult& expected)
{
    // Only source names, AllStrings and CreditLines are compared, so results that differ in
    // Structure still count as the same.
    if (SourceNames(actual) != SourceNames(expected))
        return ::testing::AssertionFailure() << "different sources";
    auto lines = sameRange(actual.AllStrings, 0, actual.AllStrings.size(), expected.AllStrings, 0, "AllStrings");
    if (!lines)
        return lines;
    return sameRange(actual.CreditLines, 0, actual.CreditLines.size(), expected.CreditLines, 0, "CreditLines");
}

} // namespace archivetest
