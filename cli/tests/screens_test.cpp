// --screens: the name each screen's file gets, the folder that writes the
// files, and the program writing the screens of images built from bytes.
#include "cli/screens.h"
#include "output/picture.h"
#include "program.h"

#include "formats/zx/screen.h"
#include "formats/zx/tests/fixtures.h"
#include "formats/zx/zx.h"
#include "sources/tests/support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using clitest::Outcome;
using clitest::Quelvar;

// A screen where every byte tells: a bitmap that differs from line to line
// and attributes of every ink, paper, bright and flash.
zxtest::Bytes ScreenBytes()
{
    zxtest::Bytes bytes(zx::ScreenSize);
    for (std::size_t i = 0; i < zx::ScreenSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(i < zx::BitmapSize ? i * 37 + (i >> 8) : i * 11);
    return bytes;
}

// A PNG file read back as 8-bit RGB; an empty image when it cannot be.
zx::Image ReadPng(const fs::path& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    zx::Image image;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.Rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.Rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    image.Width = static_cast<int>(png.width);
    image.Height = static_cast<int>(png.height);
    return image;
}

::testing::AssertionResult SamePicture(const fs::path& path, const zx::Image& expected)
{
    const zx::Image read = ReadPng(path);
    if (read.Width != expected.Width || read.Height != expected.Height)
        return ::testing::AssertionFailure() << path << " is " << read.Width << "x" << read.Height << ", not "
                                             << expected.Width << "x" << expected.Height;
    if (read.Rgb != expected.Rgb)
        return ::testing::AssertionFailure() << path << " has other pixels";
    return ::testing::AssertionSuccess();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PictureFileName, MadeSafeByOneRule)
{
    struct Case {
        std::string source;
        std::string picture;
        unsigned copy;
        std::string name;
    };
    const Case cases[] = {
        {"game.tzx", "block4", 1, "game.tzx.block4.png"},
        {"game.zip/GAME.TZX", "block4", 1, "game.zip.GAME.TZX.block4.png"},
        {"game.trd", "SCREEN.C", 2, "game.trd.SCREEN.C.2.png"},
        // Absolute and relative paths: no empty, "." or ".." part.
        {"/home/me/../tapes//game.tap", "block4", 1, "home.me.tapes.game.tap.block4.png"},
        {"./game.szx/RAM bank 5", "display", 1, "game.szx.RAM bank 5.display.png"},
        // No hidden file, no name taken for an option.
        {".hidden.trd", "SCREEN.C", 1, "_hidden.trd.SCREEN.C.png"},
        {"../..trd", "S", 1, "__trd.S.png"},
        {"-rf.tap", "block2", 1, "_rf.tap.block2.png"},
        {"stdin", "display", 1, "stdin.display.png"},
        // Control bytes, invalid UTF-8 and direction marks shown as
        // escapes, the escaped name giving the same file; a picture's "/".
        {"esc\x1b[2J.tap", "A/B\x01", 1, "esc_x1B[2J.tap.A.B_x01.png"},
        {"esc\\x1B[2J.tap", "A/B\\x01", 1, "esc_x1B[2J.tap.A.B_x01.png"},
        {"bad\xff.tap", "\xe2\x80\xae" "C", 1, "bad_xFF.tap._u{202E}C.png"},
        {"caf\xc3\xa9.tap", "block4", 1, "caf\xc3\xa9.tap.block4.png"},
        {"", "", 1, "_.screen.png"},
        {"/", "..", 1, "_.screen.png"},
        // Over-long: the picture's name cut to 64 bytes, the source's
        // start dropped, to 255 bytes in all.
        {std::string(300, 'a') + "/GAME.TZX", "block4", 1, std::string(235, 'a') + ".GAME.TZX.block4.png"},
        {"g.tap", std::string(100, 'p'), 1, "g.tap." + std::string(64, 'p') + ".png"},
        {std::string(300, '.') + "x", "b", 1, std::string(249 - 1, '_') + "x.b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.source) + " " + ::testing::PrintToString(c.picture));
        const std::string name = output::PictureFileName(c.source, c.picture, c.copy);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), 255u);
    }
    // Cut on character boundaries: two-byte characters on both sides of
    // the cut, and a copy number taking its room.
    const std::string e = "\xc3\xa9";
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += e;
    const std::string cut = output::PictureFileName(many, many, 12);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.starts_with(e)) << cut;
    EXPECT_TRUE(cut.ends_with(e + ".12.png")) << cut;
    // 64 bytes of picture and ".", ".12.png" leave the source 183 bytes,
    // of which 182 are whole characters.
    EXPECT_EQ(cut.size(), 182u + 1 + 64 + 7);
}

