// The printable-run scanner: its rules on small files, and the engine held
// against the byte-at-a-time reference on many generated files.
#include "harvest/harvest.h"
#include "harvest/pieces.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Lines;
using testsupport::SameResult;
using testsupport::TempDir;
using testsupport::ToBytes;
using testsupport::WriteFile;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct ScanCase {
    const char* what;
    std::string bytes;
    std::int32_t tolerance;
    std::vector<std::string> allStrings;
    std::vector<std::string> creditLines = {};
};

using namespace std::string_literals;

TEST(ExtractRuns, FollowsTheRunRules)
{
    const std::vector<ScanCase> cases = {
        {"empty file", "", 5, {}},
        {"run of Tolerance", "HELLO\0"s, 5, {"HELLO"}},
        {"run one short", "HELL\0"s, 5, {}},
        {"open at the end", "HELLO", 5, {}},
        {"open at the end, Tolerance 0", "\0HELLO"s, 0, {""}},
        {"bit-7 last char delivers at once", "HELL\xCFXYZAB\0"s, 5, {"HELLO", "XYZAB"}},
        {"bit-7 char counts toward Tolerance", "ABC\xC4\0"s, 5, {}},
        {"high byte never starts a run", "\xC8""ELLO\0"s, 5, {}},
        {"0xFF adds a space", "ABCD\xFF\0"s, 5, {"ABCD"}},
        {"0xA0 adds a space", "ABCD\xA0X\0"s, 5, {"ABCD"}},
        {"high byte over a control code adds nothing", "ABCD\x8A\0"s, 5, {}},
        {"0x80 ends a run without a char", "ABCDE\x80\0"s, 5, {"ABCDE"}},
        {"0x7F reads as a space", "AB\x7F""CDE\0"s, 5, {"AB CDE"}},
        {"0x7F counts as a char", "\x7F""ABCD\0"s, 5, {"ABCD"}},
        {"0x7F alone", "\x7F\x7F\x7F\x7F\x7F\0"s, 5, {""}},
        {"ten spaces", "          \0"s, 5, {""}},
        {"0x1F ends, 0x20 does not", "AB CD\x1F""EFGHI\x01"s, 5, {"AB CD", "EFGHI"}},
        {"Tolerance 4 with a bit-7 char", "ABC\xC4""EFGH\0"s, 4, {"ABCD", "EFGH"}},
        {"Tolerance 0 delivers empty runs", "\0\0AB\0"s, 0, {"", "", "AB"}},
        {"Tolerance 0 after a bit-7 end", "ABCD\xC5\xC6\0"s, 0, {"ABCDE", "", ""}},
        {"Tolerance 0, high byte over control", "AB\x8D""CD\0"s, 0, {"AB", "CD"}},
        {"Tolerance 1", "\0A\0\0BC\xC4\0"s, 1, {"A", "BCD"}},
        {"lowest Tolerance", "\xC8\0A"s, kMin, {"", ""}},
        {"negative Tolerance", "A\x80\x80"s, -1, {"A", ""}},
        {"highest Tolerance", "HELLO WORLD\0"s, kMax, {}},
        {"too much punctuation", "a.b.c\0ab.cd\0"s, 5, {"ab.cd"}},
        {"credit line", "\0  Cracked  by Bill \xA0\0"s, 5, {"Cracked  by Bill"}, {"Cracked by Bill"}},
        {"credit with a bit-7 end", "\x01(C) 1982 ACME Lt\xE4Start\0"s, 5, {"(C) 1982 ACME Ltd", "Start"},
         {"(C) 1982 ACME Ltd"}},
    };
    TempDir dir;
    const auto file = dir / "case.bin";
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", Tolerance " + std::to_string(c.tolerance));
        WriteFile(file, ToBytes(c.bytes));
        harvest::ScanResult result;
        harvest::ExtractRuns(file, c.tolerance, result);
        EXPECT_EQ(Lines(result.AllStrings), c.allStrings);
        EXPECT_EQ(Lines(result.CreditLines), c.creditLines);
    }
}

