// The program as a user runs it: quelvar --print with a table of command
// lines, its output checked against the engine's own lists.
#include "program.h"

#include "formats/zx/tests/fixtures.h"
#include "harvest/harvest.h"
#include "sources/tests/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using clitest::Outcome;
using clitest::Quelvar;
using clitest::Shell;

// A private folder of fixtures, made once for all tests.
class Fixtures : public ::testing::Environment {
public:
    static fs::path root;

    void SetUp() override
    {
        char pattern[] = "/tmp/quelvar-cli-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Strings, credits, runs under and over the Tolerance, punctuation.
        Write("game.tap", "\x13\x00\x00GAME      \x1b\x00Press any key to start\x00" "by Joe Bloggs\x80HI\x01"
                          "(c) 1985 Firm Ltd\xff%%%%%%\x00Version 1.2 cracked by X\x00SHORT\x00"s);
        Write("b.bin", "Hello there\x00 Copyright 1984 Someone\x0a\x02" "ab\x03Twelve chars"s);
        Write("empty", "");
        // An archive of two of them, in a folder of its own.
        fs::create_directory(root / "zipped");
        const std::string zip = "cd '" + root.string() + "' && zip -q -X zipped/tapes.zip game.tap b.bin";
        ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
        Write("weird\tname\n\xff.bin", "A string in a weird file\x00Written by Nobody\x00"s);
        // A mixed folder: many small files, two with more output than a
        // worker's buffer, an empty one, a dangling link, a link to a
        // folder (not followed) and a named pipe (skipped).
        fs::create_directories(root / "mixed/sub/deeper");
        std::mt19937 random(7);
        const char* words[] = {"LOADING", "by Someone", "Player One", "(c) 1986", "HIGH SCORE", "cracked by ACE"};
        for (int i = 0; i < 60; ++i) {
            std::string bytes;
            const int count = (i == 5 || i == 40) ? 150000 : static_cast<int>(random() % 40);
            for (int k = 0; k < count; ++k) {
                bytes += words[random() % 6];
                bytes += static_cast<char>(random() % 32);
            }
            const std::string folder = i % 3 == 0 ? "mixed/" : i % 3 == 1 ? "mixed/sub/" : "mixed/sub/deeper/";
            Write(folder + "f" + std::to_string(i) + ".bin", bytes);
        }
        Write("mixed/sub/empty.tap", "");
        fs::create_symlink("nowhere", root / "mixed/dangling");
        fs::create_directory_symlink("sub", root / "mixed/link-to-sub");
        fs::create_symlink("f0.bin", root / "mixed/link-to-f0");
        ASSERT_EQ(::mkfifo((root / "mixed/pipe").c_str(), 0600), 0);
        // A real tape, alone and zipped.
        fs::create_directory(root / "zx");
        using zxtest::Cat;
        const zxtest::Bytes tape = zxtest::TapProgram(
            "JETSET", 10,
            Cat({zxtest::BasicLine(10, Cat({{0xEA}, zxtest::Text("(c) 1984 Matthew Smith")})),
                 zxtest::BasicLine(20, Cat({{0xF5}, zxtest::Text("\"Press any key\"")}))}));
        Write("zx/jsw.tap", std::string(tape.begin(), tape.end()));
        const std::string zipTape = "cd '" + root.string() + "/zx' && zip -q -X jsw.zip jsw.tap";
        ASSERT_EQ(std::system(zipTape.c_str()), 0) << zipTape;
        // A snapshot whose memory holds a credit only once inflated.
        zxtest::Bytes page(16384, 0);
        const zxtest::Bytes note = zxtest::Text("1.0 by Nick of GDC");
        std::copy(note.begin(), note.end(), page.begin() + 100);
        const zxtest::Bytes snapshot =
            zxtest::Szx(1, {zxtest::SzxCreator("Spectaculator", 1, 2), zxtest::SzxRamPage(0, page, true)});
        Write("zx/demo.szx", std::string(snapshot.begin(), snapshot.end()));
        // A tape's head followed by zeros, past the size any image is
        // decoded at (sparse: it takes no room on disk).
        Write("zx/huge.tap", std::string(tape.begin(), tape.end()));
        fs::resize_file(root / "zx/huge.tap", (std::uint64_t{64} << 20) + 1);
        const std::string zipHuge = "cd '" + root.string() + "/zx' && zip -q -X huge.zip huge.tap";
        ASSERT_EQ(std::system(zipHuge.c_str()), 0) << zipHuge;
    }

    void TearDown() override { fs::remove_all(root); }

    static void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
};
fs::path Fixtures::root;

harvest::ScanResult Scan(const fs::path& path, int tolerance = 5)
{
    harvest::ScanResult result;
    harvest::ExtractRuns(Fixtures::root / path, tolerance, result);
    return result;
}

// The expected text output, formatted here with printf.
struct Expect {
    bool names = false;
    const char* radix = nullptr; // printf conversion of the offsets, e.g. "%7" PRIx64
    bool all = true;
    bool credits = false;
    int tolerance = 5;
};