// A scan's result as the sources layer leaves it: a screen among the file's
// own lines, then two sources, the second with two screens of one name.
result::ScanResult ResultWithScreens(const zxtest::Bytes& screen)
{
    result::ScanResult result;
    for (int k = 0; k < 5; ++k)
        result.Structure.push_back("line " + std::to_string(k), 0, "tap-data", false);
    result.Sources.push_back({"game.zip/A.TAP", 0, 0, 1});
    result.Sources.push_back({"game.zip/B.TAP", 0, 0, 3});
    result.Structure.Pictures = {{0, "display", screen, 2}, {2, "block4", screen, std::nullopt},
                                 {3, "block4", screen, 5}, {4, "block4", screen, std::nullopt}};
    return result;
}

TEST(ScreenFolder, WritesEachScreenOnceAndKeepsFilesAlreadyThere)
{
    const archivetest::Folder folder;
    const zxtest::Bytes screen = ScreenBytes();
    const result::ScanResult result = ResultWithScreens(screen);
    const std::vector<std::string> names = {"game.zip.display.png", "game.zip.A.TAP.block4.png",
                                            "game.zip.B.TAP.block4.png", "game.zip.B.TAP.block4.2.png"};
    std::vector<fs::path> paths;
    for (const std::string& name : names)
        paths.push_back(folder / name);

    std::vector<std::string> problems;
    EXPECT_EQ(cli::ScreenFolder(folder.path(), false).write(result, "game.zip", problems), paths);
    EXPECT_EQ(problems, std::vector<std::string>{});
    // Framed where the border is known, at scale 1.
    EXPECT_TRUE(SamePicture(paths[0], zx::RenderScreen(screen, 2)));
    EXPECT_TRUE(SamePicture(paths[1], zx::RenderScreen(screen, std::nullopt)));
    EXPECT_TRUE(SamePicture(paths[2], zx::RenderScreen(screen, 5)));
    EXPECT_EQ(ReadPng(paths[0]).Width, 320);
    EXPECT_EQ(ReadPng(paths[1]).Width, 256);

    // Another run finds them there: each is left as it is, and said so.
    std::ofstream(paths[1], std::ios::binary) << "mine";
    problems.clear();
    const std::vector<fs::path> refused = cli::ScreenFolder(folder.path(), false).write(result, "game.zip", problems);
    EXPECT_EQ(refused, std::vector<fs::path>(4));
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[1], "Cannot create file \"" + paths[1].string() + "\". " + std::strerror(EEXIST));
    EXPECT_EQ(ReadFile(paths[1]), "mine");

    // Replacing them, as Save As replaces a file.
    problems.clear();
    EXPECT_EQ(cli::ScreenFolder(folder.path(), true).write(result, "game.zip", problems), paths);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_TRUE(SamePicture(paths[1], zx::RenderScreen(screen, std::nullopt)));
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{names[1], names[3], names[2], names[0]}));

    // A folder that went away: every screen said to be unwritten.
    problems.clear();
    EXPECT_EQ(cli::ScreenFolder(folder / "gone", false).write(result, "game.zip", problems),
              std::vector<fs::path>(4));
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "Cannot create file \"" + (folder / "gone" / names[0]).string() + "\". " +
                               std::strerror(ENOENT));
}

// The images the program is given: a tape whose fourth block is a screen
// (after its CODE 16384,6912 header), and a TR-DOS disk holding a screen
// as a 6912-byte C file at 16384.
struct Images {
    zxtest::Bytes screen = ScreenBytes();
    zxtest::Bytes tape = zxtest::Cat(
        {zxtest::TapProgram("LOADER", 10, zxtest::BasicLine(10, {0xEF, '"', '"', 0xAF})),
         zxtest::TapHeader(3, "SCREEN", zx::ScreenSize, 16384, 32768), zxtest::TapBlock(0xFF, screen)});
    zxtest::Bytes disk = zxtest::Trd({{"LOADSCRN", 'C', 16384, zx::ScreenSize, screen}}, "GAMES");

    // The picture the decoders find in `image`, if any.
    static std::optional<zx::Screen> PictureIn(const zxtest::Bytes& image)
    {
        const zx::Format format =
            zx::Recognise(std::span(image).first(std::min(image.size(), zx::HeadSize)), image.size());
        for (const zx::Line& line : zx::DecodeAll(format, image).Lines)
            if (line.Picture)
                return line.Picture;
        return std::nullopt;
    }
};

