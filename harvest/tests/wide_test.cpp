// The 16-bit finder and the merge of all the text: their rules on small
// inputs, and both held against the byte-at-a-time reference on generated
// files, in both byte orders.
#include "harvest/wide.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using harvest::ByteOrder;
using testsupport::Bytes;
using testsupport::Lines;
using testsupport::SameResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// Builds byte strings, runs them through the scanners and compares the lines, start offsets,
// encodings and credit lines with hand-written tables or with the reference's lists. The small
// inputs are put together from encoded pieces and fed whole; the large ones come from seeded
// generators that the parameterised tests share, fed in random blocks or written to a file first.
// A scanner lists a run only when a pair that is no character ends it, and its finish drops what
// is still open and starts again at offset 0, so each input is fed to its end and then finished.
Bytes Le(std::string_view text)
{
    Bytes out;
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c));
        out.push_back(0);
    }
    return out;
}

// The zero comes first, so from one byte later the same text also reads as little-endian. The
// merge cases below rest on such readings a byte off.
Bytes Be(std::string_view text)
{
    Bytes out;
    for (char c : text) {
        out.push_back(0);
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// Nothing is put between the parts, so the offsets in the tables are sums of part sizes:
// Le("Hello") takes 10 bytes and a zero pair 2, which puts the next part at 12.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// lines and offsets run in parallel, one offset for each line; credits is a list of its own and
// usually shorter.
struct Found {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> offsets;
    std::vector<std::string> credits;
};

// Feeds everything in one call. The scanner takes 64-byte windows only when a block is longer than
// 64 bytes, and the inputs passed here are shorter, so these cases test the pair-by-pair path; the
// window path is left to the generated files.
Found Scan(const Bytes& bytes, ByteOrder order, std::int32_t tolerance = 5)
{
    harvest::ScanResult result;
    // The scanner writes into result through a reference, so result has to be declared first and
    // outlive it.
    harvest::WideScanner scanner(order, tolerance, result);
    scanner.feed(bytes.data(), bytes.size());
    scanner.finish();
    Found found{Lines(result.AllStrings), {}, Lines(result.CreditLines)};
    for (std::size_t i = 0; i < result.AllStrings.size(); ++i)
        found.offsets.push_back(result.Offset(i));
    return found;
}

// offsets are byte offsets of the first character listed, after leading spaces are trimmed, and
// need one entry for each of lines.
struct WideCase {
    const char* what;
    Bytes bytes;
    ByteOrder order;
    std::vector<std::string> lines;
    std::vector<std::uint64_t> offsets;
};

// A receiver that joins the pieces handed to it into `joined`, checking
// that each starts where the lines before it end, and counts them.
harvest::PieceReceiver JoinPieces(harvest::ScanResult& joined, std::size_t& pieces)
{
    // Both captures are references, so the list and the counter must outlive the receiver.
    return [&joined, &pieces](harvest::ScanPiece& piece) {
        EXPECT_EQ(piece.FirstLine, joined.AllStrings.size());
        EXPECT_EQ(piece.FirstCredit, joined.CreditLines.size());
        for (std::size_t i = 0; i < piece.Lines.AllStrings.size(); ++i) {
            joined.AllStrings.push_back(piece.Lines.AllStrings[i], piece.Lines.AllStrings.tag(i));
            // Marks the line pushed last, so it has to follow that push directly.
            joined.MarkLast(piece.Lines.EncodingOf(i));
        }
        for (std::size_t j = 0; j < piece.Lines.CreditLines.size(); ++j)
            joined.CreditLines.push_back(piece.Lines.CreditLines[j], piece.Lines.CreditLines.tag(j) + piece.FirstLine);
        ++pieces;
    };
}

TEST(WideScanner, FollowsTheRunRules)
{
    // One pair that is no character is enough to end a run; without it the text would stay open
    // and be dropped.
    const Bytes end = {0, 0};
    // Offsets worked out: "Hello" fills bytes 0-9 and a two-byte code 10-11, so "World" starts at
    // 12, or at 14 after the four bytes of a surrogate pair. With both phases, "First" fills 1-10
    // and three zeros 11-13, so "Second" starts at 14, in the even phase. Little-endian "Hello"
    // read as big-endian gives "ello" from offset 1, one character short of the Tolerance of 5. In
    // "a-b-c-d" 3 of 7 characters are punctuation, so it is dropped although the run is long
    // enough.
    const std::vector<WideCase> cases = {
        {"run ended by a zero pair", Join({Le("Hello"), end}), ByteOrder::LittleEndian, {"Hello"}, {0}},
        {"run one short", Join({Le("Hell"), end}), ByteOrder::LittleEndian, {}, {}},
        {"open at the end is dropped", Le("Hello"), ByteOrder::LittleEndian, {}, {}},
        {"odd last byte is no character", Join({Le("Hello"), {'x'}}), ByteOrder::LittleEndian, {}, {}},
        {"odd phase", Join({{0x01}, Le("World"), end}), ByteOrder::LittleEndian, {"World"}, {1}},
        {"both phases in offset order", Join({{0x07}, Le("First"), {0x00, 0x00, 0x00}, Le("Second"), end}),
         ByteOrder::LittleEndian, {"First", "Second"}, {1, 14}},
        {"TAB ends a run", Join({Le("Hello\tWorld"), end}), ByteOrder::LittleEndian, {"Hello", "World"}, {0, 12}},
        {"0x7F ends a run", Join({Le("Hello\x7F" "World"), end}), ByteOrder::LittleEndian, {"Hello", "World"},
         {0, 12}},
        {"code above 126 ends a run", Join({Le("Hello"), {0xE9, 0x00}, Le("World"), end}), ByteOrder::LittleEndian,
         {"Hello", "World"}, {0, 12}},
        {"printable low byte under a high byte", Join({Le("Hello"), {0x41, 0x01}, Le("World"), end}),
         ByteOrder::LittleEndian, {"Hello", "World"}, {0, 12}},
        {"surrogate pair ends a run", Join({Le("Hello"), {0x3D, 0xD8, 0x00, 0xDE}, Le("World"), end}),
         ByteOrder::LittleEndian, {"Hello", "World"}, {0, 14}},
        {"leading spaces count two bytes each", Join({Le("   Spaced  "), end}), ByteOrder::LittleEndian, {"Spaced"},
         {6}},
        {"all spaces: an empty line at the run", Join({{0x01}, Le("      "), end}), ByteOrder::LittleEndian, {""},
         {1}},
        {"mostly punctuation is dropped", Join({Le("a-b-c-d"), end}), ByteOrder::LittleEndian, {}, {}},
        {"big-endian", Join({end, Be("Hello"), end}), ByteOrder::BigEndian, {"Hello"}, {2}},
        {"big-endian does not read little-endian", Join({Le("Hello"), end}), ByteOrder::BigEndian, {}, {}},
        {"7-bit text is no 16-bit text", {'H', 'e', 'l', 'l', 'o', ' ', 'W', 'o', 'r', 'l', 'd', 0, 0},
         ByteOrder::LittleEndian, {}, {}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Found found = Scan(c.bytes, c.order);
        EXPECT_EQ(found.lines, c.lines);
        EXPECT_EQ(found.offsets, c.offsets);
    }
}

TEST(WideScanner, ListsCreditsAndNeverAnEmptyRun)
{
    const Bytes bytes = Join({Le("(c) 2024 Example Corp"), {0, 0, 0, 0}, Le("A"), {0, 0}});
    // The scanner raises a Tolerance of 0 to 1, so the single "A" is listed while the zero pairs
    // around it give no lines.
    const Found found = Scan(bytes, ByteOrder::LittleEndian, 0);
    EXPECT_EQ(found.lines, (std::vector<std::string>{"(c) 2024 Example Corp", "A"}));
    EXPECT_EQ(found.credits, std::vector<std::string>{"(c) 2024 Example Corp"});
}

// encodings is compared whole: one entry for each line as soon as any 16-bit text is listed, and
// empty when there is only 7-bit text.
struct MixedCase {
    const char* what;
    Bytes bytes;
    std::vector<std::string> lines;
    std::vector<std::uint64_t> offsets;
    std::vector<harvest::Encoding> encodings;
};

TEST(MixedScanner, MergesInOffsetOrderLeavingShadowsOut)
{
    using harvest::Encoding;
    const Bytes end = {0, 0};
    // Adds no terminator, so a case must supply the byte that ends its 7-bit run.
    const auto seven = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    // In the first case the four spaces and the 'A' form a 7-bit run of 5, trimmed to "A" at
    // offset 4, where the little-endian run starts too; big-endian reads "BCDEF" from 5, long
    // enough to list but a shadow. In the third, the zeros around the two texts give each a
    // full-length reading a byte off: "Big Endian" again from 1 as little-endian and "Little One"
    // from 23 as big-endian. Length alone therefore can't tell which to keep.
    const std::vector<MixedCase> cases = {
        {"at one offset 7-bit first, then little-endian; the shorter big-endian reading left out",
         Join({seven("    "), Le("ABCDEF"), end}), {"A", "ABCDEF"}, {4, 4}, {Encoding::SevenBit, Encoding::Utf16Le}},
        {"near offsets interleave; big-endian text read a byte off as little-endian left out",
         Join({seven("Hello World"), {0}, Be("Wide Text"), end, seven("Seven Bit"), {0}}),
         {"Hello World", "Wide Text", "Seven Bit"}, {0, 12, 32},
         {Encoding::SevenBit, Encoding::Utf16Be, Encoding::SevenBit}},
        {"each byte order's text kept over its reading a byte off, of equal length", Join({Be("Big Endian"), end, end, Le("Little One"), end}),
         {"Big Endian", "Little One"}, {0, 24}, {Encoding::Utf16Be, Encoding::Utf16Le}},
        {"7-bit text alone has no marks", Join({seven("Only seven"), {0}}), {"Only seven"}, {0}, {}},
    };
    for (const MixedCase& c : cases) {
        SCOPED_TRACE(c.what);
        harvest::ScanResult result;
        harvest::MixedScanner scanner(5, result);
        scanner.feed(c.bytes.data(), c.bytes.size());
        scanner.finish();
        EXPECT_EQ(Lines(result.AllStrings), c.lines);
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = 0; i < result.AllStrings.size(); ++i)
            offsets.push_back(result.Offset(i));
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(result.Encodings, c.encodings);
    }
}

TEST(MixedScanner, CreditLinesFollowTheirLines)
{
    // The two credits come from different encodings, so their line numbers are right only if they
    // are counted in the merged list.
    const Bytes bytes = Join({Le("Made by Someone"), {0, 0}, Bytes{'(', 'c', ')', ' ', '1', '9', '9', '9', ' ', 'A', 'c',
                                                                   'm', 'e', 0}});
    harvest::ScanResult result;
    harvest::MixedScanner scanner(5, result);
    scanner.feed(bytes.data(), bytes.size());
    scanner.finish();
    // These two stop the test on a mismatch, because the checks after them index both lists.
    ASSERT_EQ(Lines(result.AllStrings), (std::vector<std::string>{"Made by Someone", "(c) 1999 Acme"}));
    ASSERT_EQ(Lines(result.CreditLines), (std::vector<std::string>{"Made by Someone", "(c) 1999 Acme"}));
    EXPECT_EQ(result.AllStringsLine(0), 0u);
    EXPECT_EQ(result.AllStringsLine(1), 1u);
    EXPECT_EQ(result.EncodingOf(0), harvest::Encoding::Utf16Le);
    EXPECT_EQ(result.EncodingOf(1), harvest::Encoding::SevenBit);
}

// ---------------------------------------------------------------------------
// Differential tests: generated files, every Tolerance below, both byte
// orders; the finder and the reference must give identical lists.

const std::vector<std::int32_t> kTolerances = {std::numeric_limits<std::int32_t>::min(), 0, 1, 2, 3, 4, 5, 6, 8, 64};

using Rng = std::mt19937_64;

// Gives 0 to n - 1. n must be at least 1, since 0 would wrap round to the largest value.
std::size_t below(Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

unsigned textCode(Rng& rng)
{
    static const std::string punctuation = "!\"#$%^&'()+,-./:;<=>?@[\\]_~`{}|*";
    // Of 100 rolls, 0-7 give punctuation, 8-19 a space and 20-99 a letter, so runs also meet the
    // trimming of spaces and the punctuation rule.
    const std::size_t roll = below(rng, 100);
    if (roll < 8)
        return static_cast<unsigned char>(punctuation[below(rng, punctuation.size())]);
    if (roll < 20)
        return ' ';
    return static_cast<unsigned>((below(rng, 2) ? 'a' : 'A') + below(rng, 26));
}

// A code that ends a run: controls with TAB, 0x7F, Latin-1, a code whose
// low byte is printable, surrogates, anything.
unsigned endCode(Rng& rng)
{
    // 0x4100 and 0x2000 end a run in their own byte order but are 'A' and a space in the other,
    // which brings readings a byte order apart into the files.
    static const unsigned fixed[] = {0x0000, 0x0009, 0x000A, 0x007F, 0x0080, 0x00E9, 0x00FF,
                                     0x0141, 0x2019, 0xD83D, 0xDE00, 0xFEFF, 0x4100, 0x2000};
    // Setting bit 7 keeps a random code from being a character: 0x0041 would go on with the run,
    // 0x00C1 ends it.
    if (below(rng, 4) == 0)
        return static_cast<unsigned>(below(rng, 0x10000)) | 0x80u;
    return fixed[below(rng, std::size(fixed))];
}

// 'A' (0x0041) is written as 41 00, or as 00 41 when bigEndian is set. The code must fit in 16
// bits.
void appendCode(Bytes& out, unsigned code, bool bigEndian)
{
    const auto low = static_cast<unsigned char>(code & 0xFF);
    const auto high = static_cast<unsigned char>(code >> 8);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

// 16-bit runs of lengths around `meanRun` in one byte order, ended by a
// code of their own, now and then a stray byte between them that moves
// the next run to the other phase.
void appendWideRuns(Rng& rng, Bytes& out, std::size_t size, std::size_t meanRun, bool bigEndian)
{
    // size is the length out is to reach, not the amount to add, so callers that append pass the
    // present length plus the extra.
    while (out.size() < size) {
        // Lengths are spread evenly from 0 to twice the mean; a length of 0 puts two end codes
        // next to each other.
        const std::size_t length = below(rng, 2 * meanRun + 1);
        for (std::size_t i = 0; i < length; ++i)
            appendCode(out, textCode(rng), bigEndian);
        appendCode(out, endCode(rng), bigEndian);
        // One stray byte changes the parity of what follows: a run due at offset 20 starts at 21.
        // Half of these bytes are zero, which can pair with a neighbouring byte to form a
        // character.
        if (below(rng, 3) == 0)
            out.push_back(static_cast<unsigned char>(below(rng, 2) ? 0 : rng()));
    }
    // The loop runs past size, and the cut can fall inside a run or even inside a pair.
    out.resize(size);
}

// A random pair is a character with a chance of 95 in 65536, about 380 of the 262143 pairs here,
// so runs of more than one are rare and the lists fill only at the lowest Tolerances.
std::vector<Bytes> randomBytes(Rng& rng)
{
    Bytes bytes(1 << 18);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return {bytes};
}

std::vector<Bytes> littleEndianText(Rng& rng)
{
    Bytes bytes;
    // The file is 200000 or 200001 bytes long, so its length may be even or odd.
    appendWideRuns(rng, bytes, 200000 + below(rng, 2), 8, false);
    return {bytes};
}

std::vector<Bytes> bigEndianText(Rng& rng)
{
    Bytes bytes;
    appendWideRuns(rng, bytes, 200001, 8, true);
    return {bytes};
}

// Both orders and 7-bit text, which reads as 16-bit codes of two letters.
std::vector<Bytes> mixedText(Rng& rng)
{
    Bytes bytes;
    while (bytes.size() < 200000) {
        const std::size_t kind = below(rng, 3);
        if (kind == 2) {
            // The last of these letters and the zero after them also read as one little-endian
            // character, so 7-bit text touches the 16-bit finder here as well.
            for (std::size_t i = below(rng, 20); i > 0; --i)
                bytes.push_back(static_cast<unsigned char>(textCode(rng)));
            bytes.push_back(0);
        } else {
            // Adds 0 to 59 bytes, often cut inside a run, so the next stretch can follow with no
            // end code between.
            appendWideRuns(rng, bytes, bytes.size() + below(rng, 60), 6, kind == 1);
        }
    }
    return {bytes};
}

// Runs of Tolerance-1 .. Tolerance+1 characters at both phases, for every
// Tolerance tested, and files of every length up to 80 bytes, most ending
// inside a run or on an odd byte.
std::vector<Bytes> toleranceEdges(Rng& rng)
{
    std::vector<Bytes> files;
    Bytes bytes;
    for (std::size_t tolerance : {1, 2, 3, 4, 5, 6, 8, 64})
        for (std::size_t length = tolerance > 1 ? tolerance - 1 : 1; length <= tolerance + 1; ++length)
            for (bool bigEndian : {false, true})
                for (int phase = 0; phase < 2; ++phase) {
                    // Pads to the parity wanted. 0x01 is neither printable nor zero, so it can't
                    // be part of a character in either byte order.
                    if (bytes.size() % 2 != static_cast<std::size_t>(phase))
                        bytes.push_back(0x01);
                    for (std::size_t i = 0; i < length; ++i)
                        appendCode(bytes, textCode(rng), bigEndian);
                    appendCode(bytes, endCode(rng), bigEndian);
                }
    files.push_back(bytes);
    // Starts with the empty file and passes 65 bytes, the shortest block that the scanner reads
    // with a 64-byte window, so both sides of that change are covered.
    for (std::size_t size = 0; size <= 80; ++size) {
        Bytes tiny;
        appendWideRuns(rng, tiny, size, 5, below(rng, 2) == 1);
        files.push_back(tiny);
    }
    return files;
}

struct Generator {
    const char* name;
    std::vector<Bytes> (*make)(Rng&);
};

const Generator kGenerators[] = {
    {"RandomBytes", randomBytes}, {"LittleEndianText", littleEndianText}, {"BigEndianText", bigEndianText},
    {"MixedText", mixedText},     {"ToleranceEdges", toleranceEdges},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Generator; failures then show the name instead of raw bytes.
void PrintTo(const Generator& generator, std::ostream* out)
{
    *out << generator.name;
}

// The seed depends only on the name, so the tests that call this for one generator in a run see
// the same files. std::hash promises equal values only within one run of a program, so another
// standard library may give other files.
std::vector<Bytes> generate(const Generator& generator)
{
    Rng rng(0x51de0000u + std::hash<std::string>{}(generator.name) % 1000);
    return generator.make(rng);
}

std::string describe(std::size_t f, const Bytes& bytes, bool bigEndian, std::int32_t tolerance)
{
    return "file " + std::to_string(f) + " of " + std::to_string(bytes.size()) + " bytes, " +
           (bigEndian ? "big" : "little") + "-endian, Tolerance " + std::to_string(tolerance);
}

// Holds no state; each test makes its files afresh from the parameter.
class WideDifferential : public ::testing::TestWithParam<Generator> {};

// Each file's sources fed to one scanner in a row, in blocks of random
// sizes, odd ones included, so that pairs straddle the blocks.
TEST_P(WideDifferential, ScannerMatchesReferenceInAnyBlocks)
{
    const std::vector<Bytes> files = generate(GetParam());
    Rng rng(7);
    for (bool bigEndian : {false, true}) {
        const ByteOrder order = bigEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
        for (std::int32_t tolerance : kTolerances) {
            harvest::ScanResult expected;
            harvest::ScanResult actual;
            harvest::WideScanner scanner(order, tolerance, actual);
            // Both results gather the lines of all the files, so the offsets agree only if finish
            // takes the scanner back to 0 and no run carries over into the next file.
            for (std::size_t f = 0; f < files.size(); ++f) {
                const Bytes& bytes = files[f];
                reference::ScanWideBytes(bytes, tolerance, bigEndian, expected);
                for (std::size_t at = 0; at < bytes.size();) {
                    // A third of the blocks are single bytes, where each pair needs the byte kept
                    // from the block before. take can also be 0: the scanner must then leave its
                    // state alone, and the loop draws again.
                    const std::size_t take = std::min(bytes.size() - at, below(rng, 3) == 0 ? 1 : below(rng, 5000));
                    scanner.feed(bytes.data() + at, take);
                    at += take;
                }
                // Has to come before finish, which sets the position back to 0.
                EXPECT_EQ(scanner.position(), bytes.size());
                scanner.finish();
            }
            SCOPED_TRACE(describe(files.size(), files.back(), bigEndian, tolerance));
            // Stops at the first Tolerance that differs; the lists are long and later ones would
            // mostly repeat the failure.
            ASSERT_TRUE(SameResult(actual, expected));
        }
    }
}

TEST_P(WideDifferential, FileMatchesReference)
{
    const std::vector<Bytes> files = generate(GetParam());
    TempDir dir;
    const auto path = dir / "input.bin";
    for (std::size_t f = 0; f < files.size(); ++f) {
        // The same path is written again for each file, so the ScanFile is opened only after the
        // write.
        WriteFile(path, files[f]);
        const harvest::ScanFile file(path);
        for (bool bigEndian : {false, true}) {
            for (std::int32_t tolerance : {0, 5}) {
                SCOPED_TRACE(describe(f, files[f], bigEndian, tolerance));
                harvest::ScanResult expected;
                reference::ScanWideBytes(files[f], tolerance, bigEndian, expected);
                harvest::ScanResult actual;
                // A line left from earlier use: the comparison fails unless the extraction clears
                // the result before it scans.
                actual.AllStrings.push_back("cleared first");
                harvest::ScanControl control;
                EXPECT_EQ(harvest::ExtractWideRuns(file, bigEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian,
                                                   tolerance, actual, control),
                          harvest::ScanEnd::Finished);
                ASSERT_TRUE(SameResult(actual, expected));
                // Each byte must be counted once. A scanner given a control adds to BytesDone in
                // feed, and the extraction adds the bytes it reads, so it must not pass its
                // control on to its scanner.
                EXPECT_EQ(control.BytesDone.load(), files[f].size());
                EXPECT_EQ(control.BytesTotal.load(), files[f].size());
            }
        }
    }
}

// All the text: the same files, merged as the reference merges them.
TEST_P(WideDifferential, MixedScannerMatchesReferenceInAnyBlocks)
{
    const std::vector<Bytes> files = generate(GetParam());
    Rng rng(9);
    for (std::int32_t tolerance : kTolerances) {
        harvest::ScanResult expected;
        harvest::ScanResult actual;
        // One scanner serves all the files, so its finish too must leave nothing behind, neither
        // open runs nor lines still waiting to be merged.
        harvest::MixedScanner scanner(tolerance, actual);
        for (const Bytes& bytes : files) {
            reference::ScanMixedBytes(bytes, tolerance, expected);
            for (std::size_t at = 0; at < bytes.size();) {
                // Blocks go up to 69999 bytes, so some files arrive in a few large blocks mixed
                // with single bytes.
                const std::size_t take = std::min(bytes.size() - at, below(rng, 3) == 0 ? 1 : below(rng, 70000));
                scanner.feed(bytes.data() + at, take);
                at += take;
            }
            scanner.finish();
        }
        SCOPED_TRACE("Tolerance " + std::to_string(tolerance));
        ASSERT_TRUE(SameResult(actual, expected));
    }
}

TEST_P(WideDifferential, MixedFileMatchesReference)
{
    const std::vector<Bytes> files = generate(GetParam());
    TempDir dir;
    const auto path = dir / "input.bin";
    for (std::size_t f = 0; f < files.size(); ++f) {
        WriteFile(path, files[f]);
        const harvest::ScanFile file(path);
        for (std::int32_t tolerance : {0, 5}) {
            // Both byte orders are read here, so the one in the label means nothing.
            SCOPED_TRACE(describe(f, files[f], false, tolerance));
            harvest::ScanResult expected;
            reference::ScanMixedBytes(files[f], tolerance, expected);
            harvest::ScanResult actual;
            actual.AllStrings.push_back("cleared first");
            harvest::ScanControl control;
            EXPECT_EQ(harvest::ExtractMixedRuns(file, tolerance, actual, control), harvest::ScanEnd::Finished);
            ASSERT_TRUE(SameResult(actual, expected));
        }
    }
}

// Each of the four tests above runs once for each of the five generators. GoogleTest takes the
// name as part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, WideDifferential, ::testing::ValuesIn(kGenerators),
                         [](const auto& info) { return std::string(info.param.name); });

// Enough lines for several pieces: joined in order, with their credit lines
// pointing at lines of the whole, they are the reference's lists.
TEST(ExtractWideRuns, PiecesJoinedMatchReference)
{
    Rng rng(11);
    Bytes bytes;
    // The lists are handed over each time they take 4 MiB of memory, so 24 MiB of text is enough
    // for more than two pieces.
    appendWideRuns(rng, bytes, std::size_t{24} << 20, 10, false);
    harvest::ScanResult expected;
    reference::ScanWideBytes(bytes, 5, false, expected);
    TempDir dir;
    WriteFile(dir / "big.bin", bytes);
    const harvest::ScanFile file(dir / "big.bin");

    harvest::ScanResult joined;
    harvest::ScanResult scratch;
    harvest::ScanControl control;
    std::size_t pieces = 0;
    const harvest::PieceReceiver receive = JoinPieces(joined, pieces);
    // scratch is the list the extraction fills, hands to the receiver and clears after each piece,
    // and so it must be empty at the end, with the lines only in joined.
    EXPECT_EQ(harvest::ExtractWideRuns(file, ByteOrder::LittleEndian, 5, scratch, control, receive),
              harvest::ScanEnd::Finished);
    EXPECT_GT(pieces, 2u);
    EXPECT_TRUE(scratch.AllStrings.empty());
    EXPECT_TRUE(SameResult(joined, expected));
}

TEST(ExtractWideRuns, CancelStopsBeforeTheFirstBlock)
{
    TempDir dir;
    WriteFile(dir / "text.bin", Join({Le("Hello World"), {0, 0}}));
    const harvest::ScanFile file(dir / "text.bin");
    harvest::ScanResult result;
    harvest::ScanControl control;
    // Cancel is looked at before each read. The whole file is 24 bytes, a single block, so a check
    // made only after reading would already have listed "Hello World".
    control.Cancel = true;
    EXPECT_EQ(harvest::ExtractWideRuns(file, ByteOrder::LittleEndian, 5, result, control),
              harvest::ScanEnd::Cancelled);
    EXPECT_TRUE(result.AllStrings.empty());
}

TEST(ExtractWideRuns, PastTheBudgetThrowsNamingTheFile)
{
    Rng rng(3);
    Bytes bytes;
    appendWideRuns(rng, bytes, std::size_t{4} << 20, 10, false);
    TempDir dir;
    WriteFile(dir / "text.bin", bytes);
    const harvest::ScanFile file(dir / "text.bin");
    harvest::ScanResult result;
    harvest::ScanControl control;
    // 64 KiB for the lists, checked after each block of up to 256 KiB. The 4 MiB file takes at
    // least 16 blocks, so the limit is passed well before the end.
    control.MemoryBudget = 1 << 16;
    try {
        harvest::ExtractWideRuns(file, ByteOrder::LittleEndian, 5, result, control);
        FAIL() << "no MemoryLimitError";
    } catch (const harvest::MemoryLimitError& e) {
        // The name is a whole path, so only the part known here is searched for.
        EXPECT_NE(e.name().find("text.bin"), std::string::npos);
        EXPECT_GT(e.stoppedAt(), 0u);
        // stoppedAt is the number of bytes read when the check failed: above 0 because a block is
        // read first, and below the size because the rest is left unread.
        EXPECT_LT(e.stoppedAt(), bytes.size());
    }
}

// A file of many pieces, on two threads, text of all three kinds
// throughout: whole and piece by piece, the reference's lists.
TEST(ExtractMixedRuns, PiecesMatchReference)
{
    Rng rng(13);
    Bytes bytes;
    while (bytes.size() < (std::size_t{12} << 20)) {
        // Each turn writes 0 to 39 letters and a zero; one turn in eight adds up to 79 bytes of
        // 16-bit text, in either order, so the three kinds meet all through the file.
        for (std::size_t i = below(rng, 40); i > 0; --i)
            bytes.push_back(static_cast<unsigned char>(textCode(rng)));
        bytes.push_back(0);
        if (below(rng, 8) == 0)
            appendWideRuns(rng, bytes, bytes.size() + below(rng, 80), 8, below(rng, 2) == 1);
    }
    harvest::ScanResult expected;
    reference::ScanMixedBytes(bytes, 5, expected);
    TempDir dir;
    WriteFile(dir / "big.bin", bytes);
    const harvest::ScanFile file(dir / "big.bin");

    harvest::ScanResult whole;
    harvest::ScanControl control;
    control.Threads = 2;
    // Without a receiver everything collects in whole, which shows the merge apart from the
    // handing over of pieces.
    EXPECT_EQ(harvest::ExtractMixedRuns(file, 5, whole, control), harvest::ScanEnd::Finished);
    EXPECT_TRUE(SameResult(whole, expected));

    harvest::ScanResult joined;
    harvest::ScanResult scratch;
    std::size_t pieces = 0;
    const harvest::PieceReceiver receive = JoinPieces(joined, pieces);
    // The same control is used again, so this pass runs on two threads as well.
    EXPECT_EQ(harvest::ExtractMixedRuns(file, 5, scratch, control, receive), harvest::ScanEnd::Finished);
    EXPECT_GT(pieces, 2u);
    EXPECT_TRUE(scratch.AllStrings.empty());
    EXPECT_TRUE(SameResult(joined, expected));
}

} // namespace