// The lines of `paths`, each file named by itself or, when `shownAs` is
// given, by the name in the same place there (an archive's member).
std::string Expected(const std::vector<std::string>& paths, const Expect& e,
                     const std::vector<std::string>& shownAs = {})
{
    std::string text;
    const bool marks = e.all && e.credits;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::string& path = paths[k];
        const std::string& name = shownAs.empty() ? path : shownAs[k];
        const harvest::ScanResult r = Scan(path, e.tolerance);
        auto put = [&](std::uint64_t offset, const char* mark, std::string_view line) {
            if (e.names)
                text += name + ": ";
            if (e.radix) {
                char number[32];
                std::snprintf(number, sizeof number, e.radix, offset);
                text += number;
                text += ' ';
            }
            if (marks)
                text += mark;
            text.append(line);
            text += '\n';
        };
        if (e.all)
            for (std::size_t i = 0; i < r.AllStrings.size(); ++i)
                put(r.Offset(i), "all: ", r.AllStrings[i]);
        if (e.credits)
            for (std::size_t j = 0; j < r.CreditLines.size(); ++j)
                put(r.Offset(r.AllStringsLine(j)), "credit: ", r.CreditLines[j]);
    }
    return text;
}

// Equal texts, or a failure naming the first line that differs (gtest's
// own diff of two large texts takes far too long).
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t line = 1, start = 0;
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common && actual[i] == expected[i]; ++i)
        if (actual[i] == '\n') {
            ++line;
            start = i + 1;
        }
    auto lineAt = [&](const std::string& text) {
        const std::size_t end = text.find('\n', start);
        return ::testing::PrintToString(text.substr(start, end == std::string::npos ? end : end - start));
    };
    return ::testing::AssertionFailure() << "line " << line << " differs (" << actual.size() << " against "
                                         << expected.size() << " bytes):\n  actual:   " << lineAt(actual)
                                         << "\n  expected: " << lineAt(expected);
}

std::string OpenError(const std::string& path, int error)
{
    return "quelvar: Cannot open file \"" + (Fixtures::root / path).string() + "\". " + std::strerror(error) + ".\n";
}

TEST(Lister, CommandLinesAgainstTheEnginesLists)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status = 0;
        std::string err = {};
    };
    const Expect plain;
    const Case cases[] = {
        {{"game.tap"}, Expected({"game.tap"}, plain)},
        {{"--credits", "game.tap"}, Expected({"game.tap"}, {.all = false, .credits = true})},
        {{"--both", "game.tap"}, Expected({"game.tap"}, {.credits = true})},
        {{"-n", "8", "game.tap"}, Expected({"game.tap"}, {.tolerance = 8})},
        {{"--tolerance=$2", "game.tap"}, Expected({"game.tap"}, {.tolerance = 2})},
        {{"-n", "0", "b.bin"}, Expected({"b.bin"}, {.tolerance = 0})},
        {{"-t", "game.tap"}, Expected({"game.tap"}, {.radix = "%7" PRIx64})},
        {{"-t", "d", "game.tap"}, Expected({"game.tap"}, {.radix = "%7" PRIu64})},
        {{"-to", "--both", "game.tap"}, Expected({"game.tap"}, {.radix = "%7" PRIo64, .credits = true})},
        {{"game.tap", "b.bin", "empty"}, Expected({"game.tap", "b.bin", "empty"}, {.names = true})},
        {{"--no-names", "game.tap", "b.bin"}, Expected({"game.tap", "b.bin"}, plain)},
        {{"-f", "b.bin"}, Expected({"b.bin"}, {.names = true})},
        {{"--names", "-t", "--credits", "b.bin", "game.tap"},
         Expected({"b.bin", "game.tap"}, {.names = true, .radix = "%7" PRIx64, .all = false, .credits = true})},
        {{"-r", "mixed/sub/deeper"},
         Expected({"mixed/sub/deeper/f11.bin", "mixed/sub/deeper/f14.bin", "mixed/sub/deeper/f17.bin",
                   "mixed/sub/deeper/f2.bin", "mixed/sub/deeper/f20.bin", "mixed/sub/deeper/f23.bin",
                   "mixed/sub/deeper/f26.bin", "mixed/sub/deeper/f29.bin", "mixed/sub/deeper/f32.bin",
                   "mixed/sub/deeper/f35.bin", "mixed/sub/deeper/f38.bin", "mixed/sub/deeper/f41.bin",
                   "mixed/sub/deeper/f44.bin", "mixed/sub/deeper/f47.bin", "mixed/sub/deeper/f5.bin",
                   "mixed/sub/deeper/f50.bin", "mixed/sub/deeper/f53.bin", "mixed/sub/deeper/f56.bin",
                   "mixed/sub/deeper/f59.bin", "mixed/sub/deeper/f8.bin"},
                  {.names = true})},
        {{"zipped/tapes.zip"},
         Expected({"game.tap", "b.bin"}, {.names = true}, {"zipped/tapes.zip/game.tap", "zipped/tapes.zip/b.bin"})},
        {{"--no-names", "--credits", "zipped/tapes.zip"},
         Expected({"game.tap", "b.bin"}, {.all = false, .credits = true})},
        {{"--raw", "zipped/tapes.zip"}, Expected({"zipped/tapes.zip"}, plain)},
        {{"b.bin", "missing.tap", "game.tap"}, Expected({"b.bin", "game.tap"}, {.names = true}), 1,
         OpenError("missing.tap", ENOENT)},
        {{"mixed/sub", "b.bin"}, Expected({"b.bin"}, {.names = true}), 1, OpenError("mixed/sub", EISDIR)},
        {{"-n", "abc", "game.tap"}, "", 2, "quelvar: 'abc' is not a valid integer value.\n"},
        {{"-n", "5", "-q", "--bogus", "game.tap"}, "", 2, "quelvar: unknown option '--bogus' (see quelvar --help)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--print"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome run = Quelvar(args, Fixtures::root);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(SameText(run.out, c.out));
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Lister, RecursiveWalkOrderAndWhatItSkips)
{
    const Outcome run = Quelvar({"--print", "-r", "-q", "mixed"}, Fixtures::root);
    EXPECT_EQ(run.status, 1); // the dangling link
    EXPECT_EQ(run.err, OpenError("mixed/dangling", ENOENT));
    // Every file once, in byte order of names, depth first; the link to a
    // file is scanned, the link to a folder and the pipe are not.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Fixtures::root / "mixed"))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(Fixtures::root).string());
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        // "/" sorts as the separator it is: a folder's entries by name.
        return fs::path(a) < fs::path(b);
    });
    EXPECT_TRUE(SameText(run.out, Expected(files, {.names = true})));
}