// A folder of the images: images/tapes.zip (holding GAME.TAP),
// images/game.trd, images/game.udi (the disk on its tracks), and out/.
class ScreensRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The decoders hand out screens only where they find them; without
        // any, there is nothing here to write.
        if (!Images::PictureIn(images.tape) && !Images::PictureIn(images.disk))
            GTEST_SKIP() << "the decoders give no screen for a tape or a disk";
        root = fs::canonical(folder.path());
        fs::create_directories(root / "images");
        fs::create_directories(root / "out");
        folder.write("images/tapes.zip", archivetest::MakeZip({{"GAME.TAP", zxtest::AsString(images.tape)}}));
        folder.write("images/game.trd", zxtest::AsString(images.disk));
        folder.write("images/game.udi", zxtest::AsString(zxtest::Udi(images.disk)));
    }

    Outcome Run(std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt)
    {
        args.insert(args.begin(), "--print");
        return Quelvar(args, root / "images", {}, SIZE_MAX, input);
    }

    const Images images;
    const archivetest::Folder folder;
    fs::path root;
};

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(ScreensRun, AZippedTapeAndADisk)
{
    const std::string tapeFile = "tapes.zip.GAME.TAP.block4.png";
    const std::string diskFile = "game.trd.LOADSCRN.C.png";
    const Outcome plain = Run({"--structure", "tapes.zip", "game.trd"});
    const Outcome run = Run({"--structure", "--screens", "../out", "tapes.zip", "game.trd"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Names(root / "out"), (std::vector<std::string>{diskFile, tapeFile}));
    const std::optional<zx::Screen> picture = Images::PictureIn(images.disk);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SamePicture(root / "out" / diskFile, zx::RenderScreen(images.screen, picture->Border)));

    // The same structure lines, the two screens' own ending in the file.
    const std::vector<std::string> before = Lines(plain.out), after = Lines(run.out);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> suffixes;
    for (std::size_t k = 0; k < after.size(); ++k) {
        ASSERT_TRUE(after[k].starts_with(before[k])) << after[k];
        if (after[k] != before[k])
            suffixes.push_back(after[k].substr(before[k].size()));
    }
    EXPECT_EQ(suffixes, (std::vector<std::string>{" -> ../out/" + tapeFile, " -> ../out/" + diskFile}));

    // Without --structure the listing is what it always is.
    const Outcome strings = Run({"--both", "--screens", "../out", "--force", "tapes.zip", "game.trd"});
    EXPECT_EQ(strings.status, 0);
    EXPECT_EQ(strings.out, Run({"--both", "tapes.zip", "game.trd"}).out);
}

TEST_F(ScreensRun, FilesAlreadyThereAreKeptUnlessForced)
{
    const fs::path mine = root / "out" / "game.trd.LOADSCRN.C.png";
    std::ofstream(mine, std::ios::binary) << "mine";
    const Outcome kept = Run({"--structure", "--screens", "../out", "game.trd", "tapes.zip"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "quelvar: Cannot create file \"" + (root / "images" / "../out/game.trd.LOADSCRN.C.png").string() +
                            "\". " + std::strerror(EEXIST) + ".\n");
    EXPECT_EQ(ReadFile(mine), "mine");
    EXPECT_EQ(kept.out.find("LOADSCRN.C.png"), std::string::npos) << kept.out;
    // The rest goes on.
    EXPECT_TRUE(fs::exists(root / "out" / "tapes.zip.GAME.TAP.block4.png"));

    const Outcome forced = Run({"--structure", "--screens", "../out", "--force", "game.trd"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, "");
    EXPECT_NE(forced.out.find(" -> ../out/game.trd.LOADSCRN.C.png\n"), std::string::npos) << forced.out;
    const std::optional<zx::Screen> picture = Images::PictureIn(images.disk);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(SamePicture(mine, zx::RenderScreen(images.screen, picture->Border)));
}

// Standard input, folders walked, disks decoded from their tracks; the file
// in TSV's picture field and a JSON Lines "picture" member.
TEST_F(ScreensRun, StreamsFoldersDerivedSourcesAndTables)
{
    const Outcome stream = Run({"--screens", "../out", "-"}, zxtest::AsString(images.tape));
    EXPECT_EQ(stream.status, 0);
    EXPECT_EQ(stream.err, "");
    EXPECT_EQ(Names(root / "out"), std::vector<std::string>{"stdin.block4.png"});
    fs::remove(root / "out" / "stdin.block4.png");

    const Outcome walked = Quelvar({"--print", "-r", "-j", "2", "--screens", "out", "images"}, root);
    EXPECT_EQ(walked.status, 0);
    EXPECT_EQ(walked.err, "");
    const std::vector<std::string> names = Names(root / "out");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "images.game.trd.LOADSCRN.C.png");
    // The disk put together from the tracks is a source below the image.
    EXPECT_TRUE(names[1].starts_with("images.game.udi.") && names[1].ends_with(".LOADSCRN.C.png")) << names[1];
    EXPECT_EQ(names[2], "images.tapes.zip.GAME.TAP.block4.png");

    fs::create_directory(root / "tables");
    const Outcome tsv = Run({"--structure", "--format", "tsv", "--screens", "../tables", "game.trd"});
    EXPECT_EQ(tsv.status, 0);
    EXPECT_TRUE(tsv.out.starts_with("source\toffset\tlist\ttext\tkind\tcredit\tpicture\n")) << tsv.out;
    EXPECT_NE(tsv.out.find("\t../tables/game.trd.LOADSCRN.C.png\n"), std::string::npos) << tsv.out;
    const Outcome jsonl = Run({"--structure", "--format", "jsonl", "--force", "--screens", "../tables", "game.trd"});
    EXPECT_EQ(jsonl.status, 0);
    EXPECT_NE(jsonl.out.find(",\"picture\":\"../tables/game.trd.LOADSCRN.C.png\"}\n"), std::string::npos)
        << jsonl.out;
}

} // namespace