TEST(ExtractRuns, ClearsEarlierResultsFirst)
{
    TempDir dir;
    harvest::ScanResult result;
    result.AllStrings.push_back("old line");
    result.CreditLines.push_back("old credit by me");

    WriteFile(dir / "empty.bin", {});
    harvest::ExtractRuns(dir / "empty.bin", 5, result);
    EXPECT_TRUE(result.AllStrings.empty());
    EXPECT_TRUE(result.CreditLines.empty());

    WriteFile(dir / "one.bin", ToBytes("\0written by me\0"s));
    harvest::ExtractRuns(dir / "one.bin", 5, result);
    harvest::ExtractRuns(dir / "one.bin", 5, result);
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"written by me"});
    EXPECT_EQ(Lines(result.CreditLines), std::vector<std::string>{"written by me"});
}

// ---------------------------------------------------------------------------
// Differential tests: generated files, every Tolerance below, engine and
// reference must give identical lists.

const std::vector<std::int32_t> kTolerances = {kMin, -1, 0, 1, 2, 3, 4, 5, 8, 63, 64, 65, 66, 100, 300000, kMax};

// The engine reads in blocks of this many bytes and looks at 64 at a time.
constexpr std::size_t kBlock = 256 * 1024;

using Rng = std::mt19937_64;

