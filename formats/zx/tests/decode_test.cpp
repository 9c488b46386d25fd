// Images built from bytes, well-formed and hostile, against the structure
// lines they give.
#include "fixtures.h"

#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace zxtest;
using zx::Format;

// Expected holds the lines as Show() prints them: offset, kind, a colon and the text. They are
// compared as a whole and in order, so an added, missing or moved line fails the case.
struct Case {
    std::string Name;
    Format Type;
    Bytes Data;
    std::vector<std::string> Expected;
};

// BASIC keywords are single bytes in memory. These stand for REM, PRINT and GO TO, so the programs
// below can be put together the way a Spectrum stores them.
const Bytes Rem = {0xEA};
const Bytes Print = {0xF5};
const Bytes GoTo = {0xEC};
// A custom-info block (0x35) with its 16-character id.
Bytes Custom(std::string_view id, const Bytes& data) { return Cat({{0x35}, Text(id), Le32(data.size()), data}); }

std::vector<Case> Cases()
{
    // The cases refer to these fixtures by position: 0 is the TAP, 1 the TZX, 2 the TRD, 3 the
    // SCL, 4 the FDI and 5 the UDI. A fixture put in between would shift the rest.
    const std::vector<Fixture> good = WellFormed();
    const Bytes& tap = good[0].Data;
    const Bytes program = Cat({BasicLine(10, Cat({Rem, Text("\x7F 1984 Ultimate")})),
                               BasicLine(20, Cat({Print, Text("\"Written by M. Smith\"")})),
                               BasicLine(30, Cat({GoTo, Text("10"), Number(10)}))});
    // Several fixtures carry the same program, so one listing serves them all and just the offsets
    // differ. Its lines take 21, 27 and 14 bytes, 62 in all. They therefore start 0, 21 and 48
    // bytes into the program: at 24, 45 and 72 in the TAP, and at 51, 72 and 99 in the SCL.
    const std::vector<std::string> listing = {"10 REM © 1984 Ultimate", "20 PRINT \"Written by M. Smith\"",
                                              "30 GO TO 10"};
    // The offsets follow from the block layouts. A TAP header block takes 21 bytes with its length
    // word, so the data block starts at 21, and its own length word and flag put the first program
    // byte at 24. In a TZX file the signature and version take 10 bytes, so the first block is at
    // 10. Damaged input is expected to give the lines found before the damage, then a warning or a
    // "stopped" line at the offset of the trouble.
    std::vector<Case> cases = {
        {"TAP: a program and its listing, code", Format::Tap, tap,
         {"0 tap-header: Program: \"JETSET\" LINE 10", "21 tap-data: Data: 62 bytes",
          "24 basic-line: " + listing[0], "45 basic-line: " + listing[1], "72 basic-line: " + listing[2],
          "87 tap-header: Bytes: \"JSW\" CODE 32768,3", "108 tap-data: Data: 3 bytes"}},
        {"TAP: screen, arrays, headerless, no autostart", Format::Tap,
         Cat({TapBlock(0x42, {1, 2, 3, 4, 5, 6}), TapHeader(3, "pic", 6912, 16384, 32768),
              TapHeader(1, "nums", 5, 0x8100, 0), TapHeader(2, "strs", 5, 0xC200, 0), TapBlock(0x42, {1, 2, 3, 4, 5, 6}),
              TapHeader(0, "noauto", 0, 32768, 0)}),
         {"0 tap-data: Headerless: 6 bytes, flag 0x42", "10 tap-header: Bytes: \"pic\" SCREEN$",
          "31 tap-header: Number array: \"nums\" DATA a()", "52 tap-header: Character array: \"strs\" DATA b$()",
          "73 tap-data: Data: 6 bytes, flag 0x42, the header said 5", "83 tap-header: Program: \"noauto\""}},
        {"TAP: bad checksums and a data block shorter than its header said", Format::Tap,
         Cat({TapBlock(0x00, Cat({{3}, Text("broken    "), Le16(5), Le16(0), Le16(0)}), 0x55),
              TapBlock(0xFF, {1, 2}, 0x01)}),
         {"0 tap-header: Bytes: \"broken\" CODE 0,5 (checksum bad)",
          "21 tap-data: Data: 2 bytes, the header said 5 (checksum bad)"}},
        {"TAP: a block past the end of the file", Format::Tap, Bytes(tap.begin(), tap.begin() + 21),
         {"0 tap-header: Program: \"JETSET\" LINE 10"}},
        {"TAP: a zero-length block", Format::Tap, Cat({TapBlock(0xFF, {1, 2}), {0, 0}, TapBlock(0xFF, {3})}),
         {"0 tap-data: Headerless: 2 bytes, flag 0xFF", "6 stopped: Stopped at offset 6: a block of length 0"}},
        {"TAP: a lone byte after the last block", Format::Tap, Cat({TapBlock(0xFF, {1, 2}), {7}}),
         {"0 tap-data: Headerless: 2 bytes, flag 0xFF",
          "6 stopped: Stopped at offset 6: one byte is left, too few for a block's length"}},

        {"BASIC: the Spectrum's characters, colour codes and their parameters", Format::Tap,
         TapProgram("chars", 32768,
                    Cat({BasicLine(1, Cat({Rem, Text("\x60 5 \x5E"), {0x80, 0x83, 0x8F, 0x90, 0xA2}})),
                         BasicLine(2, Cat({Print, {0x10, 0x02}, Text("\"RED\""), {0x16, 0x0D, 0x0E},
                                           Text(";\"AT\""), {0x06, 0x17, 1, 0}, Text("x")})),
                         BasicLine(3, Cat({Print, Text("\"a\""), {0x11}}))})),
         {"0 tap-header: Program: \"chars\"", "21 tap-data: Data: 52 bytes",
          "24 basic-line: 1 REM £ 5 ↑ ▀█Ⓐ\u24C8", "40 basic-line: 2 PRINT \"RED\";\"AT\"x",
          "66 basic-line: 3 PRINT \"a\""}},
        {"BASIC: a number that shows one value and holds another", Format::Tap,
         TapProgram("hidden", 10,
                    Cat({BasicLine(10, Cat({GoTo, Text("10"), Number(100)})),
                         BasicLine(20, Cat({{0xF9}, Number(7)})),
                         BasicLine(30, Cat({{0xF2}, Text("1.5"), {0x0E, 0x81, 0x40, 0, 0, 0}})),
                         BasicLine(40, Cat({Print, {0xC4}, Text("101"), Number(5)}))})),
         {"0 tap-header: Program: \"hidden\" LINE 10", "21 tap-data: Data: 57 bytes",
          "24 basic-line: 10 GO TO 10 [10 is stored as 100]", "38 basic-line: 20 RANDOMIZE [hidden number 7]",
          "50 basic-line: 30 PAUSE 1.5", "65 basic-line: 40 PRINT BIN 101"}},
        {"BASIC: a line longer than the program, a number cut off", Format::Tap,
         TapProgram("cut", 32768,
                    Cat({BasicLine(10, Cat({GoTo, Text("1"), {0x0E, 0, 0}})),
                         {0, 20, 50, 0}, Rem, Text("past")})),
         {"0 tap-header: Program: \"cut\"", "21 tap-data: Data: 19 bytes",
          "24 basic-line: 10 GO TO 1", "24 warning: At offset 24: a number at the end of line 10 is cut off",
          "34 basic-line: 20 REM past",
          "34 warning: At offset 34: line 20's length 50 goes past the end of the program: listed to its end"}},
        {"BASIC: lines hidden above 9999, and the lines after them", Format::Tap,
         TapProgram("hide", 32768,
                    Cat({BasicLine(10, Cat({Print, Text("\"a\"")})),
                         BasicLine(65281, Cat({Rem, Text("PHONE (0799) 87752")})), BasicLine(65535, Print),
                         BasicLine(20, Cat({Print, Text("\"b\"")}))})),
         {"0 tap-header: Program: \"hide\"", "21 tap-data: Data: 48 bytes", "24 basic-line: 10 PRINT \"a\"",
          "33 basic-line: 65281 REM PHONE (0799) 87752 [line number above 9999]",
          "57 basic-line: 65535 PRINT [line number above 9999]", "63 basic-line: 20 PRINT \"b\""}},
        {"BASIC: a line whose length runs past the program, lines after it", Format::Tap,
         TapProgram("lie", 0,
                    Cat({{0, 0}, Le16(61000), Rem, {0x0D, 0xC9}, Text("code"), {0x0D},
                         BasicLine(10, Cat({Print, Text("\"x\"")}))})),
         {"0 tap-header: Program: \"lie\" LINE 0", "21 tap-data: Data: 21 bytes",
          "24 basic-line: 0 REM ⏎<>code",
          "24 warning: At offset 24: line 0's length 61000 goes past the end of the program: listed up to the next line",
          "36 basic-line: 10 PRINT \"x\""}},
        {"BASIC: text after an ENTER inside a line", Format::Tap,
         TapProgram("enter", 32768,
                    Cat({BasicLine(10, Cat({Rem, Text("ab"), {0x0D}, Text("hidden")})),
                         BasicLine(20, Cat({{0xF9}, {0xC0}, Text("23760"), Number(23760), {0x0D, 0x21, 0x40}}))})),
         {"0 tap-header: Program: \"enter\"", "21 tap-data: Data: 36 bytes", "24 basic-line: 10 REM ab⏎hidden",
          "39 basic-line: 20 RANDOMIZE USR 23760⏎!@"}},
        {"BASIC: 0xA3 and 0xA4 are graphics in strings and REMs, keywords elsewhere", Format::Tap,
         TapProgram("udg", 32768,
                    Cat({BasicLine(10, Cat({Print, Text("\""), {0xA3, 0xA4, 0x90}, Text("\";"), {0xA3}})),
                         BasicLine(20, Cat({Rem, {0xA3, 0xA4, 0xF5}})),
                         BasicLine(30, Cat({{0xA4}, Text("\"a\"")}))})),
         {"0 tap-header: Program: \"udg\"", "21 tap-data: Data: 31 bytes",
          "24 basic-line: 10 PRINT \"ⓉⓊⒶ\"; SPECTRUM", "37 basic-line: 20 REM ⓉⓊ PRINT",
          "46 basic-line: 30 PLAY \"a\""}},
        {"BASIC: variables after the program are not lines", Format::Tap,
         TapProgram("vars", 32768, Cat({BasicLine(10, Rem), {0x61, 0, 0, 1, 0, 0}, {0x41, 0}})),
         {"0 tap-header: Program: \"vars\"", "21 tap-data: Data: 14 bytes", "24 basic-line: 10 REM",
          "30 stopped: Stopped at offset 30: line number 24832 is not a BASIC line"}},

        {"TZX: archive info, text, a program, a pause and a message", Format::Tzx, good[1].Data,
         {"0 tzx-version: TZX 1.20", "14 archive-info: Title: Jet Set Willy",
          "29 archive-info: Publisher: Software Projects *", "48 archive-info: Authors: Matthew Smith *",
          "63 archive-info: Year: 1984 *", "69 tzx-text: Press Z to jump.", "69 tzx-text: x",
          "89 tap-header: Program: \"JETSET\" LINE 10", "113 tap-data: Data: 62 bytes",
          "119 basic-line: " + listing[0], "140 basic-line: " + listing[1], "167 basic-line: " + listing[2],
          "182 tzx-block: Pause: 1000 ms", "185 tzx-message: Message for 5 seconds: Loading"}},
        {"TZX: archive fields of several lines, an unknown id, Windows-1252", Format::Tzx,
         Tzx({TzxArchiveInfo({{0x02, "Ann\rBob"}, {0x09, "x"}, {0xFF, "\x93quoted\x94 \xA9 1985"},
                              {0x07, "Speedlock 7"}})}),
         {"0 tzx-version: TZX 1.20", "14 archive-info: Authors: Ann *", "14 archive-info: Authors: Bob *",
          "23 archive-info: Info 0x09: x", "26 archive-info: Comment: \u201Cquoted\u201D © 1985",
          "43 archive-info: Loader: Speedlock 7"}},
        {"TZX: an archive-info count larger than its length", Format::Tzx,
         Tzx({Cat({{0x32}, Le16(9), {200, 0x00, 3}, Text("Abc"), {0x01, 9}, Text("X")}), {0x22}}),
         {"0 tzx-version: TZX 1.20", "14 archive-info: Title: Abc",
          "19 warning: At offset 19: archive info field 2 of 200 goes past the block's length",
          "22 tzx-block: Group end"}},
        {"TZX: an archive-info count smaller than its length", Format::Tzx,
         Tzx({Cat({{0x32}, Le16(15), {1, 0x00, 3}, Text("Abc"), {0x01, 1}, Text("Cracked")})}),
         {"0 tzx-version: TZX 1.20", "14 archive-info: Title: Abc",
          "19 warning: At offset 19: 9 bytes after the archive info's 1 field",
          "19 archive-info: After the fields: Cracked"}},
        {"TZX: groups, select, jumps, loops and calls are listed, never followed", Format::Tzx,
         Tzx({Cat({{0x21, 5}, Text("Intro")}), {0x23, 0xFF, 0xFF}, {0x24, 3, 0}, {0x25},
              Cat({{0x26}, Le16(2), Le16(0), Le16(0xFFFF)}), {0x27},
              Cat({{0x28}, Le16(8), {1}, Le16(1), {4}, Text("Game")}), {0x22}}),
         {"0 tzx-version: TZX 1.20", "10 tzx-group: Group: Intro", "17 tzx-block: Jump: -1 blocks",
          "20 tzx-block: Loop start: 3 times", "23 tzx-block: Loop end", "24 tzx-block: Call sequence: 2 calls",
          "31 tzx-block: Return from sequence", "36 tzx-select: Select: Game", "43 tzx-block: Group end"}},
        {"TZX: hardware, custom info, a message until a key, turbo and pure data", Format::Tzx,
         Tzx({Cat({{0x33, 3}, {0, 1, 1}, {3, 3, 0}, {0x10, 0x20, 3}}),
              Custom("Instructions    ", Text("Jump\rRun")),
              Custom("POKEs           ", Cat({{4}, Text("Lots"), {1, 5}, Text("Lives"), {1, 0, 1, 2, 3, 4}})),
              Cat({{0x31, 0, 2}, Text("Hi")}),
              Cat({{0x11}, Bytes(15, 0), {4, 0, 0}, {0xFF, 1, 2, 0xFC}}),
              Cat({{0x14}, Bytes(7, 0), {3, 0, 0}, {0xAA, 7, 0xAE}})}),
         {"0 tzx-version: TZX 1.20", "12 tzx-hardware: Hardware: ZX Spectrum 48k, Plus: uses it",
          "15 tzx-hardware: Hardware: SpecDrum: runs", "18 tzx-hardware: Hardware: Graphics 0x20: does not run",
          "21 tzx-custom: Custom info: Instructions", "42 tzx-custom: Jump", "42 tzx-custom: Run",
          "50 tzx-custom: Custom info: POKEs", "72 tzx-custom: Lots", "77 tzx-custom: POKE: Lives",
          "89 tzx-message: Message until a key is pressed: Hi", "94 tap-data: Headerless: 2 bytes, flag 0xFF",
          "117 tap-data: Headerless: 1 byte, flag 0xAA (checksum bad)"}},
        {"TZX: unknown blocks are skipped by their length word", Format::Tzx,
         Tzx({Cat({{0x4B}, Le32(2), {1, 2}}), Cat({{0x7E}, Le32(0)}), Cat({{0x30, 2}, Text("ok")})}),
         {"0 tzx-version: TZX 1.20", "10 tzx-block: Kansas City data", "17 tzx-block: Block 0x7E: 4 bytes",
          "22 tzx-text: ok"}},
        {"TZX: a block past the end of the file", Format::Tzx,
         Tzx({Cat({{0x30, 2}, Text("ok")}), Cat({{0x30, 200}, Text("short")})}),
         {"0 tzx-version: TZX 1.20", "10 tzx-text: ok",
          "14 stopped: Stopped at offset 14: block 0x30 of 201 bytes goes past the end of the file (6 left)"}},
        {"TZX: a block's length cut off", Format::Tzx, Tzx({Cat({{0x19}, {1, 0}})}),
         {"0 tzx-version: TZX 1.20", "10 stopped: Stopped at offset 10: the file ends inside the length of block 0x19"}},
        {"TZX: a text that is the last thing in the file", Format::Tzx,
         Tzx({Cat({{0x30, 24}, Text("Tape made by Nobody 1987")})}),
         {"0 tzx-version: TZX 1.20", "10 tzx-text: Tape made by Nobody 1987"}},
        {"TZX: a later major version", Format::Tzx, Cat({Text("ZXTape!"), {0x1A, 2, 0}, {0x30, 1, 'x'}}),
         {"0 tzx-version: TZX 2.00", "8 stopped: Stopped at offset 8: TZX version 2 is not known"}},
    };

    // Data on the disk starts after the 16 sectors of track 0, at 16 * 256 = 4096, which is where
    // the first file's listing begins. Entries are 16 bytes apart. The listing comes between its
    // own entry and the next, so the offsets do not rise steadily. A deleted file has lost its
    // first letter, which is shown as '?'.
    const std::vector<std::string> catalogue = {
        "0 catalogue-entry: boot.B: LINE 10, length 62, 1 sector", "4096 basic-line: " + listing[0],
        "4117 basic-line: " + listing[1], "4144 basic-line: " + listing[2],
        "16 catalogue-entry: game.C: start 24576, length 3, 1 sector",
        "32 catalogue-entry: ?ld.C: start 32768, length 1, 1 sector, deleted"};
    // Both lines come from the system sector at 0x800, the label first although it lies after the
    // other fields. 80 tracks on two sides with 16 sectors each are 2560, less 16 for track 0 and
    // 3 for the files, which leaves 2541 free.
    std::vector<std::string> trd = {"2293 disk-label: Disk label: \"GAMES\"",
                                    "2275 disk-info: TR-DOS disk: 80 tracks, double-sided, 3 files, 0 deleted files, "
                                    "2541 free sectors"};
    trd.insert(trd.end(), catalogue.begin(), catalogue.end());
    cases.push_back({"TRD: label, information, entries, a B file's listing, a deleted entry", Format::Trd,
                     good[2].Data, trd});

    // The first file fills two sectors, from 0x1000 to 0x11FF, and the second starts at 0x1200.
    // The image is then cut to 0x1100 bytes.
    Bytes past = Trd({{"big", 'C', 0, 512, Bytes(512, 1)}, {"gone", 'C', 0, 1, {1}}}, "");
    past.resize(0x1000 + 256); // the first file's second sector and the second file are cut off
    // The first file still has a sector in the image and gives its entry alone. The second starts
    // beyond the end, so its entry is followed by a warning at the same offset, 16.
    cases.push_back({"TRD: files past the end of the image, no label", Format::Trd, past,
                     {"2275 disk-info: TR-DOS disk: 80 tracks, double-sided, 2 files, 0 deleted files, 2541 free sectors",
                      "0 catalogue-entry: big.C: start 0, length 512, 2 sectors",
                      "16 catalogue-entry: gone.C: start 0, length 1, 1 sector",
                      "16 warning: At offset 16: the file is past the end of the image"}});

    // 128 entries of 16 bytes fill the 2048 bytes of the catalogue, which leaves no zero byte to
    // mark the end. The decoder has to stop by count. If it went on, it would read the system
    // sector as more entries.
    std::vector<TrdFile> many(128, TrdFile{"f", 'C', 0, 0, {}});
    std::vector<std::string> full = {"2275 disk-info: TR-DOS disk: 80 tracks, double-sided, 128 files, 0 deleted "
                                     "files, 2544 free sectors"};
    // The last entry is at 127 * 16 = 2032. The files are empty and take no sectors, so all 2544
    // stay free.
    for (int i = 0; i < 128; ++i)
        full.push_back(std::to_string(i * 16) + " catalogue-entry: f.C: start 0, length 0, 0 sectors");
    cases.push_back({"TRD: a full catalogue with no terminator", Format::Trd, Trd(many, ""), full});

    // Real disks keep old entries and free text after the end marker, and
    // state file counts that the catalogue does not hold.
    Bytes after = Trd({{"boot", 'C', 0, 1, {1}}}, "");
    const std::string greeting = "Hellos: ASH!!! FIKUS!!!";
    // Byte 16 stays 0 and marks the catalogue's end after one entry, so the text goes in from 17
    // on. Written over byte 16, it would become an entry of its own.
    std::copy(greeting.begin(), greeting.end(), after.begin() + 17);
    // An old entry: eight characters of name, the type, then binary fields. The tail is shown as
    // text, so it ends at the zero byte after the type, as "old     C" in the expected lines.
    const Bytes stale = {'o', 'l', 'd', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0x80, 5, 0, 1, 0, 1};
    // 0x7F0 is 2032, the last of the 128 places. Text found there shows that the search for
    // leftovers goes on to the very end of the catalogue.
    std::copy(stale.begin(), stale.end(), after.begin() + 0x7F0);
    // The file count in the system sector, at 2276. It is shown as stated, with a warning that
    // gives both numbers, and the listing still follows the catalogue.
    after[0x8E4] = 37;
    cases.push_back({"TRD: text after the catalogue's end, a file count that disagrees", Format::Trd, after,
                     {"2275 disk-info: TR-DOS disk: 80 tracks, double-sided, 37 files, 0 deleted files, 2543 free sectors",
                      "2276 warning: At offset 2276: 37 files stated, 1 in the catalogue",
                      "0 catalogue-entry: boot.C: start 0, length 1, 1 sector",
                      "16 disk-info: after the end of the catalogue:",
                      "17 catalogue-tail: Hellos: ASH!!! FIKUS!!!", "2032 catalogue-tail: old     C"}});

    // The signature takes 8 bytes and the count one, so the entries start at 9. They are 14 bytes
    // long here, not 16, which puts them at 9, 23 and 37. The files' data follows at 9 + 3 * 14 =
    // 51.
    std::vector<std::string> scl = {"8 disk-info: SCL: 3 files",
                                    "9 catalogue-entry: boot.B: LINE 10, length 62, 1 sector",
                                    "51 basic-line: " + listing[0], "72 basic-line: " + listing[1],
                                    "99 basic-line: " + listing[2],
                                    "23 catalogue-entry: game.C: start 24576, length 3, 1 sector",
                                    "37 catalogue-entry: ?ld.C: start 32768, length 1, 1 sector, deleted"};
    cases.push_back({"SCL: entries and a B file's listing", Format::Scl, good[3].Data, scl});
    Bytes badSum = good[3].Data;
    // One flipped bit in the stored checksum leaves the contents as they were, so the earlier
    // lines are the same and a warning is added at the end.
    badSum.back() ^= 1;
    // Three files of one sector each take 768 bytes from 51 on, which puts the checksum at 819.
    scl.push_back("819 warning: At offset 819: the checksum is bad");
    cases.push_back({"SCL: a bad checksum", Format::Scl, badSum, scl});
    Bytes cut = good[3].Data;
    // Leaves the first file's sector whole, from 51 to 306, and 44 bytes of the second. The second
    // file's entry is still listed, then decoding stops at 307, where its data starts. The third
    // entry is not reached, though its bytes are in the file.
    cut.resize(51 + 300);
    cases.push_back({"SCL: data missing", Format::Scl, cut,
                     {"8 disk-info: SCL: 3 files", "9 catalogue-entry: boot.B: LINE 10, length 62, 1 sector",
                      "51 basic-line: " + listing[0], "72 basic-line: " + listing[1], "99 basic-line: " + listing[2],
                      "23 catalogue-entry: game.C: start 24576, length 3, 1 sector",
                      "307 stopped: Stopped at offset 307: the data of game.C goes past the end of the file"}});
    cases.push_back({"SCL: no files", Format::Scl, Scl({}), {"8 disk-info: SCL: 0 files"}});
    // Five entries need 70 bytes and 20 are there. The catalogue is refused as a whole, with no
    // entry read from the part that exists.
    cases.push_back({"SCL: a catalogue past the end", Format::Scl, Cat({Text("SINCLAIR"), {5}, Bytes(20, 0)}),
                     {"8 disk-info: SCL: 5 files",
                      "9 stopped: Stopped at offset 9: the catalogue of 5 files goes past the end of the file"}});

    // The offsets are places in the FDI file, not on the disk. The catalogue comes before the
    // system sector on a disk, but here its first entry is at 4226 and the system sector's fields
    // are at 2405. The sectors are stored in another order, and the decoder has to find each one
    // through the track headers.
    cases.push_back({"FDI: comment and the TR-DOS catalogue of track 0", Format::Fdi, good[4].Data,
                     {"0 disk-info: FDI: 3 cylinders, 1 head", "371 fdi-comment: Comment: Made by hand",
                      "2423 disk-label: Disk label: \"GAMES\"",
                      "2405 disk-info: TR-DOS disk: 80 tracks, double-sided, 3 files, 0 deleted files, 2541 free sectors",
                      "4226 catalogue-entry: boot.B: LINE 10, length 62, 1 sector", "8322 basic-line: " + listing[0],
                      "8343 basic-line: " + listing[1], "8370 basic-line: " + listing[2],
                      "4242 catalogue-entry: game.C: start 24576, length 3, 1 sector",
                      "4258 catalogue-entry: ?ld.C: start 32768, length 1, 1 sector, deleted"}});
    // A header of 14 bytes, then a single track header of 7 bytes with no sectors, which makes 21.
    // The geometry promises 160 tracks, so the header of track 1 would start exactly where the
    // file ends.
    Bytes fdi = Cat({Text("FDI"), {0}, Le16(80), Le16(2), Le16(60000), Le16(14), Le16(0), Le32(0), Le16(0), {0}});
    cases.push_back({"FDI: a comment past the end, no sectors", Format::Fdi, fdi,
                     {"0 disk-info: FDI: 80 cylinders, 2 heads",
                      "8 warning: At offset 8: the comment at offset 60000 is past the end of the file",
                      "21 warning: At offset 21: the header of track 1 goes past the end of the file"}});
    cases.push_back({"UDI: named with its geometry", Format::Udi, good[5].Data, {"0 disk-info: UDI: 80 cylinders, 2 sides"}});
    // The stated size leaves out 4 bytes, so 99 stands for a file of 103, while the file has 16.
    // The cylinder and side fields hold the highest number, not the count: 39 and 0 are read as 40
    // cylinders and 1 side.
    cases.push_back({"UDI: a size that disagrees", Format::Udi,
                     Cat({Text("UDI!"), Le32(99), {0, 39, 0, 0}, Le32(0)}),
                     {"0 disk-info: UDI: 40 cylinders, 1 side",
                      "4 warning: At offset 4: the header gives a size of 103 bytes, the file has 16"}});
    return cases;
}

