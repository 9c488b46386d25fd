// Save As: each format compared with what the lister writes, filtered
// views, and saves that fail, which must leave an existing file untouched
// and nothing else in its folder.
#include "output/save.h"

#include "harvest/harvest.h"
#include "output/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using output::Format;
using output::SaveError;

// A scan of two sources, with offsets and credit links as the engine
// gives them.
result::ScanResult TwoSources()
{
    result::ScanResult result;
    harvest::AddFoundString("Hello there", result, 0x10);
    harvest::AddFoundString("  Cracked  by Bill ", result, 0x2a);
    harvest::AddFoundString("tab\there", result, 0x40); // never from the engine; any bytes must survive
    result.Sources.push_back({"tape.zip/GAME.TZX", result.AllStrings.size(), result.CreditLines.size()});
    harvest::AddFoundString("(C) 1984 ACME", result, 0x5);
    harvest::AddFoundString("PRESS ANY KEY", result, 0x1f0);
    return result;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<cannot read>";
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the command-line lister writes for `result`.
std::string Listed(Format format, const result::ScanResult& result, std::string_view name)
{
    std::string listed;
    output::Style style;
    style.Format = format;
    output::Writer writer(style, [&](std::string_view bytes) { listed += bytes; });
    writer.header();
    output::WriteResult(writer, result, result::Lists{result::List::AllStrings, result::List::CreditLines}, name);
    writer.flush();
    return listed;
}

// A folder of its own for each test, removed after it.
class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "quelvar-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path path(std::string_view name) const { return dir / name; }

    fs::path dir;
    result::ScanResult result = TwoSources();
};