std::size_t below(Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// One text character: letters mostly, some spaces, digits, punctuation,
// the odd 0x7F.
unsigned char textChar(Rng& rng, unsigned punctuationPercent)
{
    static const std::string punctuation = "!\"#$%^&'()+,-./:;<=>?@[\\]_~`{}|*";
    const std::size_t roll = below(rng, 100);
    if (roll < punctuationPercent)
        return static_cast<unsigned char>(punctuation[below(rng, punctuation.size())]);
    if (roll < punctuationPercent + 12)
        return ' ';
    if (roll < punctuationPercent + 14)
        return 0x7F;
    if (roll < punctuationPercent + 20)
        return static_cast<unsigned char>('0' + below(rng, 10));
    return static_cast<unsigned char>((below(rng, 2) ? 'a' : 'A') + below(rng, 26));
}

// A byte that ends a run: controls, high bytes over printable, control and
// 0x7F low bits.
unsigned char terminator(Rng& rng)
{
    static const unsigned char fixed[] = {0x00, 0x0D, 0x1F, 0x80, 0x8A, 0x9F, 0xA0, 0xC5, 0xE4, 0xFE, 0xFF};
    if (below(rng, 3) == 0)
        return static_cast<unsigned char>(0x80 + below(rng, 128));
    return fixed[below(rng, sizeof fixed)];
}

void appendText(Rng& rng, Bytes& out, std::size_t length, unsigned punctuationPercent)
{
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(textChar(rng, punctuationPercent));
}

// Runs of geometric-ish lengths around `meanRun`, each ended by a terminator.
void appendRuns(Rng& rng, Bytes& out, std::size_t size, std::size_t meanRun, unsigned punctuationPercent)
{
    while (out.size() < size) {
        appendText(rng, out, below(rng, 2 * meanRun + 1), punctuationPercent);
        out.push_back(terminator(rng));
        if (below(rng, 4) == 0) // runs of terminators too
            out.push_back(terminator(rng));
    }
    out.resize(size);
}

std::vector<Bytes> randomBytes(Rng& rng)
{
    Bytes bytes(1 << 20);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return {bytes};
}

std::vector<Bytes> sparseText(Rng& rng)
{
    Bytes bytes;
    appendRuns(rng, bytes, 3 * kBlock + 1000 + below(rng, 64), 40, 4);
    Bytes shorter;
    appendRuns(rng, shorter, 2 * kBlock + 7, 8, 4);
    return {bytes, shorter};
}

std::vector<Bytes> punctuationHeavy(Rng& rng)
{
    Bytes bytes;
    appendRuns(rng, bytes, kBlock + 4321, 10, 33);
    return {bytes};
}

// Runs longer than a block, and than the largest finite Tolerance here.
std::vector<Bytes> longRuns(Rng& rng)
{
    Bytes bytes;
    for (std::size_t length : {700000u, 300000u, 299999u, 262144u, 262143u, 90000u, 300001u}) {
        appendText(rng, bytes, length, 1);
        bytes.push_back(terminator(rng));
    }
    appendText(rng, bytes, 400000, 1); // open at the end
    Bytes allText;
    appendText(rng, allText, 2 * kBlock + 5, 0);
    Bytes allTextEnded = allText;
    allTextEnded.push_back(0xC1);
    return {bytes, allText, allTextEnded};
}

// Each block edge of these files is straddled by a run: a chosen length,
// starting a chosen distance before the edge, ended by a chosen byte, with
// short runs around it. Between edges lies one long run of spaces (an
// empty line once trimmed), so the files stay quick to check at every
// Tolerance.
std::vector<Bytes> blockEdges(Rng& rng)
{
    static const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 8, 9, 63, 64, 65, 66, 67, 100, 101, 200};
    static const unsigned char ends[] = {0x00, 0xC5, 0xFF, 0x8A, 0x80, 0xA0, 0x7F};
    constexpr std::size_t kEdgesPerFile = 8;
    std::vector<Bytes> files;
    std::size_t combination = 0;
    for (int f = 0; f < 14; ++f) {
        Bytes bytes;
        for (std::size_t edge = 1; edge <= kEdgesPerFile; ++edge, ++combination) {
            const std::size_t length = lengths[combination % std::size(lengths)];
            // From right at the edge to a whole run before it, so the run
            // may also end exactly at the edge or just after it.
            const std::size_t choices[] = {0, 1, 2, length / 2, length - 1, length, length + 1};
            const std::size_t before = choices[(combination / std::size(lengths)) % std::size(choices)];
            const std::size_t start = edge * kBlock - before;
            bytes.resize(start - 300, ' ');
            bytes.push_back(0x00);
            appendRuns(rng, bytes, start - 1, 6, 3);
            bytes.push_back(0x00);
            appendText(rng, bytes, length, 2);
            // 0x7F is no terminator: the run goes on into the short runs.
            bytes.push_back(ends[combination % std::size(ends)]);
            appendRuns(rng, bytes, bytes.size() + 300, 6, 3);
            bytes.push_back(0x00);
        }
        appendRuns(rng, bytes, bytes.size() + below(rng, 200), 6, 3);
        files.push_back(std::move(bytes));
    }
    return files;
}

// Runs of Tolerance-2 .. Tolerance+1 characters for many Tolerances, each
// starting at every offset within a 64-byte word, ended by a control byte or
// a high byte that does or does not add a character.
std::vector<Bytes> alignedLengths(Rng& rng)
{
    static const unsigned char ends[] = {0x00, 0xD8, 0xFF, 0x8D};
    Bytes bytes;
    for (std::size_t tolerance : {1, 2, 3, 4, 5, 6, 8, 63, 64, 65, 66, 100}) {
        for (std::size_t length = tolerance > 2 ? tolerance - 2 : 1; length <= tolerance + 1; ++length) {
            for (unsigned char end : ends) {
                for (std::size_t offset = 0; offset < 64; ++offset) {
                    while (bytes.size() % 64 != offset)
                        bytes.push_back(below(rng, 2) ? 0x00 : 0x95);
                    appendText(rng, bytes, length, 2);
                    bytes.push_back(end);
                }
            }
        }
    }
    bytes.push_back(0x00);
    return {bytes};
}