TEST(ZxDecode, Images)
{
    // The trace puts the case's name on a failure, and the loop then goes on to the other cases.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Show(zx::Decode(c.Type, c.Data)), c.Expected);
    }
}

TEST(ZxDecode, ListingsAndSourcesAreCapped)
{
    Bytes program;
    // One line more than the cap. An empty BASIC line takes 5 bytes: number, length and the
    // closing ENTER. The program of 50005 bytes still fits the 16-bit length of a tape block.
    for (unsigned n = 1; n <= 10001; ++n) {
        const Bytes line = BasicLine(n, {});
        program.insert(program.end(), line.begin(), line.end());
    }
    const auto listing = zx::Decode(Format::Tap, TapProgram("long", 0, program));
    // The header and data lines, 10000 program lines, and the message. Asserted, since back()
    // below means something only when the count is right.
    ASSERT_EQ(listing.size(), 2 + 10000 + 1);
    // The line that is cut is number 10001, at 24 + 10000 * 5 = 50024.
    EXPECT_EQ(listing.back().Text, "Stopped at offset 50024: the listing is cut after 10000 lines");

    Bytes manyLines;
    for (int i = 0; i < 10001; ++i)
        manyLines.insert(manyLines.end(), {'x', '\r'});
    // The text begins at 31: 10 bytes of file header, the block id, 16 characters of name and 4 of
    // length. The warning carries the start of the text as its offset, not the point where it was
    // cut.
    const auto text = zx::Decode(Format::Tzx, Tzx({Custom("Instructions    ", manyLines)}));
    ASSERT_EQ(text.size(), 2 + 10000 + 1);
    EXPECT_EQ(text.back().Text, "At offset 31: the text is cut after 10000 lines");

    Bytes tzx = Tzx({});
    // Three bytes to a block and one line from each, so the cap on the whole output is passed
    // while each single text stays tiny. This is a limit apart from the 10000 lines allowed to one
    // listing or text.
    for (int i = 0; i < 250000; ++i)
        tzx.insert(tzx.end(), {0x30, 1, 'x'});
    const auto lines = zx::Decode(Format::Tzx, tzx);
    // The cap includes the closing message, so the last line has to be the "stopped" one.
    EXPECT_LE(lines.size(), 200000u);
    EXPECT_EQ(lines.back().Kind, "stopped");
    EXPECT_NE(lines.back().Text.find("too many lines"), std::string::npos);
}