TEST(FormatForName, ByExtensionInAnyCase)
{
    const struct {
        const char* name;
        Format otherwise;
        Format format;
    } cases[] = {
        {"a/b.txt", Format::Tsv, Format::Text},
        {"OUT.TSV", Format::Text, Format::Tsv},
        {"x.jsonl", Format::Text, Format::JsonLines},
        {"x.json", Format::Tsv, Format::Tsv}, // json is not jsonl
        {"lists", Format::JsonLines, Format::JsonLines},
        {"a.tsv/lists", Format::Text, Format::Text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output::FormatForName(c.name, c.otherwise), c.format) << c.name;
}

// Text holds exactly the listed bytes, a newline after each line; with a
// filtered view, only its lines.
TEST_F(Save, TextHoldsTheLines)
{
    output::SaveText(path("all.txt"), {&result.AllStrings, nullptr});
    EXPECT_EQ(ReadFile(path("all.txt")), "Hello there\nCracked  by Bill\ntab\there\n(C) 1984 ACME\nPRESS ANY KEY\n");
    output::SaveText(path("credits.txt"), {&result.CreditLines, nullptr});
    EXPECT_EQ(ReadFile(path("credits.txt")), "Cracked by Bill\n(C) 1984 ACME\n");

    const std::vector<std::size_t> rows{1, 4};
    output::SaveText(path("some.txt"), {&result.AllStrings, &rows});
    EXPECT_EQ(ReadFile(path("some.txt")), "Cracked  by Bill\nPRESS ANY KEY\n");
    const std::vector<std::size_t> none;
    output::SaveText(path("none.txt"), {&result.AllStrings, &none});
    EXPECT_EQ(ReadFile(path("none.txt")), "");
}

// TSV and JSON Lines hold the bytes the command-line lister writes, also
// through filtered views that show every line.
TEST_F(Save, TablesAreTheListersBytes)
{
    std::vector<std::size_t> allRows(result.AllStrings.size()), creditRows(result.CreditLines.size());
    std::iota(allRows.begin(), allRows.end(), std::size_t{0});
    std::iota(creditRows.begin(), creditRows.end(), std::size_t{0});
    for (const Format format : {Format::Tsv, Format::JsonLines}) {
        const std::string listed = Listed(format, result, "tape.zip");
        ASSERT_NE(listed.find("tape.zip/GAME.TZX"), std::string::npos);
        output::SaveTable(path("lists"), format, result, {}, "tape.zip");
        EXPECT_EQ(ReadFile(path("lists")), listed);
        output::SaveTable(path("every"), format, result, {&allRows, &creditRows}, "tape.zip");
        EXPECT_EQ(ReadFile(path("every")), listed);
    }
}

// A result holding 16-bit lines saves each line's encoding, a credit line
// that of its line; one of 7-bit lines only saves as it always did.
TEST_F(Save, TablesCarryEncodingsWhenTheResultHasSixteenBitLines)
{
    output::SaveTable(path("seven.tsv"), Format::Tsv, result, {}, "tape.zip");
    const std::string seven = ReadFile(path("seven.tsv"));
    EXPECT_EQ(seven.substr(0, seven.find('\n')), "source\toffset\tlist\ttext");
    EXPECT_EQ(seven.find("7bit"), std::string::npos);

    result::ScanResult wide;
    wide.AllStrings.push_back("MZ stub text", 2);
    wide.AllStrings.push_back("(c) 2024 Someone", 0x40);
    wide.MarkLast(harvest::Encoding::Utf16Le);
    wide.CreditLines.push_back("(c) 2024 Someone", 1);
    output::SaveTable(path("wide.tsv"), Format::Tsv, wide, {}, "app.exe");
    EXPECT_EQ(ReadFile(path("wide.tsv")), "source\toffset\tlist\ttext\tencoding\n"
                                          "app.exe\t2\tall\tMZ stub text\t7bit\n"
                                          "app.exe\t40\tall\t(c) 2024 Someone\tutf16le\n"
                                          "app.exe\t40\tcredit\t(c) 2024 Someone\tutf16le\n");
    const std::vector<std::size_t> second{1};
    const std::vector<std::size_t> none;
    output::SaveTable(path("wide.jsonl"), Format::JsonLines, wide, {&second, &none}, "app.exe");
    EXPECT_EQ(ReadFile(path("wide.jsonl")),
              "{\"source\":\"app.exe\",\"offset\":64,\"list\":\"all\",\"text\":\"(c) 2024 Someone\","
              "\"encoding\":\"utf16le\"}\n");
}

// A save of many megabytes goes out in many pieces, written on their own
// thread while the next are formatted: all of them, in order.
TEST_F(Save, LargeSavesHoldEveryPieceInOrder)
{
    result::ScanResult big;
    std::string text;
    for (std::uint64_t i = 0; i < 400'000; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? " caf\xc3\xa9\t\\" : " of a big list");
        big.AllStrings.push_back(line, i * 40);
        if (i % 1000 == 0)
            big.CreditLines.push_back(line, i);
        text += line + "\n";
    }
    big.Sources.push_back({"second", 200'000, 200});
    for (const Format format : {Format::Tsv, Format::JsonLines}) {
        output::SaveTable(path("big"), format, big, {}, "big.bin");
        const std::string saved = ReadFile(path("big"));
        EXPECT_GT(saved.size(), 3 * output::Writer::kDefaultBufferSize);
        EXPECT_TRUE(saved == Listed(format, big, "big.bin"));
    }
    output::SaveText(path("big.txt"), {&big.AllStrings, nullptr});
    EXPECT_TRUE(ReadFile(path("big.txt")) == text);
}

// With structure lines, a table save writes them too, through the
// Structure pane's filtered view, and TSV gets the kind and credit fields.
TEST_F(Save, TablesCarryStructureLines)
{
    result.Structure.push_back("Program: GAME", 0, "tap-header", false);
    result.Structure.push_back("10 REM (C) 1984 ACME", 0x15, "basic-line", true);
    result.Structure.push_back("20 PRINT", 0x2a, "basic-line", false);
    result.Sources.back().FirstStructure = 0;
    for (const Format format : {Format::Tsv, Format::JsonLines}) {
        std::string listed;
        output::Style style;
        style.Format = format;
        style.StructureColumns = true;
        output::Writer writer(style, [&](std::string_view bytes) { listed += bytes; });
        writer.header();
        output::WriteResult(writer, result, result::Lists::Every(), "tape.zip");
        writer.flush();
        output::SaveTable(path("lists"), format, result, {}, "tape.zip");
        EXPECT_EQ(ReadFile(path("lists")), listed);
    }
    const std::vector<std::size_t> none;
    const std::vector<std::size_t> credit{1};
    output::SaveTable(path("structure.tsv"), Format::Tsv, result, {&none, &none, &credit}, "tape.zip");
    EXPECT_EQ(ReadFile(path("structure.tsv")), "source\toffset\tlist\ttext\tkind\tcredit\n"
                                               "tape.zip/GAME.TZX\t15\tstructure\t10 REM (C) 1984 ACME\tbasic-line\t1\n");
    // Text of the Structure pane: its lines, one a line.
    output::SaveText(path("structure.txt"), {&result.Structure.Lines, nullptr});
    EXPECT_EQ(ReadFile(path("structure.txt")), "Program: GAME\n10 REM (C) 1984 ACME\n20 PRINT\n");
}

// The panes' filtered views choose the lines of each list.
TEST_F(Save, TableTakesFilteredViews)
{
    const std::vector<std::size_t> allRows{0, 3};
    const std::vector<std::size_t> creditRows{1};
    output::SaveTable(path("some.tsv"), Format::Tsv, result, {&allRows, &creditRows}, "t");
    EXPECT_EQ(ReadFile(path("some.tsv")), "source\toffset\tlist\ttext\n"
                                          "t\t10\tall\tHello there\n"
                                          "tape.zip/GAME.TZX\t5\tall\t(C) 1984 ACME\n"
                                          "tape.zip/GAME.TZX\t5\tcredit\t(C) 1984 ACME\n");
}

// An existing file keeps its permissions; a new one gets the umask's.
TEST_F(Save, Permissions)
{
    WriteFile(path("kept.txt"), "old\n");
    ASSERT_EQ(::chmod(path("kept.txt").c_str(), 0640), 0);
    output::SaveText(path("kept.txt"), {&result.CreditLines, nullptr});
    struct stat info {};
    ASSERT_EQ(::stat(path("kept.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0640));

    const mode_t mask = ::umask(022);
    output::SaveText(path("new.txt"), {&result.CreditLines, nullptr});
    ::umask(mask);
    ASSERT_EQ(::stat(path("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0644));
}

// What each kind of target becomes. A regular file is replaced; a link
// keeps being a link and its file is written, the new file made beside that
// file; anything else is refused and stays exactly as it was.
TEST_F(Save, Targets)
{
    const std::string dev = "/dev/null";
    enum Outcome { Written, Refused };
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> make; // makes folder/target
        Outcome outcome;
        std::string message; // the reason a refusal gives
        const char* written; // the file that gets the lines, in folder
    } cases[] = {
        {"regular file", [](const fs::path& f) { WriteFile(f / "target", "old"); }, Written, "", "target"},
        {"missing file", [](const fs::path&) {}, Written, "", "target"},
        {"device node",
         [&](const fs::path& f) {
             // Only root may make a device node: others get one through a link.
             if (::mknod((f / "target").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 fs::create_symlink(dev, f / "target");
         },
         Refused, "It is a device, not a regular file", nullptr},
        {"link to a device", [&](const fs::path& f) { fs::create_symlink(dev, f / "target"); }, Refused,
         "It is a device, not a regular file", nullptr},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "target").c_str(), 0644), 0); }, Refused,
         "It is a FIFO (named pipe), not a regular file", nullptr},
        {"folder", [](const fs::path& f) { fs::create_directory(f / "target"); }, Refused, std::strerror(EISDIR),
         nullptr},
        {"link to a file",
         [](const fs::path& f) {
             WriteFile(f / "real.txt", "old");
             fs::create_symlink("real.txt", f / "target");
         },
         Written, "", "real.txt"},
        {"link to a link to a file in another folder",
         [](const fs::path& f) {
             fs::create_directory(f / "other");
             WriteFile(f / "other/real.txt", "old");
             fs::create_symlink("real.txt", f / "other/step");
             fs::create_symlink("other/step", f / "target");
         },
         Written, "", "other/real.txt"},
        {"dangling link", [](const fs::path& f) { fs::create_symlink("made.txt", f / "target"); }, Written, "",
         "made.txt"},
        {"link loop",
         [](const fs::path& f) {
             fs::create_symlink("target", f / "back");
             fs::create_symlink("back", f / "target");
         },
         Refused, std::strerror(ELOOP), nullptr},
    };

    auto listing = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found.push_back(entry.path().lexically_relative(folder).string() + " " +
                            std::to_string(int(fs::symlink_status(entry.path()).type())));
        std::sort(found.begin(), found.end());
        return found;
    };

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = path("case" + std::to_string(n++));
        fs::create_directory(folder);
        c.make(folder);
        const fs::path target = folder / "target";
        const auto linkBefore = fs::symlink_status(target).type();
        struct stat devBefore {};
        ::stat(dev.c_str(), &devBefore);
        const std::vector<std::string> before = listing(folder);

        std::string message;
        try {
            output::SaveText(target, {&result.CreditLines, nullptr});
        } catch (const SaveError& e) {
            message = e.what();
            EXPECT_EQ(e.operation(), SaveError::Operation::Create);
        }
        EXPECT_EQ(fs::symlink_status(target).type(), linkBefore == fs::file_type::not_found ? fs::file_type::regular
                                                                                           : linkBefore);
        if (c.outcome == Written) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(ReadFile(folder / c.written), "Cracked by Bill\n(C) 1984 ACME\n");
            EXPECT_EQ(fs::symlink_status(folder / c.written).type(), fs::file_type::regular);
        } else {
            std::string reason = c.message;
            while (!reason.empty() && reason.back() == '.')
                reason.pop_back();
            EXPECT_EQ(message, "Cannot create file \"" + target.string() + "\". " + reason);
            EXPECT_EQ(listing(folder), before);
            struct stat devAfter {};
            ::stat(dev.c_str(), &devAfter);
            EXPECT_TRUE(S_ISCHR(devAfter.st_mode));
            EXPECT_EQ(devAfter.st_ino, devBefore.st_ino);
        }
        // No temporary file anywhere.
        for (const std::string& entry : listing(folder))
            EXPECT_EQ(entry.find(".part"), std::string::npos) << entry;
    }
}

// Stop half-way keeps the old file and leaves no temporary file, in every
// format; a save that is not stopped reports every line written.
TEST_F(Save, StoppedHalfWayKeepsTheOldFile)
{
    result::ScanResult big;
    for (std::uint64_t i = 0; i < 3'000'000; ++i)
        big.AllStrings.push_back("line of a big list", i * 32);
    const std::string old = "the old lists\n";
    for (const Format format : {Format::Text, Format::Tsv, Format::JsonLines}) {
        SCOPED_TRACE(int(format));
        auto save = [&](const fs::path& target, output::SaveControl& control,
                        const result::ScanResult& lists) {
            return format == Format::Text
                       ? output::SaveText(target, {&lists.AllStrings, nullptr}, &control)
                       : output::SaveTable(target, format, lists, {}, "big.bin", &control);
        };
        WriteFile(path("lists"), old);
        const std::vector<std::string> before = Entries(dir);

        output::SaveControl control;
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            while (control.LinesDone.load() == 0 && !ended.load())
                std::this_thread::yield();
            control.Stop.store(true);
        });
        const bool finished = save(path("lists"), control, big);
        ended.store(true);
        stopper.join();
        EXPECT_FALSE(finished);
        EXPECT_GT(control.LinesDone.load(), 0u);
        EXPECT_LT(control.LinesDone.load(), control.LinesTotal.load());
        EXPECT_EQ(ReadFile(path("lists")), old);
        EXPECT_EQ(Entries(dir), before);

        // Stopped before it began: not even a new target is made.
        output::SaveControl stopped;
        stopped.Stop.store(true);
        EXPECT_FALSE(save(path("never"), stopped, big));
        EXPECT_FALSE(fs::exists(path("never")));
        EXPECT_EQ(Entries(dir), before);

        output::SaveControl watched;
        EXPECT_TRUE(save(path("lists"), watched, result));
        EXPECT_EQ(watched.LinesTotal.load(), format == Format::Text ? 5u : 7u);
        EXPECT_EQ(watched.LinesDone.load(), watched.LinesTotal.load());
        EXPECT_NE(ReadFile(path("lists")), old);
    }
}