// Every length from 0 to 130 bytes text-like, and some random.
std::vector<Bytes> tinyFiles(Rng& rng)
{
    std::vector<Bytes> files;
    for (std::size_t size = 0; size <= 130; ++size) {
        Bytes text;
        appendRuns(rng, text, size, 6, 5);
        files.push_back(text);
        if (size % 4 != 1)
            continue;
        Bytes noise(size);
        for (auto& b : noise)
            b = static_cast<unsigned char>(rng());
        files.push_back(noise);
    }
    return files;
}

struct Generator {
    const char* name;
    std::vector<Bytes> (*make)(Rng&);
};

const Generator kGenerators[] = {
    {"RandomBytes", randomBytes},   {"SparseText", sparseText},         {"PunctuationHeavy", punctuationHeavy},
    {"LongRuns", longRuns},         {"BlockEdges", blockEdges},         {"AlignedLengths", alignedLengths},
    {"TinyFiles", tinyFiles},
};

// Test names show the generator, not the bytes of the struct.
void PrintTo(const Generator& generator, std::ostream* out)
{
    *out << generator.name;
}

std::vector<Bytes> generate(const Generator& generator)
{
    Rng rng(0x5eed0000u + std::hash<std::string>{}(generator.name) % 1000);
    return generator.make(rng);
}

std::string describe(std::size_t f, const Bytes& bytes, std::int32_t tolerance)
{
    return "file " + std::to_string(f) + " of " + std::to_string(bytes.size()) + " bytes, Tolerance " +
           std::to_string(tolerance);
}

class Differential : public ::testing::TestWithParam<Generator> {};

TEST_P(Differential, EngineMatchesByteAtATimeReference)
{
    const std::vector<Bytes> files = generate(GetParam());
    TempDir dir;
    const auto path = dir / "input.bin";
    for (std::size_t f = 0; f < files.size(); ++f) {
        const Bytes& bytes = files[f];
        WriteFile(path, bytes);
        std::vector<harvest::ScanResult> expected;
        reference::ScanBytes(bytes, kTolerances, expected);
        for (std::size_t t = 0; t < kTolerances.size(); ++t) {
            SCOPED_TRACE(describe(f, bytes, kTolerances[t]));
            harvest::ScanResult actual;
            harvest::ExtractRuns(path, kTolerances[t], actual);
            ASSERT_TRUE(SameResult(actual, expected[t]));
        }
    }
}

// Feeds `bytes` in blocks of random sizes: mostly tiny or around the
// engine's own block size, sometimes several MB at once.
void feedInRandomBlocks(Rng& rng, harvest::StreamScanner& scanner, const Bytes& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t most = 0;
        switch (below(rng, 4)) {
        case 0: most = 16; break;
        case 1: most = 300; break;
        case 2: most = 2 * kBlock; break;
        default: most = 5 << 20; break;
        }
        const std::size_t size = std::min(bytes.size() - at, 1 + below(rng, most));
        ASSERT_EQ(scanner.position(), at);
        scanner.feed(bytes.data() + at, size);
        at += size;
    }
    ASSERT_EQ(scanner.position(), bytes.size());
}

// Every file of a generator fed to one scanner as sources in a row: the
// lines are those of each file in turn, offsets counted from each file's
// start, credit links into the one AllStrings list.
TEST_P(Differential, StreamScannerMatchesReferenceInAnyBlocks)
{
    const std::vector<Bytes> files = generate(GetParam());
    Rng rng(7);
    std::vector<harvest::ScanResult> expected(kTolerances.size());
    std::vector<harvest::ScanResult> actual(kTolerances.size());
    std::vector<std::unique_ptr<harvest::StreamScanner>> scanners;
    for (std::size_t t = 0; t < kTolerances.size(); ++t) {
        // Appended to, never cleared.
        actual[t].AllStrings.push_back("kept", 99);
        expected[t].AllStrings.push_back("kept", 99);
        scanners.push_back(std::make_unique<harvest::StreamScanner>(kTolerances[t], actual[t]));
    }
    for (const Bytes& bytes : files) {
        reference::ScanBytes(bytes, kTolerances, expected);
        for (auto& scanner : scanners) {
            feedInRandomBlocks(rng, *scanner, bytes);
            scanner->finish();
            ASSERT_EQ(scanner->position(), 0u);
        }
    }
    for (std::size_t t = 0; t < kTolerances.size(); ++t)
        EXPECT_TRUE(SameResult(actual[t], expected[t])) << "Tolerance " << kTolerances[t];
}