TEST(ZxDecode, TooLargeToDecode)
{
    // A span that claims more bytes than the limit; none of them is read.
    const std::uint8_t byte = 0;
    // One real byte stands behind the span, so a decoder that looked at the contents before the
    // size would read outside it. The single "stopped" line shows that the size was tested first.
    const std::span<const std::uint8_t> huge(&byte, zx::MaxDecodedSize + 1);
    const auto lines = zx::Decode(Format::Tap, huge);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Kind, "stopped");
}

// Recognise() is given the start of a file and the file's full size as separate values. The rows
// can thus claim a size that the bytes in hand do not have, which is what the size limits need.
TEST(ZxRecognise, ByContentOnly)
{
    std::vector<std::pair<std::string, Format>> expected;
    for (const Fixture& f : WellFormed())
        EXPECT_EQ(zx::Recognise(f.Data, f.Data.size()), f.Format) << f.Name;

    const Bytes tap = WellFormed()[0].Data;
    // A fixed seed, and a generator whose sequence the C++ standard lays down, so the noise is the
    // same on every run and platform.
    std::mt19937 random(17);
    // Long enough to reach past the TR-DOS fields around 0x8E7, so the noise is turned down for
    // what it holds and not for being short.
    Bytes noise(8192);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    Bytes zeros(0x1000, 0);
    Bytes trdWrongId = WellFormed()[2].Data;
    // The TR-DOS id, which has to match exactly. The copies below change one field at a time, to
    // show which fields decide and which may be wrong on a real disk.
    trdWrongId[0x8E7] = 0x11;
    Bytes trdWrongType = WellFormed()[2].Data;
    trdWrongType[0x8E3] = 0x20;
    Bytes trdOverFull = WellFormed()[2].Data;
    // Low byte first: 0x86, 0xFE is 0xFE86, or 65158 free sectors, far more than a disk has. The
    // image is still taken as a TRD.
    trdOverFull[0x8E5] = 0x86; // 65158
    trdOverFull[0x8E6] = 0xFE;
    Bytes trdCount = WellFormed()[2].Data;
    trdCount[0x8E4] = 200;
    Bytes trdTypeZero = WellFormed()[2].Data;
    trdTypeZero[0x8E3] = 0x00;
    Bytes trdBadEntry = WellFormed()[2].Data;
    // Byte 14 of the second entry is the file's first sector, which runs from 0 to 15, so 0x20 is
    // impossible. One damaged entry is forgiven while the counts agree with the catalogue.
    // Together with a wrong file count, as in the next copy, the image is turned down.
    trdBadEntry[16 + 14] = 0x20;
    Bytes trdBadEntryAndCount = trdBadEntry;
    trdBadEntryAndCount[0x8E4] = 200;
    Bytes noiseWithId = noise;
    // Plants the id and two neighbouring fields in the noise. It must still be turned down, since
    // the catalogue before them is random.
    noiseWithId[0x8E7] = 0x10;
    noiseWithId[0x8E3] = 0x16;
    noiseWithId[0x8E1] = 1;
    Bytes tapBadSum = tap;
    // Index 20 is the last byte of the first block, 2 for the length word and 19 for the header,
    // so this spoils the header's checksum and nothing else.
    tapBadSum[20] ^= 1;
    // Headerless TAP blocks have little to tell them by, so they must fill the file exactly.
    // Blocks of 6 and 5 bytes in a file of 11 pass, while the same bytes in a file of 100000, or
    // with one byte left over, do not. A TZX has a signature, which is enough at any size, even 8
    // GB.
    const struct {
        std::string Name;
        Bytes Head;
        std::uint64_t Size;
        Format Type;
    } rows[] = {
        {"ELF", Cat({{0x7F}, Text("ELF"), {2, 1, 1, 0}, Bytes(56, 0)}), 10000, Format::None},
        {"zip", Cat({Text("PK"), {3, 4, 20, 0}, Bytes(30, 0)}), 5000, Format::None},
        {"text", Text("Hello, world. This is plain text and nothing else.\n"), 51, Format::None},
        {"random", noise, noise.size(), Format::None},
        {"zeros", zeros, zeros.size(), Format::None},
        {"empty", {}, 0, Format::None},
        {"TAP whose header has a bad checksum", tapBadSum, tapBadSum.size(), Format::None},
        {"TAP larger than any tape", tap, zx::MaxDecodedSize + 1, Format::None},
        {"TAP of headerless blocks only", Cat({TapBlock(0xFF, {1, 2}), TapBlock(0xFF, {3})}), 11, Format::Tap},
        {"headerless blocks that do not fill the file", Cat({TapBlock(0xFF, {1, 2}), {1}}), 7, Format::None},
        {"headerless blocks in a larger file", Cat({TapBlock(0xFF, {1, 2}), TapBlock(0xFF, {3})}), 100000,
         Format::None},
        {"TRD with another id", trdWrongId, trdWrongId.size(), Format::None},
        {"TRD with an unknown disk type", trdWrongType, trdWrongType.size(), Format::None},
        {"TRD cut before its system sector", Bytes(zeros.begin(), zeros.begin() + 0x800), 0x800, Format::None},
        {"TRD whose free-sector count is over-full", trdOverFull, trdOverFull.size(), Format::Trd},
        {"TRD whose file count is not the catalogue's", trdCount, trdCount.size(), Format::Trd},
        {"TRD with disk type 0x00", trdTypeZero, trdTypeZero.size(), Format::Trd},
        {"TRD with a damaged entry, whose counts fit", trdBadEntry, trdBadEntry.size(), Format::Trd},
        {"TRD with a damaged entry and counts that do not fit", trdBadEntryAndCount, trdBadEntryAndCount.size(),
         Format::None},
        {"random bytes with the TR-DOS id", noiseWithId, noiseWithId.size(), Format::None},
        {"TZX larger than any tape, by signature", Cat({Text("ZXTape!"), {0x1A, 1, 20}}), std::uint64_t{1} << 33,
         Format::Tzx},
        {"FDI with three heads", Cat({Text("FDI"), {0}, Le16(80), Le16(3), Bytes(6, 0)}), 100, Format::None},
    };
    for (const auto& row : rows)
        EXPECT_EQ(zx::Recognise(row.Head, row.Size), row.Type) << row.Name;
}