TEST(Lister, SameOutputWhateverTheNumberOfJobs)
{
    const std::vector<std::string> base{"--print", "-r", "-q", "--both", "-t", "mixed", "game.tap", "zipped", "mixed/sub"};
    auto with = [&](const char* jobs) {
        std::vector<std::string> args = base;
        args.insert(args.begin() + 1, {"-j", jobs});
        return Quelvar(args, Fixtures::root);
    };
    const Outcome one = with("1");
    ASSERT_GT(one.out.size(), std::size_t{4} << 20); // some items stream more than a buffer
    for (const char* jobs : {"2", "5"}) {
        const Outcome many = with(jobs);
        EXPECT_EQ(many.status, one.status);
        EXPECT_TRUE(SameText(many.out, one.out)) << "-j " << jobs << " against -j 1";
        EXPECT_EQ(many.err, one.err);
    }
}

// Reads a TSV or JSON Lines listing back and compares every field with the
// engine's lists, for a file whose name holds a tab, a newline and a byte
// that is not UTF-8.
TEST(Lister, TsvAndJsonLinesCarryEveryField)
{
    const std::string weird = "weird\tname\n\xff.bin";
    const harvest::ScanResult weirdResult = Scan(weird);
    const harvest::ScanResult gameResult = Scan("game.tap");
    ASSERT_FALSE(weirdResult.CreditLines.empty());

    std::string tsv = "source\toffset\tlist\ttext\n";
    std::string json;
    auto rows = [&](const std::string& tsvName, const std::string& jsonName, const harvest::ScanResult& r) {
        auto row = [&](std::uint64_t offset, const char* list, std::string_view text) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%" PRIx64, offset);
            tsv += tsvName + "\t" + hex + "\t" + list + "\t" + std::string(text) + "\n";
            json += "{\"source\":\"" + jsonName + "\",\"offset\":" + std::to_string(offset) + ",\"list\":\"" + list +
                    "\",\"text\":\"" + std::string(text) + "\"}\n";
        };
        for (std::size_t i = 0; i < r.AllStrings.size(); ++i)
            row(r.Offset(i), "all", r.AllStrings[i]);
        for (std::size_t j = 0; j < r.CreditLines.size(); ++j)
            row(r.Offset(r.AllStringsLine(j)), "credit", r.CreditLines[j]);
    };
    // None of these lines holds a backslash or a quote, so only the names
    // need their escapes.
    rows("weird\\tname\\n\\xff.bin", "weird\\tname\\n\\udcff.bin", weirdResult);
    rows("game.tap", "game.tap", gameResult);

    const Outcome tsvRun = Quelvar({"--print", "--both", "--format", "tsv", weird, "game.tap"}, Fixtures::root);
    EXPECT_EQ(tsvRun.status, 0);
    EXPECT_TRUE(SameText(tsvRun.out, tsv));
    const Outcome jsonRun = Quelvar({"--print", "--both", "--format=jsonl", weird, "game.tap"}, Fixtures::root);
    EXPECT_EQ(jsonRun.status, 0);
    EXPECT_TRUE(SameText(jsonRun.out, json));
}