// Piece sizes that put boundaries at many places: every offset around the
// engine's block size, inside long runs and inside runs a high byte ends,
// and for small files at almost every byte.
std::vector<std::uint64_t> pieceSizes(Rng& rng, std::size_t fileSize)
{
    std::vector<std::uint64_t> sizes;
    if (fileSize < 4096) {
        for (std::uint64_t p : {1, 2, 3, 5, 7, 16, 63, 64, 65})
            sizes.push_back(p);
    } else {
        for (std::int64_t d : {-64, -1, 0, 1, 64})
            sizes.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(kBlock) + d));
        sizes.push_back(kBlock - 64 + below(rng, 128));
        sizes.push_back(fileSize / 50 + below(rng, 1000));
    }
    sizes.push_back(fileSize / 2 + 1);
    return sizes;
}

// Each file of `generator` written to disk and cut into pieces of several
// sizes (chosen with `seed`): `check(path, tolerance, control, pieceSize,
// expected)` runs for every size and tolerance, on one thread and on two,
// with the lists one scan of those bytes gives.
template <typename Check>
void ForEachCutIntoPieces(const Generator& generator, std::uint64_t seed, Check check)
{
    const std::vector<std::int32_t> tolerances = {0, 5, 300000};
    const std::vector<Bytes> files = generate(generator);
    TempDir dir;
    const auto path = dir / "input.bin";
    Rng rng(seed);
    for (std::size_t f = 0; f < files.size(); ++f) {
        const Bytes& bytes = files[f];
        WriteFile(path, bytes);
        std::vector<harvest::ScanResult> expected;
        reference::ScanBytes(bytes, tolerances, expected);
        const std::vector<std::uint64_t> sizes = pieceSizes(rng, bytes.size());
        for (std::size_t p = 0; p < sizes.size(); ++p) {
            for (std::size_t t = 0; t < tolerances.size(); ++t) {
                harvest::ScanControl control;
                control.Threads = 1 + (p + t) % 2;
                SCOPED_TRACE(describe(f, bytes, tolerances[t]) + ", pieces of " + std::to_string(sizes[p]) + " on " +
                             std::to_string(control.Threads) + " threads");
                check(path, tolerances[t], control, sizes[p], expected[t]);
                if (::testing::Test::HasFatalFailure())
                    return;
                ASSERT_EQ(control.BytesDone.load(), bytes.size());
            }
        }
    }
}

// The file cut into pieces, scanned on one thread and on two: the joined
// lists are those of one scan from the first byte to the last.
TEST_P(Differential, PiecesJoinedMatchReference)
{
    ForEachCutIntoPieces(GetParam(), 11,
                         [](const std::filesystem::path& path, std::int32_t tolerance, harvest::ScanControl& control,
                            std::uint64_t pieceSize, const harvest::ScanResult& expected) {
                             harvest::ScanResult actual;
                             ASSERT_EQ(harvest::detail::ExtractRunsInPieces(path, tolerance, actual, control, pieceSize),
                                       harvest::ScanEnd::Finished);
                             ASSERT_TRUE(SameResult(actual, expected));
                         });
}

// The pieces joined as a receiver would, checking on the way that each
// piece says where its lines go.
struct Joiner {
    harvest::ScanResult joined;
    std::size_t pieces = 0;
    ::testing::AssertionResult placed = ::testing::AssertionSuccess();