TEST(ZxCredit, TestTextReadsMarksAsAscii)
{
    EXPECT_EQ(zx::CreditTestText("10 REM © 1984 Ultimate"), "10 REM (c) 1984 Ultimate");
    EXPECT_EQ(zx::CreditTestText("Brand® Game™ ©©"), "Brand(r) Game(tm) (c)(c)");
    EXPECT_EQ(zx::CreditTestText("£ ↑ plain"), "£ ↑ plain");
}

// Catalogue lines are not the decoders' own wording (a file's name may be a
// credit), so their own words must never read as one: sizes say "length",
// since " bytes" holds the keyword " by".
TEST(ZxWording, CatalogueLinesOfPlainNamesAreNoCredits)
{
    for (const Fixture& f : WellFormed()) {
        const zx::Decoded decoded = zx::DecodeAll(f.Format, f.Data);
        // A copy, so that the lines of the derived sources can be added and one loop checks both.
        // An entry listed inside an embedded image is held to the same rule.
        std::vector<zx::Line> lines = decoded.Lines;
        for (const zx::DerivedSource& source : decoded.Sources)
            lines.insert(lines.end(), source.Lines.begin(), source.Lines.end());
        for (const zx::Line& line : lines)
            if (line.Kind == "catalogue-entry") {
                // Goes through CreditTestText() first, so the check sees the text in the ASCII
                // form that function makes.
                EXPECT_FALSE(harvest::IsCreditLine(zx::CreditTestText(line.Text))) << f.Name << ": " << line.Text;
            }
    }
}