// A file of several of the pieces the lister writes while the scan goes on
// lists exactly what one scan of it gives, in every format, whether it is
// written as it is scanned (first in the order) or after another file.
TEST(Lister, FileOfManyPiecesListsAsOneScan)
{
    std::mt19937 random(11);
    const char* words[] = {"LOADING", "by Someone", "Player One", "(c) 1986", "HIGH SCORE", "Written by Nobody"};
    std::string bytes;
    while (bytes.size() < (std::size_t{13} << 20)) {
        if (random() % 5000 == 0)
            bytes.append(70000 + random() % 70000, static_cast<char>('A' + random() % 26)); // runs past a piece's end
        else
            bytes += words[random() % 6];
        bytes += static_cast<char>(random() % 2 ? random() % 32 : 0x80 + random() % 128);
    }
    Fixtures::Write("pieces.bin", bytes);
    const harvest::ScanResult r = Scan("pieces.bin");
    ASSERT_GT(r.CreditLines.size(), std::size_t{1000});

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> paths;
        Expect expect;
    };
    const Case cases[] = {
        {{}, {"pieces.bin"}, {}},
        {{"--both", "-t", "x"}, {"pieces.bin"}, {.radix = "%7" PRIx64, .credits = true}},
        {{"--credits", "-t", "d"}, {"pieces.bin"}, {.radix = "%7" PRIu64, .all = false, .credits = true}},
        {{"-j", "2", "--both"}, {"game.tap", "pieces.bin"}, {.names = true, .credits = true}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--print"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome run = Quelvar(args, Fixtures::root);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(SameText(run.out, Expected(c.paths, c.expect)));
        EXPECT_EQ(run.err, "");
    }

    // The lines are printable ASCII: only a backslash and a quote need
    // escapes (a byte with bit 7 set ends a word with a character of its own).
    std::string json;
    auto row = [&](std::uint64_t offset, const char* list, std::string_view text) {
        json += "{\"source\":\"pieces.bin\",\"offset\":" + std::to_string(offset) + ",\"list\":\"" + list +
                "\",\"text\":\"";
        for (const char c : text) {
            if (c == '\\' || c == '"')
                json += '\\';
            json += c;
        }
        json += "\"}\n";
    };
    for (std::size_t i = 0; i < r.AllStrings.size(); ++i)
        row(r.Offset(i), "all", r.AllStrings[i]);
    for (std::size_t j = 0; j < r.CreditLines.size(); ++j)
        row(r.Offset(r.AllStringsLine(j)), "credit", r.CreditLines[j]);
    const Outcome jsonRun = Quelvar({"--print", "--both", "--format=jsonl", "pieces.bin"}, Fixtures::root);
    EXPECT_EQ(jsonRun.status, 0);
    EXPECT_TRUE(SameText(jsonRun.out, json));
    fs::remove(Fixtures::root / "pieces.bin");
}