    harvest::PieceReceiver receiver()
    {
        return [this](harvest::ScanPiece& piece) {
            if (piece.FirstLine != joined.AllStrings.size() || piece.FirstCredit != joined.CreditLines.size())
                placed = ::testing::AssertionFailure() << "piece " << pieces << " placed at line " << piece.FirstLine
                                                       << ", credit " << piece.FirstCredit << " after "
                                                       << joined.AllStrings.size() << ", "
                                                       << joined.CreditLines.size();
            joined.AllStrings.splice(std::move(piece.Lines.AllStrings));
            joined.CreditLines.splice(std::move(piece.Lines.CreditLines), piece.FirstLine);
            ++pieces;
        };
    }
};

// Handed over piece by piece, on one thread and on two, the pieces joined
// in order are the lists of one scan from the first byte to the last.
TEST_P(Differential, PiecesHandedOverInOrderMatchReference)
{
    ForEachCutIntoPieces(GetParam(), 13,
                         [](const std::filesystem::path& path, std::int32_t tolerance, harvest::ScanControl& control,
                            std::uint64_t pieceSize, const harvest::ScanResult& expected) {
                             Joiner joiner;
                             harvest::ScanResult unused;
                             const harvest::PieceReceiver receive = joiner.receiver();
                             ASSERT_EQ(harvest::detail::ExtractRunsInPieces(path, tolerance, unused, control, pieceSize,
                                                                            &receive),
                                       harvest::ScanEnd::Finished);
                             ASSERT_TRUE(joiner.placed);
                             ASSERT_TRUE(SameResult(joiner.joined, expected));
                         });
}

INSTANTIATE_TEST_SUITE_P(Inputs, Differential, ::testing::ValuesIn(kGenerators),
                         [](const auto& info) { return std::string(info.param.name); });

// A text-dense file of 4 MiB, in pieces of 64 KiB.
class PieceByPiece : public ::testing::Test {
protected:
    static constexpr std::uint64_t kPiece = 64 * 1024;

    void SetUp() override
    {
        std::string text;
        for (int i = 0; text.size() < (std::size_t{4} << 20); ++i)
            text += "Line " + std::to_string(i) + (i % 7 == 0 ? " written by someone\n" : " of the file\0"s);
        bytes = ToBytes(text);
        WriteFile(path, bytes);
        reference::ScanBytes(bytes, {5}, expected);
    }

    harvest::ScanEnd scan(harvest::ScanControl& control, const harvest::PieceReceiver& receive)
    {
        harvest::ScanResult unused;
        return harvest::detail::ExtractRunsInPieces(path, 5, unused, control, kPiece, &receive);
    }

    TempDir dir;
    std::filesystem::path path = dir / "dense.bin";
    Bytes bytes;
    std::vector<harvest::ScanResult> expected;
};

TEST_F(PieceByPiece, FirstPieceComesBeforeMostOfTheFileIsScanned)
{
    for (unsigned threads : {1u, 2u}) {
        harvest::ScanControl control;
        control.Threads = threads;
        Joiner joiner;
        const harvest::PieceReceiver join = joiner.receiver();
        std::uint64_t doneAtFirst = 0;
        ASSERT_EQ(scan(control,
                       [&](harvest::ScanPiece& piece) {
                           if (joiner.pieces == 0)
                               doneAtFirst = control.BytesDone.load();
                           join(piece);
                       }),
                  harvest::ScanEnd::Finished);
        EXPECT_TRUE(SameResult(joiner.joined, expected[0]));
        EXPECT_EQ(joiner.pieces, (bytes.size() + kPiece - 1) / kPiece);
        // Only a few pieces are scanned ahead of the one handed over.
        EXPECT_LE(doneAtFirst, 8 * kPiece) << threads << " threads";
    }
}