// One huge text (2 MB of 0x80, 6 MB once each is a "€") is listed up to
// the line cap with a warning giving its length, and the blocks after it are
// decoded as usual.
TEST(ZxCaps, AnOverLongTextIsCutAndTheRestDecoded)
{
    // In Windows-1252 the byte 0x80 is the euro sign, which takes three bytes in UTF-8. The text
    // therefore grows from 2097152 to 6291456 bytes, and a limit tested on the stored size alone
    // would not catch it.
    const Bytes huge(std::size_t{2} << 20, 0x80);
    const Bytes tzx = Tzx({Custom("Instructions    ", huge), Cat({{0x30, 6}, Text("Side B")})});
    const std::vector<zx::Line> lines = zx::Decode(zx::Format::Tzx, tzx);
    // The version, the custom block's name, the cut text, the warning and the text block after it.
    // Asserted because the lines are then taken by index.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(Show(lines));
    EXPECT_EQ(lines[1].Text, "Custom info: Instructions");
    EXPECT_EQ(lines[2].Kind, "tzx-custom");
    EXPECT_LE(lines[2].Text.size(), std::size_t{1} << 20);
    // The cut may not fall inside a character. The largest multiple of 3 within 1048576 is
    // 1048575, so the text ends at most two bytes below the cap.
    EXPECT_GT(lines[2].Text.size(), (std::size_t{1} << 20) - 3);
    EXPECT_EQ(lines[2].Text.substr(0, 6), "\u20ac\u20ac");
    EXPECT_EQ(lines[3].Kind, "warning");
    // The warning gives the full length in UTF-8 and the byte at which the listing stopped, which
    // is the length of the line before it. It carries the same offset as that line.
    EXPECT_EQ(lines[3].Text, "At offset " + std::to_string(lines[2].Offset) + ": a text of 6291456 bytes is too long to list "
                             "whole: listed up to byte " + std::to_string(lines[2].Text.size()));
    EXPECT_EQ(lines[4].Text, "Side B");
}

} // namespace