// Bytes whose length shows only by reading them to the end list as the same
// bytes in a file do: standard input, a named pipe, /dev/stdin.
TEST(Lister, StreamsListAsTheFileDoes)
{
    std::string bytes;
    {
        std::ifstream in(Fixtures::root / "game.tap", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string expected = Expected({"game.tap"}, {});
    ASSERT_FALSE(expected.empty());
    const fs::path fifo = Fixtures::root / "stream.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool viaFifo = false;
    };
    const Case cases[] = {
        {"dash", {"--print", "-"}},
        {"no path", {"--print"}},
        {"/dev/stdin", {"--print", "/dev/stdin"}},
        {"named pipe", {"--print", fifo.string()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread writer;
        if (c.viaFifo)
            writer = std::thread([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
        const Outcome run = Quelvar(c.args, Fixtures::root, {}, SIZE_MAX,
                                    c.viaFifo ? std::optional<std::string>() : std::optional<std::string>(bytes));
        if (writer.joinable())
            writer.join();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(SameText(run.out, expected));
        EXPECT_EQ(run.err, "");
    }
    fs::remove(fifo);

    const Outcome hello = Quelvar({"--print"}, Fixtures::root, {}, SIZE_MAX, "HELLO\0"s);
    EXPECT_EQ(hello.out, "HELLO\n");
    // Named among files, standard input is a source like the others.
    const Outcome among = Quelvar({"--print", "b.bin", "-"}, Fixtures::root, {}, SIZE_MAX, "\x01Piped words\x02"s);
    EXPECT_EQ(among.out, Expected({"b.bin"}, {.names = true}) + "-: Piped words\n");

    // A closed standard input is named as such, alone or among files.
    const Outcome closed = Shell("exec \"$Q\" --print <&-", Fixtures::root);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "");
    EXPECT_EQ(closed.err, "quelvar: Cannot read standard input. "s + std::strerror(EBADF) + ".\n");
    const Outcome closedAmong = Shell("exec \"$Q\" --print b.bin - b.bin <&-", Fixtures::root);
    EXPECT_EQ(closedAmong.status, 1);
    EXPECT_EQ(closedAmong.out, Expected({"b.bin", "b.bin"}, {.names = true}));
    EXPECT_EQ(closedAmong.err, closed.err);

    // A /proc file reports size 0 but has bytes.
    std::string version;
    {
        std::ifstream in("/proc/version", std::ios::binary);
        version.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(version.empty());
    const Outcome proc = Quelvar({"--print", "/proc/version"}, Fixtures::root);
    const Outcome piped = Quelvar({"--print", "-"}, Fixtures::root, {}, SIZE_MAX, version);
    EXPECT_FALSE(proc.out.empty());
    EXPECT_EQ(proc.out, piped.out);
}

// A stream far larger than the address space the program may have is
// listed whole: its lines go out as they are found, none kept. With
// --structure its strings are not kept either.
TEST(Lister, StreamsListInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"--print", "24000000\n"},
        {"--print --credits", "24000000\n"},
        {"--print --both", "48000000\n"},
        {"--print --structure", "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = Shell("ulimit -v 400000 && yes 'Written by Some One else' | head -c 600000000 | "
                                  "\"$Q\" "s + c.args + " | wc -l",
                                  Fixtures::root);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// Names are shown escaped wherever the output is plain text (line prefixes
// and messages), so a name cannot move the terminal's cursor or turn text
// around; TSV keeps every byte, in its own escapes.
TEST(Lister, NamesWithControlCharactersAreEscaped)
{
    const std::string name = "esc\x1b[2J\xe2\x80\xae" "txt.bin";
    Fixtures::Write(name, "\x01Hidden words\x02"s);
    const Outcome text = Quelvar({"--print", name, "b.bin", "gone\x1b.bin"}, Fixtures::root);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "esc\\x1B[2J\\u{202E}txt.bin: Hidden words\n" + Expected({"b.bin"}, {.names = true}));
    EXPECT_EQ(text.err, "quelvar: Cannot open file \"" + (Fixtures::root / "gone").string() + "\\x1B.bin\". " +
                            std::strerror(ENOENT) + ".\n");
    const Outcome tsv = Quelvar({"--print", "--format", "tsv", name}, Fixtures::root);
    EXPECT_EQ(tsv.out, "source\toffset\tlist\ttext\nesc\\x1b[2J\xe2\x80\xae" "txt.bin\t1\tall\tHidden words\n");
    fs::remove(Fixtures::root / name);
}

// The bytes a TSV field or a JSON string stands for.
std::string FromTsv(std::string_view field)
{
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            bytes += field[i];
            continue;
        }
        const char c = field[++i];
        if (c == 'x') {
            bytes += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
    }
    return bytes;
}

std::string FromJson(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        if (c != 'u') {
            bytes += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
            continue;
        }
        const unsigned code = static_cast<unsigned>(std::stoul(std::string(text.substr(i + 1, 4)), nullptr, 16));
        i += 4;
        if (code >= 0xDC80 && code <= 0xDCFF) // a byte that is not UTF-8
            bytes += static_cast<char>(code & 0xFF);
        else if (code < 0x80)
            bytes += static_cast<char>(code);
        else if (code < 0x800)
            bytes += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
        else
            bytes += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (code & 0x3F))};
    }
    return bytes;
}

// TSV and JSON Lines give every member's name as its exact bytes, whatever
// they hold: an escape's own text stays apart from the byte it stands for.
TEST(Lister, MemberNamesReadBackAsTheirBytes)
{
    // (A zip name's backslash is read as a folder mark: none here.)
    const std::vector<std::string> names = {"esc\x1b[31mRED", "rtl\xe2\x80\xae" "txt.bin", "bad\xff.bin",
                                            "new\nline", "tab\there"};
    std::vector<archivetest::ZipMember> members;
    for (const std::string& name : names)
        members.push_back({name, "\x01Member words\x02"});
    Fixtures::Write("names.zip", archivetest::MakeZip(members));

    const Outcome tsv = Quelvar({"--print", "--format", "tsv", "names.zip"}, Fixtures::root);
    const Outcome jsonl = Quelvar({"--print", "--format", "jsonl", "names.zip"}, Fixtures::root);
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    std::vector<std::string> fromTsv, fromJson;
    std::istringstream tsvLines(tsv.out), jsonLines(jsonl.out);
    std::string line;
    std::getline(tsvLines, line); // the header
    while (std::getline(tsvLines, line))
        fromTsv.push_back(FromTsv(line.substr(0, line.find('\t'))));
    const std::string key = "{\"source\":\"";
    while (std::getline(jsonLines, line)) {
        ASSERT_TRUE(line.starts_with(key)) << line;
        std::size_t end = key.size();
        while (line[end] != '"')
            end += line[end] == '\\' ? 2 : 1;
        fromJson.push_back(FromJson(std::string_view(line).substr(key.size(), end - key.size())));
    }
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back("names.zip/" + name);
    EXPECT_EQ(fromTsv, expected);
    EXPECT_EQ(fromJson, expected);
    // Plain text shows them escaped.
    const Outcome text = Quelvar({"--print", "-f", "names.zip"}, Fixtures::root);
    EXPECT_NE(text.out.find("names.zip/esc\\x1B[31mRED: Member words\n"), std::string::npos) << text.out;
    fs::remove(Fixtures::root / "names.zip");
}