// Stopped from the receiver, the pieces handed over hold the lines of a
// leading part of the file; an exception it throws comes out of the scan.
TEST_F(PieceByPiece, ReceiverStopsTheScan)
{
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        harvest::ScanControl control;
        control.Threads = threads;
        Joiner joiner;
        const harvest::PieceReceiver join = joiner.receiver();
        ASSERT_EQ(scan(control,
                       [&](harvest::ScanPiece& piece) {
                           join(piece);
                           if (joiner.pieces == 3)
                               control.Cancel = true;
                       }),
                  harvest::ScanEnd::Cancelled);
        const std::size_t lines = joiner.joined.AllStrings.size();
        ASSERT_GT(lines, 0u);
        ASSERT_LT(lines, expected[0].AllStrings.size());
        for (std::size_t i = 0; i < lines; ++i)
            ASSERT_EQ(joiner.joined.AllStrings[i], expected[0].AllStrings[i]) << "line " << i;

        harvest::ScanControl again;
        again.Threads = threads;
        int received = 0;
        EXPECT_THROW(scan(again,
                          [&](harvest::ScanPiece&) {
                              if (++received == 2)
                                  throw std::runtime_error("receiver failed");
                          }),
                     std::runtime_error);
        EXPECT_EQ(received, 2);
    }
}

TEST(ExtractRunsPieceByPiece, SmallFileComesAsOnePiece)
{
    TempDir dir;
    const auto path = dir / "small.bin";
    WriteFile(path, ToBytes("Hello world\0(c) 1984 Someone\xFFshort\0"s));
    harvest::ScanControl control;
    Joiner joiner;
    ASSERT_EQ(harvest::ExtractRunsPieceByPiece(path, 5, control, joiner.receiver()), harvest::ScanEnd::Finished);
    EXPECT_EQ(joiner.pieces, 1u);
    EXPECT_EQ(Lines(joiner.joined.AllStrings), (std::vector<std::string>{"Hello world", "(c) 1984 Someone", "short"}));
    EXPECT_EQ(Lines(joiner.joined.CreditLines), (std::vector<std::string>{"(c) 1984 Someone"}));
    EXPECT_THROW(harvest::ExtractRunsPieceByPiece(dir / "missing", 5, control, joiner.receiver()), harvest::FileError);
}

// The reference itself must follow the rules, or agreeing with it proves
// nothing: a few of its delivered runs and offsets, checked by hand.
TEST(Reference, DeliversRunsUntrimmedWithTheirPlace)
{
    using Runs = std::vector<reference::Run>;
    EXPECT_EQ(reference::DeliveredRuns(ToBytes("ABCD\xFF"), 5), (Runs{{"ABCD ", 0, 4}}));
    EXPECT_EQ(reference::DeliveredRuns(ToBytes("\x7F""AB\x8D\xC1 xy\0"s), 0),
              (Runs{{" AB", 0, 3}, {"", 4, 4}, {" xy", 5, 8}}));
    EXPECT_EQ(reference::DeliveredRuns(ToBytes("ABC\xC4""EFGH\0IJK"s), 4), (Runs{{"ABCD", 0, 3}, {"EFGH", 4, 8}}));
    EXPECT_TRUE(reference::DeliveredRuns(ToBytes("HELLO"), kMin).empty());

    // Offsets: the first character kept; the run's start when trimming
    // leaves nothing; the ending byte for an empty run.
    harvest::ScanResult result;
    reference::ScanBytes(ToBytes("\0\0  by me \0     \0"s), 0, result);
    EXPECT_EQ(Lines(result.AllStrings), (std::vector<std::string>{"", "", "by me", ""}));
    EXPECT_EQ((std::vector<std::uint64_t>{result.AllStrings.tag(0), result.AllStrings.tag(1), result.AllStrings.tag(2),
                                          result.AllStrings.tag(3)}),
              (std::vector<std::uint64_t>{0, 1, 4, 11}));
    ASSERT_EQ(result.CreditLines.size(), 1u);
    EXPECT_EQ(result.CreditLines.tag(0), 2u);
}

} // namespace
