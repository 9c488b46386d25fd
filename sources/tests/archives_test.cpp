// Archives made at test time with the usual tools, and a few written byte by
// byte. Every member's lines must be exactly those of the member scanned
// alone, whatever holds it.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace archivetest;

// A member that ends inside a run, so that a run carried over into the next
// member would show.
const std::string kCredits = "Game design by A. N. Other\n(C) 1984 Imagine Software Ltd\n"
                             "Loading screen by Joe Bloggs\n\x01\x02\x03 and the run at the end stays open";

// The members most tests put in their archives, in folder m/.
void writeMembers(const Folder& folder)
{
    folder.write("m/a.bin", MixedBytes(700'000, 1));
    folder.write("m/docs/credits.txt", kCredits);
    // An empty member must still be named as a source.
    folder.write("m/empty.dat", "");
    folder.write("m/z.bin", MixedBytes(90'000, 2));
}
// The names as they stand inside the archives: the commands work from within m/, so that folder is
// not part of them. Keep this list in step with writeMembers.
const std::vector<std::string> kMembers = {"a.bin", "docs/credits.txt", "empty.dat", "z.bin"};

// Each source of `scanned` is named "<archive>/<member>" and holds the lines
// of m/<member> scanned alone.
void expectMembers(const Folder& folder, const Scanned& scanned, const std::string& archive,
                   std::vector<std::string> members, std::int32_t tolerance = 5)
{
    // Both name lists are sorted before they are compared, so the order of members is left open
    // here, but a missing, extra or repeated source fails.
    std::vector<std::string> names = SourceNames(scanned.result);
    std::vector<std::string> expected;
    for (const std::string& member : members)
        expected.push_back(archive + "/" + member);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    // The loop below cuts the archive's name off each source by length, which only works once the
    // names are known to match. A failure returns from this helper, not from the test that called
    // it.
    ASSERT_EQ(names, expected);
    for (std::size_t i = 0; i < scanned.result.Sources.size(); ++i) {
        // With "t.zip" as the archive, "t.zip/docs/credits.txt" is cut at position 6 and leaves
        // "docs/credits.txt", to be found under m/.
        const std::string member = scanned.result.Sources[i].Name.substr(archive.size() + 1);
        EXPECT_TRUE(SourceEquals(scanned.result, i, Alone(folder / ("m/" + member), tolerance)));
    }
}

// One row of the three suites below: the file to scan and the shell command that makes it from the
// members.
struct Made {
    const char* archive;
    const char* command; // run in the test's folder, members in m/
};

// Each row packs all four members with a different tool or compression.
class EveryFormat : public ::testing::TestWithParam<Made> {};

TEST_P(EveryFormat, EachMemberListsWhatItListsAlone)
{
    Folder folder;
    writeMembers(folder);
    folder.run(GetParam().command);
    // The same archive is scanned at three tolerances. Each is also given to expectMembers, so
    // both sides of the comparison are listed under the same setting.
    for (const std::int32_t tolerance : {5, 0, 12}) {
        SCOPED_TRACE(tolerance);
        const Scanned scanned = Scan(folder / GetParam().archive, tolerance);
        EXPECT_EQ(scanned.outcome.End, harvest::ScanEnd::Finished);
        EXPECT_EQ(scanned.problems, std::vector<std::string>{});
        expectMembers(folder, scanned, GetParam().archive, kMembers, tolerance);
    }
}

// The leading space lets the literal be joined to a command: "zip -q -r ../t.zip" MEMBERS ends in
// "t.zip a.bin docs empty.dat z.bin". It names the folder docs, not the file in it, which is why
// zip needs -r; tar and 7z descend on their own.
#define MEMBERS " a.bin docs empty.dat z.bin"
INSTANTIATE_TEST_SUITE_P(Archives, EveryFormat,
    ::testing::Values(Made{"t.zip", "cd m && zip -q -r ../t.zip" MEMBERS},
                      Made{"stored.zip", "cd m && zip -q -0 -r ../stored.zip" MEMBERS},
                      Made{"t.7z", "cd m && 7z a -bd -bso0 ../t.7z" MEMBERS},
                      Made{"t.tar", "tar -C m -cf t.tar" MEMBERS},
                      Made{"t.tar.gz", "tar -C m -czf t.tar.gz" MEMBERS},
                      Made{"t.tar.bz2", "tar -C m -cjf t.tar.bz2" MEMBERS},
                      Made{"t.tar.xz", "tar -C m -cJf t.tar.xz" MEMBERS},
                      Made{"t.tar.lzma", "tar -C m --lzma -cf t.tar.lzma" MEMBERS},
                      Made{"t.tar.zst", "tar -C m --zstd -cf t.tar.zst" MEMBERS},
                      // Named for what it is not: content decides.
                      Made{"t.txt", "tar -C m -czf t.txt" MEMBERS}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in the names of parameterised
        // tests, so "t.tar.gz" becomes "t_tar_gz".
        std::string name = info.param.archive;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// Compressed files without an archive inside. Such a stream counts as holding one member, named
// like the file without its last suffix: "a.bin.gz" gives "a.bin.gz/a.bin". That must hold for the
// formats that store no name, such as bzip2 and xz, as well as for gzip, which does.
class SingleStream : public ::testing::TestWithParam<Made> {};

TEST_P(SingleStream, ItsOneMemberListsWhatItListsAlone)
{
    Folder folder;
    writeMembers(folder);
    folder.run(GetParam().command);
    const Scanned scanned = Scan(folder / GetParam().archive);
    EXPECT_EQ(scanned.problems, std::vector<std::string>{});
    expectMembers(folder, scanned, GetParam().archive, {"a.bin"});
}

INSTANTIATE_TEST_SUITE_P(Streams, SingleStream,
    ::testing::Values(Made{"a.bin.gz", "gzip -c m/a.bin > a.bin.gz"},
                      Made{"a.bin.bz2", "bzip2 -c m/a.bin > a.bin.bz2"},
                      Made{"a.bin.xz", "xz -c m/a.bin > a.bin.xz"},
                      Made{"a.bin.lzma", "lzma -c m/a.bin > a.bin.lzma"},
                      Made{"a.bin.zst", "zstd -q -c m/a.bin > a.bin.zst"}),
    [](const auto& info) {
        std::string name = info.param.archive;
        // The last suffix is enough to tell the rows apart: "a.bin.gz" is named "gz".
        return name.substr(name.rfind('.') + 1);
    });

// Files that are no archive for this purpose are scanned as they are.
class PlainFile : public ::testing::TestWithParam<Made> {};

TEST_P(PlainFile, IsScannedExactlyAsTheEngineScansIt)
{
    Folder folder;
    writeMembers(folder);
    // The added newline closes the run that kCredits leaves open at its end.
    folder.write("text.txt", kCredits + "\n");
    // 2048 zero bytes are four tar blocks, while two already mark the end of a tar archive.
    folder.write("zero-block", std::string(2048, '\0') + kCredits + "\n" + MixedBytes(5000, 3));
    // Has the letters "PK" and the suffix of a zip file, but not the two bytes 3 and 4 that
    // complete a member's signature.
    folder.write("fake.zip", "PK is how a zip file begins, not this one: " + kCredits + "\n");
    // Binary data that makes a plausible bare lzma header.
    folder.write("lzma-like", std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x41\xc1\xfc\x07\x4c\x8b\x83\xec", 16) +
                                  MixedBytes(50'000, 5));
    // Rows whose file was written above run "true", which does nothing; the others build their
    // container here.
    folder.run(GetParam().command);
    const fs::path file = folder / GetParam().archive;
    const Scanned scanned = Scan(file);
    EXPECT_EQ(scanned.problems, std::vector<std::string>{});
    // A file scanned as it is has no entries in Sources; its lines belong to the file itself.
    EXPECT_TRUE(scanned.result.Sources.empty());
    EXPECT_TRUE(SameResult(scanned.result, Alone(file)));
}

INSTANTIATE_TEST_SUITE_P(NoArchives, PlainFile,
    ::testing::Values(Made{"m/a.bin", "true"},
                      Made{"m/empty.dat", "true"},
                      Made{"text.txt", "true"},
                      Made{"fake.zip", "true"},
                      Made{"lzma-like", "true"},
                      // Starts like an empty tar archive.
                      Made{"zero-block", "true"},
                      // Containers that hold their members as they are.
                      Made{"t.a", "cd m && ar rc ../t.a a.bin z.bin docs/credits.txt"},
                      Made{"t.cpio", "cd m && ls a.bin z.bin docs/credits.txt | cpio -o --quiet > ../t.cpio"},
                      Made{"t.iso", "genisoimage -quiet -o t.iso m"}),
    [](const auto& info) {
        // Drops the folder and replaces the characters GoogleTest refuses: "m/a.bin" becomes
        // "a_bin" and "lzma-like" becomes "lzma_like".
        std::string name = fs::path(info.param.archive).filename().string();
        std::replace(name.begin(), name.end(), '.', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(LookInside, OffScansTheArchivesOwnBytes)
{
    Folder folder;
    writeMembers(folder);
    folder.run("cd m && zip -q -r ../t.zip" MEMBERS);
    sources::ScanSettings settings;
    // With this off the zip counts as a plain file, so the result has to equal the engine's own
    // scan of its packed bytes.
    settings.LookInside = false;
    const Scanned scanned = Scan(folder / "t.zip", settings);
    EXPECT_TRUE(scanned.problems.empty());
    EXPECT_TRUE(SameResult(scanned.result, Alone(folder / "t.zip")));
    // And on, the same file gives other lines.
    EXPECT_EQ(Scan(folder / "t.zip").result.Sources.size(), kMembers.size());
}

TEST(Tape, ZippedTapeListsItsCredits)
{
    Folder folder;
    fs::create_directory(folder / "m");
    fs::copy_file(QUELVAR_ZX_TAP, folder / "m/GAME.TAP");
    folder.run("cd m && zip -q ../game.zip GAME.TAP");
    const Scanned scanned = Scan(folder / "game.zip");
    expectMembers(folder, scanned, "game.zip", {"GAME.TAP"});
    // The comparison above would also pass if both sides had found nothing; this makes sure the
    // tape really yields credits.
    EXPECT_GE(scanned.result.CreditLines.size(), 3u);
}

TEST(Nesting, MembersOfMembersAreScannedInArchiveOrder)
{
    Folder folder;
    writeMembers(folder);
    fs::copy_file(QUELVAR_ZX_TAP, folder / "m/GAME.TAP");
    // The order of the arguments to the last zip command matters: it is not alphabetical, so
    // sources sorted by name would not match the list expected below.
    folder.run("cd m && zip -q inner.zip GAME.TAP docs/credits.txt && gzip -c z.bin > z.bin.gz && "
               "tar -cJf a.tar.xz a.bin && zip -q ../outer.zip empty.dat inner.zip z.bin.gz a.tar.xz");
    const Scanned scanned = Scan(folder / "outer.zip");
    EXPECT_TRUE(scanned.problems.empty());
    // A nested archive's members stand where that archive stood in its parent, and each container
    // adds its own name to the path: "z.bin.gz" inside "outer.zip" gives
    // "outer.zip/z.bin.gz/z.bin".
    const std::vector<std::string> expected = {"outer.zip/empty.dat", "outer.zip/inner.zip/GAME.TAP",
                                               "outer.zip/inner.zip/docs/credits.txt", "outer.zip/z.bin.gz/z.bin",
                                               "outer.zip/a.tar.xz/a.bin"};
    // Unlike expectMembers, this compares the names unsorted, since their order is what is tested.
    ASSERT_EQ(SourceNames(scanned.result), expected);
    // Runs parallel to `expected`: entry i is the unpacked file whose lines source i must list.
    const char* alone[] = {"m/empty.dat", "m/GAME.TAP", "m/docs/credits.txt", "m/z.bin", "m/a.bin"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(SourceEquals(scanned.result, i, Alone(folder / alone[i])));
}

// nest8.zip holds self.zip, which holds self.zip, ... down to leaf.txt in
// nest1.zip: past the depth limit a member is scanned as bytes.
// A compressed disk image inside a zip: it begins with a zero block, as an
// empty tar does, so it is read a second time from what was kept of it.
// Stored in the zip, a large one comes in several blocks before that.
TEST(Nesting, CompressedMemberThatLooksLikeAnEmptyTarIsReadAgain)
{
    Folder folder;
    folder.write("m/small.img", std::string(2048, '\0') + kCredits + "\n" + MixedBytes(30'000, 7));
    folder.write("m/large.img", std::string(4096, '\0') + kCredits + "\n" + MixedBytes(6'000'000, 8));
    // The -k option keeps the unpacked images, which are scanned alone further down. The same two
    // .gz files go into both zips, once compressed again and once stored with -0.
    folder.run("cd m && gzip -k small.img large.img && zip -q ../deflated.zip small.img.gz large.img.gz && "
               "zip -q -0 ../stored.zip small.img.gz large.img.gz");
    for (const char* archive : {"deflated.zip", "stored.zip"}) {
        SCOPED_TRACE(archive);
        const Scanned scanned = Scan(folder / archive);
        EXPECT_EQ(scanned.problems, std::vector<std::string>{});
        const std::string name = archive;
        // A single source per image also shows that reading again from the start does not list the
        // member twice.
        ASSERT_EQ(SourceNames(scanned.result),
                  (std::vector<std::string>{name + "/small.img.gz/small.img", name + "/large.img.gz/large.img"}));
        EXPECT_TRUE(SourceEquals(scanned.result, 0, Alone(folder / "m/small.img")));
        EXPECT_TRUE(SourceEquals(scanned.result, 1, Alone(folder / "m/large.img")));
    }
}

TEST(Nesting, DepthLimitHoldsInADeepNest)
{
    Folder folder;
    folder.write("leaf.txt", kCredits + "\n");
    // nest1.zip holds leaf.txt, and each later nestN.zip holds the one before it as self.zip. The
    // folders d2 to d8 are there so that every copy can bear that same name.
    folder.run("zip -q nest1.zip leaf.txt && for i in 2 3 4 5 6 7 8; do mkdir d$i && "
               "cp nest$((i-1)).zip d$i/self.zip && (cd d$i && zip -q ../nest$i.zip self.zip); done");
    // 7 and 8 lie on either side of the point where leaf.txt is reached; 1 and 3 stop well before
    // it.
    for (const int depth : {1, 3, 7, 8}) {
        SCOPED_TRACE(depth);
        sources::Options options;
        options.MaxDepth = depth;
        const Scanned scanned = Scan(folder / "nest8.zip", 5, options);
        std::string name = "nest8.zip";
        // Adds one "/self.zip" per level, at most seven, since the eighth archive holds the leaf.
        // Depth 3 gives three of them, and depths 7 and 8 both give seven.
        for (int level = 1; level < std::min(depth + 1, 8); ++level)
            name += "/self.zip";
        // The member at the limit is compared with the archive it is a copy of: at depth 3 that is
        // nest5.zip, at depth 7 nest1.zip. At depth 8 everything is opened and the leaf itself is
        // listed.
        const fs::path alone = depth >= 8 ? folder / "leaf.txt" : folder / ("nest" + std::to_string(8 - depth) + ".zip");
        if (depth >= 8)
            name += "/leaf.txt";
        ASSERT_EQ(SourceNames(scanned.result), std::vector<std::string>{name});
        EXPECT_TRUE(SourceEquals(scanned.result, 0, Alone(alone)));
        EXPECT_TRUE(scanned.problems.empty());
    }
    // The default opens three levels.
    EXPECT_EQ(SourceNames(Scan(folder / "nest8.zip").result),
              std::vector<std::string>{"nest8.zip/self.zip/self.zip/self.zip"});
}

// 20 MB of zeros between two small members, alone and one level down.
class Bomb : public ::testing::TestWithParam<std::tuple<const char*, std::uint64_t, std::uint64_t, bool>> {};

// Checks that what came before the limit is kept, that one problem is reported, and that members
// after it are not read. The rows that stay within their limits show that the same archives are
// otherwise read to the end.
TEST_P(Bomb, StopsPastTheExpansionLimitKeepingWhatItFound)
{
    const auto [archive, floor, ratio, stops] = GetParam();
    Folder folder;
    folder.write("m/first.txt", kCredits + "\n");
    folder.write("m/last.txt", kCredits + "\n");
    // Makes three archives with the zeros between first.txt and last.txt: directly in bomb.zip,
    // inside a zip in nested.zip, and inside an uncompressed tar in nested-tar.zip.
    folder.run("head -c 20000000 /dev/zero > m/zeros.bin && cd m && zip -q ../bomb.zip first.txt zeros.bin last.txt "
               "&& zip -q zeros.zip zeros.bin && zip -q ../nested.zip first.txt zeros.zip last.txt "
               "&& tar -cf zeros.tar zeros.bin && zip -q ../nested-tar.zip first.txt zeros.tar last.txt");
    sources::Options options;
    options.ExpansionFloor = floor;
    options.ExpansionRatio = ratio;
    const Scanned scanned = Scan(folder / archive, 5, options);
    EXPECT_EQ(scanned.outcome.End, harvest::ScanEnd::Finished);
    const std::vector<std::string> names = SourceNames(scanned.result);
    // Needed before the first source is compared, and true whether or not the scan is stopped.
    ASSERT_GE(names.size(), 2u);
    EXPECT_TRUE(SourceEquals(scanned.result, 0, Alone(folder / "m/first.txt")));
    if (stops) {
        EXPECT_EQ(names.size(), 2u); // the zeros, cut off
        ASSERT_EQ(scanned.problems.size(), 1u);
        // rfind with position 0 matches only at the very start, so this is a prefix test that
        // leaves the number in the message open. The problem names the outer archive even when the
        // zeros lie a level deeper.
        EXPECT_EQ(scanned.problems[0].rfind("Stopped reading \"" + std::string(archive) + "\": its members "
                                                    "expand to more than ", 0),
                  0u)
            << scanned.problems[0];
    } else {
        // The first text, the zeros and the last text, which is reached only when the limit is
        // not.
        EXPECT_EQ(names.size(), 3u);
        EXPECT_TRUE(scanned.problems.empty());
    }
}

// The floors in bytes: 1 << 20 is 1,048,576, far below the 20,000,000 zeros, and 64 << 20 is
// 67,108,864, above them. In nested-tar.zip the zeros count twice, about 40,000,000 bytes, which
// passes 30 << 20 (31,457,280) but not 50 << 20 (52,428,800). Deflate packs zeros about a thousand
// to one, beyond a ratio of 100 but short of 10,000.
INSTANTIATE_TEST_SUITE_P(Limits, Bomb,
    ::testing::Values(std::make_tuple("bomb.zip", 1u << 20, 100u, true),
                      std::make_tuple("nested.zip", 1u << 20, 100u, true),
                      // The larger of the two limits counts.
                      std::make_tuple("bomb.zip", 1u << 20, 10'000u, false),
                      std::make_tuple("bomb.zip", 64u << 20, 1u, false),
                      // Every level counts: 20 MB of zeros.tar and the
                      // 20 MB of zeros in it.
                      std::make_tuple("nested-tar.zip", 30u << 20, 1u, true),
                      std::make_tuple("nested-tar.zip", 50u << 20, 1u, false)));

// Offset and size of the data of the first member of a zip file.
std::pair<std::size_t, std::size_t> firstMemberData(const std::string& zip)
{
    // Zip stores its numbers with the low byte first: the bytes 0x34 0x12 give 0x1234. The casts
    // keep bytes from 0x80 up from turning negative where char is signed.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                        static_cast<unsigned char>(zip[at + 1]) << 8);
    };
    // The compressed size is a four-byte field at offset 18 of the member's local header, put
    // together from two halves.
    const std::size_t size = u16(18) | u16(20) << 16;
    // The fixed part of the header takes 30 bytes, followed by the name and the extra field, whose
    // lengths stand at 26 and 28. With a 5-byte name and a 28-byte extra field the data begins at
    // 63.
    return {30 + u16(26) + u16(28), size};
}

TEST(Damage, FlippedByteSpoilsOneMemberOnly)
{
    Folder folder;
    writeMembers(folder);
    folder.run("cd m && zip -q ../t.zip a.bin docs/credits.txt z.bin");
    std::string zip = folder.read("t.zip");
    const auto [data, size] = firstMemberData(zip);
    // Aims at the middle of a.bin's compressed data, so all headers and the directory stay intact.
    // XOR with a value other than zero is sure to change the byte.
    zip[data + size / 2] = static_cast<char>(zip[data + size / 2] ^ 0x55);
    folder.write("t.zip", zip);
    const Scanned scanned = Scan(folder / "t.zip");
    ASSERT_EQ(scanned.problems.size(), 1u);
    EXPECT_EQ(scanned.problems[0].rfind("Cannot read \"t.zip/a.bin\". ", 0), 0u) << scanned.problems[0];
    EXPECT_EQ(scanned.problems[0].back(), '.');
    const std::vector<std::string> names = SourceNames(scanned.result);
    // The damaged member stays listed as a source. Its lines are not compared, because how much of
    // it was read before the damage showed is left open.
    ASSERT_EQ(names, (std::vector<std::string>{"t.zip/a.bin", "t.zip/docs/credits.txt", "t.zip/z.bin"}));
    EXPECT_TRUE(SourceEquals(scanned.result, 1, Alone(folder / "m/docs/credits.txt")));
    EXPECT_TRUE(SourceEquals(scanned.result, 2, Alone(folder / "m/z.bin")));
}

TEST(Damage, TruncatedZipKeepsWhatCameBefore)
{
    Folder folder;
    writeMembers(folder);
    // The credits go first so that they lie wholly before the cut.
    folder.run("cd m && zip -q ../t.zip docs/credits.txt a.bin z.bin");
    std::string zip = folder.read("t.zip");
    zip.resize(zip.size() / 2); // inside a.bin, by far the largest
    folder.write("t.zip", zip);
    const Scanned scanned = Scan(folder / "t.zip");
    // The member, then maybe the archive's end that was found missing.
    const std::vector<std::string>& problems = scanned.problems;
    ASSERT_GE(problems.size(), 1u);
    ASSERT_LE(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("Cannot read \"t.zip/a.bin\". ", 0), 0u) << problems[0];
    EXPECT_EQ(problems.back().rfind("Cannot read \"t.zip", 0), 0u) << problems.back();
    // z.bin lay behind the cut, so it is no source at all, while the member that was cut is one.
    ASSERT_EQ(SourceNames(scanned.result), (std::vector<std::string>{"t.zip/docs/credits.txt", "t.zip/a.bin"}));
    EXPECT_TRUE(SourceEquals(scanned.result, 0, Alone(folder / "m/docs/credits.txt")));
    // a.bin's lines up to where it was cut, with their offsets.
    const result::ScanResult alone = Alone(folder / "m/a.bin");
    const std::size_t first = scanned.result.Sources[1].FirstLine;
    // a.bin is the last source, so its lines run from its first one to the end of the list.
    const std::size_t listed = scanned.result.AllStrings.size() - first;
    EXPECT_GT(listed, 0u);
    // Fewer lines than the whole file gives, which also keeps the index into `alone` within range
    // in the loop below.
    ASSERT_LT(listed, alone.AllStrings.size());
    for (std::size_t i = 0; i < listed; ++i) {
        ASSERT_EQ(scanned.result.AllStrings[first + i], alone.AllStrings[i]) << i;
        ASSERT_EQ(scanned.result.Offset(first + i), alone.Offset(i)) << i;
    }
}

// A tar header block (ustar) for `name`, `size` bytes of type `type`.
std::string tarHeader(const std::string& name, std::size_t size, char type = '0', const std::string& link = {})
{
    // A tar header is one block of 512 bytes. Starting from zeros leaves each text field shorter
    // than its space ended by a zero byte.
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    const auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        char field[24];
        // Pads the octal digits to one less than the field's width, leaving its last byte as it
        // was. A size of 700 in the 12-byte field becomes "00000001274". The value must fit those
        // digits: a longer text would push the rest of the block along.
        std::snprintf(field, sizeof field, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
        h.replace(at, width - 1, field);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    h[156] = type;
    h.replace(157, link.size(), link);
    // The length is given because the magic includes its zero byte, which a plain literal would
    // lose.
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    // The checksum is taken with its own field filled with spaces, so this and the sum must come
    // after every other field is set.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    // Writes six digits and leaves two of the spaces behind them. Six are enough: 512 bytes of 255
    // add up to 130,560, which is 377000 in octal.
    octal(148, 7, sum);
    return h;
}

// `data` padded to whole tar blocks.
std::string tarData(std::string data)
{
    // Rounds up to a multiple of 512: 700 bytes become 1024, while 0 and 512 stay as they are.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

std::string tarMember(const std::string& name, const std::string& data, char type = '0',
                      const std::string& link = {})
{
    // The header carries the size before padding, which tells a reader where the text ends and the
    // filling zeros begin.
    return tarHeader(name, data.size(), type, link) + tarData(data);
}

// Two blocks of zeros mark the end of a tar archive.
std::string tarEnd() { return std::string(1024, '\0'); }

// One text per member, listed (a run open at the end of its source is not).
std::string memberText(int i) { return "Member number " + std::to_string(i) + " by Somebody\n"; }

// Damaged or unusual archives: what is listed, from which sources, and how
// many problems are reported.
struct DamageRow {
    // Used as the test's name, so it may hold only letters and digits.
    const char* label;
    // The name the archive is written under, and so the start of every source name expected for
    // it.
    const char* file;
    // Given the folder because some makers run a packing tool there; the others ignore it.
    std::string (*make)(const Folder&);
    std::vector<std::string> sources;
    std::size_t problems;
};

// Runs one check over all rows: the exact sources in order, the number of problems and how each
// problem begins.
class DamageTable : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamageTable, ListsEveryReadableSource)
{
    const DamageRow& row = GetParam();
    Folder folder;
    folder.write(row.file, row.make(folder));
    const Scanned scanned = Scan(folder / row.file);
    EXPECT_EQ(SourceNames(scanned.result), row.sources);
    EXPECT_EQ(scanned.problems.size(), row.problems) << ::testing::PrintToString(scanned.problems);
    for (const std::string& problem : scanned.problems)
        EXPECT_TRUE(problem.starts_with("Cannot read \"" + std::string(row.file)) ||
                    problem.starts_with("\"" + std::string(row.file) + "\" has "))
            << problem;
    // Every source but the damaged members lists its member's text.
    for (std::size_t i = 0; i < scanned.result.Sources.size(); ++i) {
        // Skips members such as "d.zip/bad0.bin", which may list nothing, but not
        // "d.zip/good99.bin".
        if (scanned.result.Sources[i].Name.find("/bad") != std::string::npos)
            continue;
        const std::size_t first = scanned.result.Sources[i].FirstLine;
        // A source has no end of its own: its lines reach to the first line of the next source or,
        // for the last one, to the end of the list.
        const std::size_t end =
            i + 1 < scanned.result.Sources.size() ? scanned.result.Sources[i + 1].FirstLine : scanned.result.AllStrings.size();
        EXPECT_LT(first, end) << scanned.result.Sources[i].Name;
    }
}

std::string tarWithDamagedHeader(const Folder&)
{
    std::string second = tarMember("m1.bin", memberText(1));
    // Overwrites the checksum field with nines, which are no octal digits, so the header cannot be
    // valid. The reader has to find m2.bin behind it, and m1.bin must not be listed.
    second.replace(148, 8, std::string("9999999\0", 8));
    return tarMember("m0.bin", memberText(0)) + second + tarMember("m2.bin", memberText(2)) + tarEnd();
}

// A hard link whose entry carries a copy of the data, as some writers make.
std::string tarHardLinkWithData(const Folder&)
{
    // Type '1' marks the hard link. b.bin is expected as a problem and not as a source, and c.bin
    // is found only if the copied data is stepped over.
    return tarMember("a.bin", memberText(0)) + tarMember("b.bin", memberText(0), '1', "a.bin") +
           tarMember("c.bin", memberText(2)) + tarEnd();
}

// Members whose deflate data is damaged, every hundredth a good one among
// them: each damaged member breaks the reader.
constexpr int kManyMembers = 2000;
// Number 99 gives "good99.bin" and number 100 "bad100.bin". DamageTable relies on the "bad" prefix
// to know which sources may be empty.
std::string memberName(int i) { return (i % 100 == 99 ? "good" : "bad") + std::to_string(i) + ".bin"; }

std::string zipOfManyDamaged(const Folder&)
{
    std::vector<ZipMember> members;
    for (int i = 0; i < kManyMembers; ++i) {
        // The good members are stored (method 0). The others claim deflate (method 8) but begin
        // with 0xFF, whose low three bits announce a final block of the reserved type 3, so
        // unpacking fails at once.
        if (i % 100 == 99)
            members.push_back({memberName(i), memberText(i), 0});
        else
            members.push_back({memberName(i), std::string(16, '\xFF') + memberText(i), 8});
    }
    return MakeZip(members);
}

// Names in UTF-8, flagged so; the tests run in the C locale, as the command
// line does.
std::string zipOfUtf8Names(const Folder&)
{
    // 0x800 is bit 11 of a zip member's flags, which declares its name to be UTF-8.
    return MakeZip({{"Spiel f\xC3\xBCr J\xC3\xBCrgen.tap", memberText(0), 0, 0x800},
                    {"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.tzx", memberText(1), 0, 0x800}});
}

// A disk image that starts with zeros, as a compressed stream made by
// `command` (reading it on its standard input).
std::string zerosFirst(const Folder& folder, const std::string& command)
{
    folder.write("disk.img", std::string(4096, '\0') + memberText(0));
    // The tool reads its standard input and so learns no file name. The member's name must
    // therefore come from the archive's: "z.img.gz" gives "z.img".
    folder.run(command + " < disk.img > packed");
    return folder.read("packed");
}
// DamageRow::make is a plain function pointer that takes only the folder, so every command needs a
// small function of its own.
std::string zerosGzip(const Folder& folder) { return zerosFirst(folder, "gzip -c"); }
std::string zerosBzip2(const Folder& folder) { return zerosFirst(folder, "bzip2 -c"); }
std::string zerosXz(const Folder& folder) { return zerosFirst(folder, "xz -c"); }
std::string zerosLzma(const Folder& folder) { return zerosFirst(folder, "lzma -c"); }
std::string zerosGzipInZip(const Folder& folder)
{
    return MakeZip({{"disk.img.gz", zerosFirst(folder, "gzip -c")}});
}

// Bytes after the compressed stream, as gzip warns of and ignores.
std::string tailAfter(const Folder& folder, const std::string& command)
{
    folder.write("data", memberText(0));
    folder.run(command + " < data > packed");
    // The tail starts with a zero byte, hence the explicit length. It carries a different text
    // from the stream, and DamageTable expects it as a source of its own with at least one line.
    return folder.read("packed") + std::string("\0\xFF", 2) + memberText(1);
}
std::string tailAfterGzip(const Folder& folder) { return tailAfter(folder, "gzip -c"); }
std::string tailAfterBzip2(const Folder& folder) { return tailAfter(folder, "bzip2 -c"); }

std::vector<std::string> manyDamagedSources()
{
    // All 2000 members are expected, the damaged ones too: failing to unpack one does not take its
    // name off the list.
    std::vector<std::string> names;
    for (int i = 0; i < kManyMembers; ++i)
        names.push_back("d.zip/" + memberName(i));
    return names;
}

// In ManyDamagedZipMembers 2000 / 100 = 20 members are good, so 1980 problems are expected, one
// for each damaged member.
INSTANTIATE_TEST_SUITE_P(
    Archives, DamageTable,
    ::testing::Values(
        DamageRow{"DamagedTarHeader", "h.tar", tarWithDamagedHeader, {"h.tar/m0.bin", "h.tar/m2.bin"}, 2},
        DamageRow{"TarHardLinkWithData", "l.tar", tarHardLinkWithData, {"l.tar/a.bin", "l.tar/c.bin"}, 1},
        DamageRow{"ManyDamagedZipMembers", "d.zip", zipOfManyDamaged, manyDamagedSources(),
                  kManyMembers - kManyMembers / 100},
        DamageRow{"ZerosFirstGzip", "z.img.gz", zerosGzip, {"z.img.gz/z.img"}, 0},
        DamageRow{"ZerosFirstBzip2", "z.img.bz2", zerosBzip2, {"z.img.bz2/z.img"}, 0},
        DamageRow{"ZerosFirstXz", "z.img.xz", zerosXz, {"z.img.xz/z.img"}, 0},
        DamageRow{"ZerosFirstLzma", "z.img.lzma", zerosLzma, {"z.img.lzma/z.img"}, 0},
        DamageRow{"ZerosFirstInZip", "z.zip", zerosGzipInZip, {"z.zip/disk.img.gz/disk.img"}, 0},
        DamageRow{"TailAfterGzip", "t.bin.gz", tailAfterGzip,
                  {"t.bin.gz/t.bin", "t.bin.gz (after the compressed data)"}, 1},
        DamageRow{"TailAfterBzip2", "t.bin.bz2", tailAfterBzip2,
                  {"t.bin.bz2/t.bin", "t.bin.bz2 (after the compressed data)"}, 1},
        DamageRow{"Utf8Names", "u.zip", zipOfUtf8Names,
                  {"u.zip/Spiel f\xC3\xBCr J\xC3\xBCrgen.tap", "u.zip/\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.tzx"}, 0}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.label); });


TEST(Damage, ArchiveThatCannotBeOpenedIsScannedAsBytes)
{
    Folder folder;
    // Begins with the signature of a zip member, followed by bytes that make no usable header. The
    // length of 8 is given because the literal holds a zero byte.
    folder.write("bad.zip", std::string("PK\x03\x04\x14\x00\xff\xff", 8) + std::string(40, '\xee') + kCredits + "\n");
    const Scanned scanned = Scan(folder / "bad.zip");
    ASSERT_EQ(scanned.problems.size(), 1u);
    EXPECT_EQ(scanned.problems[0].rfind("Cannot read \"bad.zip\". ", 0), 0u) << scanned.problems[0];
    // The problem is reported, yet the result equals a plain scan of the file, so its readable
    // text is not lost.
    EXPECT_TRUE(SameResult(scanned.result, Alone(folder / "bad.zip")));
}

TEST(Damage, UnsupportedMethodSkipsThatMember)
{
    Folder folder;
    writeMembers(folder);
    // Method 17 is one the reader cannot unpack. It stands between two readable members to show
    // that reading goes on behind it.
    folder.write("odd.zip", MakeZip({{"credits.txt", kCredits}, {"odd.bin", MixedBytes(5000, 4), 17},
                                     {"z.bin", folder.read("m/z.bin")}}));
    const Scanned scanned = Scan(folder / "odd.zip");
    ASSERT_EQ(scanned.problems.size(), 1u);
    EXPECT_EQ(scanned.problems[0].rfind("Cannot read \"odd.zip/odd.bin\". ", 0), 0u)
        << scanned.problems[0];
    const std::vector<std::string> names = SourceNames(scanned.result);
    // Only the first and last names are fixed, so the test holds whether or not odd.bin itself is
    // listed as a source.
    ASSERT_EQ(names.front(), "odd.zip/credits.txt");
    ASSERT_EQ(names.back(), "odd.zip/z.bin");
    EXPECT_TRUE(SourceEquals(scanned.result, 0, Alone(folder / "m/docs/credits.txt")));
    // Taken from the back for the same reason: z.bin has index 1 or 2, depending on whether
    // odd.bin is listed.
    EXPECT_TRUE(SourceEquals(scanned.result, names.size() - 1, Alone(folder / "m/z.bin")));
}

// Damage anywhere, in archives of every kind and in archives inside them:
// whatever is read, every problem reads as one, and nothing crashes (the
// debug build runs this under AddressSanitizer).
TEST(Damage, RandomDamageIsReportedNeverFatal)
{
    Folder folder;
    folder.write("m/a.txt", kCredits + "\n" + MixedBytes(20'000, 6));
    folder.write("m/b.bin", MixedBytes(30'000, 7));
    folder.run("cd m && tar -czf in.tar.gz a.txt b.bin && zip -q in.zip a.txt b.bin && "
               "zip -q ../outer.zip a.txt in.tar.gz in.zip b.bin && 7z a -bd -bso0 ../t.7z a.txt b.bin && "
               "tar -cJf ../t.tar.xz a.txt in.zip");
    // A fixed start value gives the same damage on every run, so a failing round can be repeated.
    std::uint32_t state = 2024;
    const auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
        state = state * 1664525u + 1013904223u;
        // Drops the low bits, which repeat after very few steps in a generator of this kind.
        return state >> 8;
    };
    for (const char* name : {"outer.zip", "t.7z", "t.tar.xz"}) {
        const std::string original = folder.read(name);
        for (int round = 0; round < 60; ++round) {
            std::string damaged = original;
            // Every fourth round cuts the file short, possibly to nothing; the others change up to
            // four bytes.
            if (round % 4 == 3) {
                damaged.resize(next() % damaged.size());
            } else {
                // Each flip uses a value from 1 to 255, never 0, which would leave the byte as it
                // was.
                for (unsigned flips = 1 + next() % 4; flips > 0; --flips)
                    damaged[next() % damaged.size()] ^= static_cast<char>(1 + next() % 255);
            }
            folder.write("damaged", damaged);
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            const Scanned scanned = Scan(folder / "damaged");
            EXPECT_EQ(scanned.outcome.End, harvest::ScanEnd::Finished);
            for (const std::string& problem : scanned.problems) {
                // The closing quote is left out because a member's path may follow the file's
                // name.
                EXPECT_EQ(problem.rfind("Cannot read \"damaged", 0), 0u) << problem;
                EXPECT_EQ(problem.back(), '.') << problem;
            }
            for (std::size_t i = 0; i < scanned.result.Sources.size(); ++i) {
                EXPECT_EQ(scanned.result.Sources[i].Name.rfind("damaged/", 0), 0u);
                if (i > 0) {
                    // Equal positions are allowed, as a source without lines starts where the next
                    // one does.
                    EXPECT_LE(scanned.result.Sources[i - 1].FirstLine, scanned.result.Sources[i].FirstLine);
                    EXPECT_LE(scanned.result.Sources[i - 1].FirstCredit, scanned.result.Sources[i].FirstCredit);
                }
            }
        }
    }
}

TEST(Encrypted, MemberIsNamedAndTheOthersScanned)
{
    Folder folder;
    writeMembers(folder);
    // The second and third commands add to the existing zip, so only the middle member is
    // encrypted.
    folder.run("cd m && zip -q ../t.zip a.bin && zip -q -P secret ../t.zip docs/credits.txt && zip -q ../t.zip z.bin");
    const Scanned scanned = Scan(folder / "t.zip");
    EXPECT_EQ(scanned.problems,
              std::vector<std::string>{"Cannot read \"t.zip/docs/credits.txt\". It is encrypted."});
    // The encrypted member is reported but, unlike a damaged one, is not listed as a source.
    expectMembers(folder, scanned, "t.zip", {"a.bin", "z.bin"});
}

TEST(Encrypted, SevenZipMember)
{
    Folder folder;
    writeMembers(folder);
    // The -p option alone encrypts the data and leaves the names readable.
    folder.run("cd m && 7z a -bd -bso0 -psecret ../t.7z z.bin");
    const Scanned scanned = Scan(folder / "t.7z");
    ASSERT_EQ(scanned.problems.size(), 1u);
    // Checks only the start of the message, leaving open whether the archive or its member is
    // named.
    EXPECT_EQ(scanned.problems[0].rfind("Cannot read \"t.7z", 0), 0u) << scanned.problems[0];
    EXPECT_EQ(scanned.outcome.End, harvest::ScanEnd::Finished);
}

TEST(Names, AreShownEscapedAndNeverUsedAsPaths)
{
    Folder folder;
    // Covers a path that climbs out of its folder, an absolute path, control characters, bytes
    // that are not UTF-8, and valid UTF-8 containing U+202E, which reverses the direction of the
    // text after it.
    const std::vector<ZipMember> members = {
        {"../../etc/passwd", kCredits},
        {"/tmp/absolute.txt", kCredits},
        {std::string("tab\there\x1b[31m\x7f.txt"), kCredits},
        {"\xff\xfe latin-1.bin", kCredits},
        {"caf\xc3\xa9/\xe2\x80\xaetxt.exe", kCredits},
    };
    folder.write("names.zip", MakeZip(members));
    folder.write("credits.txt", kCredits);
    // The folder is listed before the scan, and the current directory just below, because a
    // relative member name used as a path would end up there.
    const std::vector<std::string> before = folder.listing();
    const std::vector<std::string> here = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::current_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }();
    const Scanned scanned = Scan(folder / "names.zip");
    ASSERT_EQ(SourceNames(scanned.result), (std::vector<std::string>{
                                               "names.zip/../../etc/passwd",
                                               "names.zip//tmp/absolute.txt",
                                               "names.zip/tab\\x09here\\x1B[31m\\x7F.txt",
                                               "names.zip/\\xFF\\xFE latin-1.bin",
                                               "names.zip/caf\xc3\xa9/\\u{202E}txt.exe",
                                           }));
    EXPECT_TRUE(scanned.problems.empty());
    // All members hold the same text, so a single result serves for comparing each of them.
    const result::ScanResult alone = Alone(folder / "credits.txt");
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_TRUE(SourceEquals(scanned.result, i, alone));
    EXPECT_EQ(folder.listing(), before);
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, here);
}

TEST(Files, OpenFailuresAreTheEnginesOwn)
{
    Folder folder;
    writeMembers(folder);
    folder.run("cd m && zip -q ../t.zip a.bin");
    const fs::path locked = folder / "t.zip";
    const int fd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the opened file, not to the process, so this one also stands in the way
    // when the scan opens the same file again in this process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Three ways to fail on opening: no such file, a folder in place of a file, and a file locked
    // by someone else.
    for (const fs::path& path : {folder / "missing.zip", folder / "m", locked}) {
        SCOPED_TRACE(path);
        std::string engine;
        try {
            result::ScanResult result;
            harvest::ExtractRuns(path, 5, result);
        } catch (const harvest::FileError& e) {
            engine = e.what();
        }
        // Shows that the engine really refused the path; otherwise there would be no message to
        // compare with.
        ASSERT_FALSE(engine.empty());
        result::ScanResult result;
        // A failed open must leave an earlier result untouched, unlike a cancelled scan, which
        // empties it.
        harvest::AddFoundString("kept from before", result);
        harvest::ScanControl control;
        try {
            sources::ScanPath(path, sources::ScanSettings{}, result, control);
            ADD_FAILURE() << "no error";
        } catch (const harvest::FileError& e) {
            EXPECT_EQ(e.operation(), harvest::FileError::Operation::Open);
            EXPECT_EQ(std::string(e.what()), engine);
        }
        ASSERT_EQ(result.AllStrings.size(), 1u);
        EXPECT_EQ(result.AllStrings[0], "kept from before");
    }
    ::close(fd);
    // Not left locked after a scan.
    Scan(locked);
    // If the scan had kept its descriptor open with a lock on it, this attempt would fail at once
    // because of LOCK_NB.
    const int again = ::open(locked.c_str(), O_RDONLY);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST(Control, ProgressCountsTheArchivesBytes)
{
    Folder folder;
    writeMembers(folder);
    folder.run("tar -C m -cJf t.tar.xz" MEMBERS);
    result::ScanResult result;
    harvest::ScanControl control;
    sources::ScanPath(folder / "t.tar.xz", sources::ScanSettings{}, result, control);
    // The total is the size of the packed file, not of its members, and it has to be reached
    // exactly by the end.
    EXPECT_EQ(control.BytesTotal.load(), fs::file_size(folder / "t.tar.xz"));
    EXPECT_EQ(control.BytesDone.load(), control.BytesTotal.load());
}

TEST(Control, CancelStopsTheScan)
{
    Folder folder;
    writeMembers(folder);
    folder.run("cd m && zip -q -r ../t.zip" MEMBERS);
    result::ScanResult result;
    harvest::AddFoundString("from an earlier scan", result);
    harvest::ScanControl control;
    // Set before the scan starts, so the outcome does not depend on timing.
    control.Cancel = true;
    const sources::ScanOutcome outcome = sources::ScanPath(folder / "t.zip", sources::ScanSettings{}, result, control);
    EXPECT_EQ(outcome.End, harvest::ScanEnd::Cancelled);
    EXPECT_TRUE(outcome.Problems.empty());
    // The string from the earlier scan is gone too: the result is emptied even when nothing is
    // read after that.
    EXPECT_TRUE(result.AllStrings.empty());
}

TEST(Control, MemoryBudgetNamesTheMember)
{
    Folder folder;
    writeMembers(folder);
    folder.run("cd m && zip -q ../t.zip docs/credits.txt a.bin");
    const result::ScanResult credits = Alone(folder / "m/docs/credits.txt");
    result::ScanResult result;
    harvest::ScanControl control;
    // Room for the first member's lists, not for the second's.
    sources::ScanSettings settings;
    // Exactly what the lists of credits.txt take when it is scanned alone, so the first member
    // fits and a.bin runs over.
    settings.MemoryBudget = credits.AllStrings.allocatedBytes() + credits.CreditLines.allocatedBytes();
    try {
        sources::ScanPath(folder / "t.zip", settings, result, control);
        ADD_FAILURE() << "no error";
    } catch (const harvest::MemoryLimitError& e) {
        // The error carries the archive's absolute path followed by the member's name, while the
        // sources in the result begin with the bare file name.
        EXPECT_EQ(e.name(), (fs::absolute(folder.path()) / "t.zip/a.bin").string());
        // The position has to lie within a.bin, which is 700,000 bytes long, and past its start.
        EXPECT_GT(e.stoppedAt(), 0u);
        EXPECT_LE(e.stoppedAt(), 700'000u);
    }
    // What was listed stays.
    ASSERT_EQ(SourceNames(result), (std::vector<std::string>{"t.zip/docs/credits.txt", "t.zip/a.bin"}));
    EXPECT_TRUE(SourceEquals(result, 0, credits));
}

} // namespace