TEST(Lister, ClosedPipeEndsQuietly)
{
    const Outcome run = Quelvar({"--print", "-r", "-j", "2", "mixed/sub"}, Fixtures::root, {}, 100);
    EXPECT_GE(run.out.size(), 100u);
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "");
}

// No display, and no platform plugin: a program that made any GUI object
// would fail here, or at least report the plugins it looked at.
TEST(Lister, NeedsNoDisplay)
{
    const std::map<std::string, std::string> noDisplay = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"QT_DEBUG_PLUGINS", "1"}};
    const Outcome run = Quelvar({"--print", "game.tap"}, Fixtures::root, noDisplay);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(SameText(run.out, Expected({"game.tap"}, {})));
    EXPECT_EQ(run.err, "");

    const Outcome help = Quelvar({"--help"}, Fixtures::root, noDisplay);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--print", "--credits", "--both", "--structure", "--tolerance", "--offsets", "--names", "--no-names",
                               "--recursive", "--format", "--raw", "--screens", "--force", "--jobs", "--quiet", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    const Outcome version = Quelvar({"--version"}, Fixtures::root, noDisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("quelvar ")) << version.out;

    const Outcome bad = Quelvar({"--frobnicate", "game.tap"}, Fixtures::root, noDisplay);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "quelvar: unknown option '--frobnicate' (see quelvar --help)\n");
}

TEST(Lister, StructureOfTapesInPlaceOfTheStrings)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::optional<std::string> input = std::nullopt;
    };
    std::string tape;
    {
        std::ifstream in(Fixtures::root / "zx/jsw.tap", std::ios::binary);
        tape.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string tooLarge = "Stopped at offset 0: the file is too large to be a tape or disk image\n";
    const std::string header = "source\toffset\tlist\ttext\tkind\tcredit\n";
    const std::vector<Case> cases = {
        // Standard input as the file.
        {{"--structure"},
         "Program: \"JETSET\" LINE 10\nData: 49 bytes\n10 REM (c) 1984 Matthew Smith\n20 PRINT \"Press any key\"\n",
         tape},
        {{"--structure", "--credits", "-f", "-"}, "-: 10 REM (c) 1984 Matthew Smith\n", tape},
        // Too large to decode, as a file and as a member; not a credit.
        {{"--structure", "huge.tap"}, tooLarge},
        {{"--structure", "huge.zip"}, "huge.zip/huge.tap: " + tooLarge},
        {{"--structure", "--credits", "huge.tap"}, ""},
        {{"--structure", "jsw.tap"},
         "Program: \"JETSET\" LINE 10\nData: 49 bytes\n10 REM (c) 1984 Matthew Smith\n20 PRINT \"Press any key\"\n"},
        // No structure is no error; names and offsets as for strings.
        {{"--structure", "--credits", "-t", "../b.bin", "jsw.tap"}, "jsw.tap:      18 10 REM (c) 1984 Matthew Smith\n"},
        {{"--structure", "--credits", "jsw.zip"}, "jsw.zip/jsw.tap: 10 REM (c) 1984 Matthew Smith\n"},
        {{"--structure", "--raw", "jsw.zip"}, ""},
        {{"--structure", "--format", "tsv", "jsw.zip"},
         header + "jsw.zip/jsw.tap\t0\tstructure\tProgram: \"JETSET\" LINE 10\ttap-header\t0\n"
                  "jsw.zip/jsw.tap\t15\tstructure\tData: 49 bytes\ttap-data\t0\n"
                  "jsw.zip/jsw.tap\t18\tstructure\t10 REM (c) 1984 Matthew Smith\tbasic-line\t1\n"
                  "jsw.zip/jsw.tap\t34\tstructure\t20 PRINT \"Press any key\"\tbasic-line\t0\n"},
        {{"--structure", "--credits", "--format=jsonl", "jsw.tap"},
         "{\"source\":\"jsw.tap\",\"offset\":24,\"list\":\"structure\",\"kind\":\"basic-line\","
         "\"text\":\"10 REM (c) 1984 Matthew Smith\",\"credit\":true}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--print"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = Quelvar(args, Fixtures::root / "zx", {}, SIZE_MAX, c.input);
        EXPECT_EQ(run.status, 0) << c.args.back();
        EXPECT_EQ(run.err, "") << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }
}

// Memory inflated from a snapshot is listed as a source of its own below
// the file, with its own offsets, after the file's own lines.
TEST(Lister, SourcesDerivedFromAFileListedUnderTheirOwnNames)
{
    const std::string header = "source\toffset\tlist\ttext\n";
    const Outcome tsv = Quelvar({"--print", "--both", "--format", "tsv", "demo.szx"}, Fixtures::root / "zx");
    EXPECT_EQ(tsv.status, 0);
    EXPECT_EQ(tsv.out, header + "demo.szx\t8\tall\tCRTR$\n"
                                "demo.szx\t10\tall\tSpectaculator\n"
                                "demo.szx\t34\tall\tRAMPG\n"
                                "demo.szx/RAM bank 0\t64\tall\t1.0 by Nick of GDC\n"
                                "demo.szx/RAM bank 0\t64\tcredit\t1.0 by Nick of GDC\n");
    // Plain text names each line's source, as for an archive's members.
    const Outcome text = Quelvar({"--print", "--credits", "-t", "d", "demo.szx"}, Fixtures::root / "zx");
    EXPECT_EQ(text.out, "demo.szx/RAM bank 0:     100 1.0 by Nick of GDC\n");
    // With --raw the file is its own bytes, and the credit is not there.
    const Outcome raw = Quelvar({"--print", "--raw", "--credits", "demo.szx"}, Fixtures::root / "zx");
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out, "");
    // Its structure: the creator, a credit by its field.
    const Outcome structure = Quelvar({"--print", "--structure", "--credits", "demo.szx"}, Fixtures::root / "zx");
    EXPECT_EQ(structure.out, "demo.szx: Creator: Spectaculator 1.2\n");
}