// Runs `work` with writes past `bytes` in any file failing (EFBIG), as a
// full disk would make them fail.
void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work)
{
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    try {
        work();
    } catch (...) {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        throw;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// A small tmpfs mounted at a folder for as long as it lives; mounting
// needs the right to, which a test run may not have.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& folder)
        : folder_(folder)
    {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() { return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

// Failed saves: the message names the target, the old file is intact and
// the folder holds nothing new.
TEST_F(Save, FailuresLeaveOldFileIntact)
{
    enum Situation { Limit, FullTmpfs, ReadOnlyFolder, TargetIsFolder, FolderMissing };
    const struct {
        Situation situation;
        const char* name;
    } cases[] = {
        {Limit, "full disk (file size limit)"}, {FullTmpfs, "full tmpfs"},        {ReadOnlyFolder, "read-only folder"},
        {TargetIsFolder, "target is a folder"}, {FolderMissing, "folder missing"},
    };
    // Lines enough to pass a small limit or fill the tmpfs.
    harvest::LineList big;
    for (int i = 0; i < 20000; ++i)
        big.push_back("a line of text to fill the disk with");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = path(std::string("out-") + std::to_string(c.situation));
        fs::create_directories(folder);
        std::optional<SmallFileSystem> small;
        if (c.situation == FullTmpfs || (c.situation == ReadOnlyFolder && ::geteuid() == 0)) {
            // Root writes into any folder whatever its permissions: only a
            // read-only mount stops it.
            small.emplace(folder);
            if (!small->mounted()) {
                std::printf("cannot mount a tmpfs here: \"%s\" not tried\n", c.name);
                continue;
            }
        }
        fs::path target = folder / "lists.txt";
        const std::string old = "the old lists\n";
        if (c.situation != FolderMissing)
            WriteFile(target, old);

        int expectedError = 0;
        SaveError::Operation expectedOperation = SaveError::Operation::Create;
        std::function<void()> save = [&] { output::SaveText(target, {&big, nullptr}); };
        switch (c.situation) {
        case Limit:
            expectedError = EFBIG;
            expectedOperation = SaveError::Operation::Write;
            save = [&] { WithFileSizeLimit(4096, [&] { output::SaveText(target, {&big, nullptr}); }); };
            break;
        case FullTmpfs:
            expectedError = ENOSPC;
            expectedOperation = SaveError::Operation::Write;
            break;
        case ReadOnlyFolder:
            if (small) {
                ASSERT_TRUE(small->makeReadOnly());
                expectedError = EROFS;
            } else {
                ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
                expectedError = EACCES;
            }
            break;
        case TargetIsFolder:
            target = folder / "sub";
            fs::create_directory(target);
            expectedError = EISDIR;
            break;
        case FolderMissing:
            target = path("gone/lists.txt");
            expectedError = ENOENT;
            break;
        }
        const std::vector<std::string> before = Entries(folder);

        std::string message;
        int error = 0;
        SaveError::Operation operation{};
        try {
            save();
        } catch (const SaveError& e) {
            message = e.what();
            error = e.error();
            operation = e.operation();
        }
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(error, expectedError);
        EXPECT_EQ(operation, expectedOperation);
        std::string system = std::strerror(expectedError);
        while (!system.empty() && system.back() == '.')
            system.pop_back();
        const std::string verb = expectedOperation == SaveError::Operation::Create ? "create" : "write";
        EXPECT_EQ(message, "Cannot " + verb + " file \"" + target.string() + "\". " + system);
        if (c.situation != FolderMissing && c.situation != TargetIsFolder) {
            EXPECT_EQ(ReadFile(folder / "lists.txt"), old);
        }
        EXPECT_EQ(Entries(folder), before);
    }
}

} // namespace