// A Windows version resource among binary bytes, its texts in UTF-16
// (words at even and odd offsets, as resources are packed): -e l lists
// them as `strings -e l` does, the 7-bit text beside them no more, and
// -e b reads the same block written big-endian.
std::string VersionBlock(bool bigEndian)
{
    const auto wide = [&](std::string_view text, bool ended = true) {
        std::string out;
        for (char c : text)
            out += bigEndian ? "\0"s + c : std::string{c, '\0'};
        return ended ? out + "\0\0"s : out;
    };
    return "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00"s + "plain 7-bit text\x00"s + "\x34\x02" +
           wide("VS_VERSION_INFO") + "\xbd\x04\xef\xfe"s + wide("StringFileInfo") + "\x07" +
           wide("CompanyName") + wide("Example Corp") + wide("LegalCopyright") + "\x01"s +
           wide("(c) 2024 Example Corp") + wide("FileVersion") + wide("1.2.3.4") + wide("   Spaced   ") +
           wide("tab\there") + "\xe9\x00"s + wide("after a high code") + "\x3d\xd8\x00\xde"s +
           wide("Open at the end", false);
}

TEST(Lister, SixteenBitTextListedAsStringsFindsIt)
{
    Fixtures::Write("version.res", VersionBlock(false));
    Fixtures::Write("version-be.res", VersionBlock(true));
    // What `strings -e l -n 5 -t d` prints, but for its rules that differ:
    // "1.2.3.4" is mostly punctuation, "   Spaced   " is trimmed, the tab
    // ends its run, and the run open at the end of the file is dropped.
    const std::string lines = "     35 VS_VERSION_INFO\n"
                              "     71 StringFileInfo\n"
                              "    102 CompanyName\n"
                              "    126 Example Corp\n"
                              "    152 LegalCopyright\n"
                              "    183 (c) 2024 Example Corp\n"
                              "    227 FileVersion\n"
                              "    273 Spaced\n"
                              "    313 after a high code\n";
    for (const char* order : {"l", "b"}) {
        SCOPED_TRACE(order);
        const std::string file = order == "l"s ? "version.res" : "version-be.res";
        const Outcome all = Quelvar({"--print", "-t", "d", "-e", order, file}, Fixtures::root);
        EXPECT_EQ(all.status, 0);
        EXPECT_EQ(all.err, "");
        EXPECT_EQ(all.out, lines);
        const Outcome credits = Quelvar({"--print", "--credits", "--encoding=" + std::string(order), file},
                                        Fixtures::root);
        EXPECT_EQ(credits.out, "VS_VERSION_INFO\nLegalCopyright\n(c) 2024 Example Corp\nFileVersion\n");
    }
    // 7-bit text finds none of it.
    EXPECT_EQ(Quelvar({"--print", "version.res"}, Fixtures::root).out, "plain 7-bit text\n");

    // The same lines from a member of an archive and from a stream, whose
    // offsets count from their own start.
    const std::string zip = "cd '" + Fixtures::root.string() + "' && zip -q -X version.zip version.res";
    ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
    const Outcome member = Quelvar({"--print", "--no-names", "-t", "d", "-e", "l", "version.zip"}, Fixtures::root);
    EXPECT_EQ(member.out, lines);
    const Outcome stream =
        Quelvar({"--print", "-t", "d", "-el", "-"}, Fixtures::root, {}, SIZE_MAX, VersionBlock(false));
    EXPECT_EQ(stream.out, lines);

    // TSV carries the offsets of the 16-bit lines like any other, and
    // their encoding.
    const Outcome tsv = Quelvar({"--print", "--credits", "-e", "l", "--format=tsv", "version.res"}, Fixtures::root);
    EXPECT_EQ(tsv.out, "source\toffset\tlist\ttext\tencoding\n"
                       "version.res\t23\tcredit\tVS_VERSION_INFO\tutf16le\n"
                       "version.res\t98\tcredit\tLegalCopyright\tutf16le\n"
                       "version.res\tb7\tcredit\t(c) 2024 Example Corp\tutf16le\n"
                       "version.res\te3\tcredit\tFileVersion\tutf16le\n");
}

// A PE-like file: a 7-bit stub and section names around a version block in
// UTF-16LE, its words aligned as resources are. --encodings all lists both
// in offset order, each line's encoding in TSV and JSON Lines; the 16-bit
// lines are those `strings -e l -n 5` lists and the 7-bit ones those of
// `strings -a -n 5`, and the same text read a byte off as big-endian is
// left out.
std::string PeLike()
{
    const auto wide = [](std::string_view text) {
        std::string out;
        for (char c : text)
            out += std::string{c, '\0'};
        return out + "\0\0"s;
    };
    return "MZ\x90\x00\x03\x00\x00\x00"s + "This program cannot be run in DOS mode.\r\r\n$\x00"s +
           ".rsrc\x00\x00\x00\x34\x02"s + wide("VS_VERSION_INFO") + "\xbd\x04\xef\xfe"s + wide("StringFileInfo") +
           wide("CompanyName") + wide("Someone Soft") + wide("LegalCopyright") + wide("(c) 2024 Someone") +
           wide("ProductName") + wide("Widget Maker") + "\x01\x02Made by hand\x00\x03"s;
}

// "offset text" lines as `strings -t d` prints them, into (offset, text).
std::vector<std::pair<std::uint64_t, std::string>> StringsLines(const std::string& command)
{
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::istringstream line(buffer);
        std::uint64_t offset = 0;
        line >> offset;
        std::string text;
        std::getline(line >> std::ws, text);
        lines.emplace_back(offset, text);
    }
    ::pclose(pipe);
    return lines;
}

TEST(Lister, AllTextTogetherEachLineWithItsEncoding)
{
    Fixtures::Write("app.exe", PeLike());
    const std::string path = (Fixtures::root / "app.exe").string();
    const auto sixteen = StringsLines("strings -e l -n 5 -t d '" + path + "'");
    const auto seven = StringsLines("strings -a -n 5 -t d '" + path + "'");
    ASSERT_EQ(sixteen.size(), 8u) << "strings from binutils is needed";
    ASSERT_EQ(seven.size(), 3u);

    const Outcome tsv = Quelvar({"--print", "--both", "--encodings", "all", "--format=tsv", "--radix=d", "app.exe"},
                                Fixtures::root);
    EXPECT_EQ(tsv.status, 0);
    std::istringstream rows(tsv.out);
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row, "source\toffset\tlist\ttext\tencoding");
    std::vector<std::pair<std::uint64_t, std::string>> wideRows, sevenRows;
    std::vector<std::string> credits;
    std::uint64_t previous = 0;
    while (std::getline(rows, row)) {
        std::vector<std::string> fields;
        std::istringstream split(row);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << row;
        const std::uint64_t offset = std::stoull(fields[1]);
        if (fields[2] == "credit") {
            credits.push_back(fields[1] + " " + fields[3] + " " + fields[4]);
            continue;
        }
        EXPECT_GE(offset, previous) << row;
        previous = offset;
        EXPECT_NE(fields[4], "utf16be") << row;
        (fields[4] == "utf16le" ? wideRows : sevenRows).emplace_back(offset, fields[3]);
    }
    EXPECT_EQ(wideRows, sixteen);
    EXPECT_EQ(sevenRows, seven);
    // The credit lines after the lines, at the offsets of theirs.
    EXPECT_EQ(credits, (std::vector<std::string>{"62 VS_VERSION_INFO utf16le", "152 Someone Soft utf16le",
                                                 "178 LegalCopyright utf16le", "208 (c) 2024 Someone utf16le",
                                                 "294 Made by hand 7bit"}));

    const Outcome jsonl = Quelvar({"--print", "--credits", "-e", "all", "--format=jsonl", "app.exe"}, Fixtures::root);
    EXPECT_NE(jsonl.out.find(R"({"source":"app.exe","offset":208,"list":"credit","text":"(c) 2024 Someone","encoding":"utf16le"})"),
              std::string::npos)
        << jsonl.out;
    // A 7-bit scan's rows have no encoding field, as before.
    const Outcome plain = Quelvar({"--print", "--format=tsv", "app.exe"}, Fixtures::root);
    EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), "source\toffset\tlist\ttext");
    EXPECT_EQ(Quelvar({"--print", "--format=jsonl", "app.exe"}, Fixtures::root).out.find("encoding"), std::string::npos);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Fixtures);
    return RUN_ALL_TESTS();
}
