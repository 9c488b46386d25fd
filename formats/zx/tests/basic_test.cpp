// Every keyword, through zmakebas: zx/keywords.bas saved as a tape at build
// time and listed again. The border a program sets, read from its tokens.
#include "fixtures.h"

#include "../decoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The tape comes from another program's tokeniser, so the token table is checked against an
// independent source and not against bytes written for this test. A keyword with the wrong token
// or spacing shows up as a changed line.
TEST(ZxBasic, EveryKeywordRoundTripsThroughZmakebas)
{
    std::ifstream file(QUELVAR_ZX_KEYWORDS_TAP, std::ios::binary);
    ASSERT_TRUE(file) << QUELVAR_ZX_KEYWORDS_TAP;
    const std::vector<std::uint8_t> tape((std::istreambuf_iterator<char>(file)), {});
    // Checked first, since a file that is not taken for a TAP would make the differences below
    // hard to read.
    ASSERT_EQ(zx::Recognise(tape, tape.size()), zx::Format::Tap);

    std::vector<std::string> texts;
    for (const zx::Line& line : zx::Decode(zx::Format::Tap, tape))
        texts.push_back(line.Text);
    // The second entry is the data block's line, compared with itself because its byte count
    // depends on the build of the tape. The size test keeps the index in range when decoding gave
    // fewer lines, and the comparison then fails in the normal way.
    const std::vector<std::string> expected = {
        "Program: \"KEYWORDS\" LINE 10",
        texts.size() > 1 ? texts[1] : "",
        "10 REM © 1984 Ultimate, £ 5, ↑ up, \u259B Ⓐ",
        "20 PRINT SPECTRUM : PLAY \"a\": LET a=RND+INKEY$+PI+FN a()+POINT (1,2)+SCREEN$ (1,2)+ATTR (1,2)",
        "30 PRINT AT 1,2;TAB 3;VAL$ \"1\";CODE \"a\";VAL \"1\";LEN \"a\";SIN 1;COS 1;TAN 1;ASN 1;ACS 1;ATN 1;"
        "LN 1;EXP 1;INT 1;SQR 1;SGN 1;ABS 1;PEEK 1;IN 1",
        "40 PRINT USR 1;STR$ 1;CHR$ 1;NOT 1;BIN 101;1 OR 2;1 AND 2;1<=2;1>=2;1<>2",
        "50 LOAD \"a\" LINE 10: IF 1 THEN FOR i=1 TO 2 STEP 1: NEXT i",
        "60 DEF FN a()=1: CAT 1: FORMAT \"a\": MOVE \"a\",\"b\": ERASE \"a\": OPEN #4,\"a\": CLOSE #4: "
        "MERGE \"a\": VERIFY \"a\"",
        "70 BEEP 1,2: CIRCLE 1,2,3: INK 1: PAPER 2: FLASH 0: BRIGHT 0: INVERSE 0: OVER 0: OUT 1,2",
        "80 LPRINT 1: LLIST 1: STOP : READ a: DATA 1: RESTORE 1: NEW : BORDER 1: CONTINUE : DIM a(2): REM x",
        "90 GO TO 10: GO SUB 10: INPUT a: LOAD \"\"CODE : LIST 1: PAUSE 1: POKE 1,2: PLOT 1,2: RUN 1: SAVE \"a\"",
        "100 RANDOMIZE 1: CLS : DRAW 1,2: CLEAR 1: RETURN : COPY : PRINT 1.5;1e10;0.1;-7",
        "110 PRINT \"redat\"",
    };
    EXPECT_EQ(texts, expected);
}

TEST(ZxBasic, LastBorderWithANumberAsTyped)
{
    using namespace zxtest;
    const Bytes Border = {0xE7}, Rem = {0xEA}, Print = {0xF5}, If = {0xFA}, Then = {0xCB}, Paper = {0xDA};
    // BORDER as the Spectrum stores it: the token, the digits as typed, then the number's hidden
    // binary form, which is the part the machine uses.
    const auto border = [&](unsigned n) { return Cat({Border, Text(std::to_string(n)), Number(n)}); };
    struct Row {
        std::string Name;
        Bytes Program;
        std::optional<std::uint8_t> Colour;
    };
    // A row is a program and the colour it should leave. With 1 shown and 3 hidden the answer is
    // 3. BORDER 4 followed by BORDER 1+1 stays at 4, because expressions are not worked out, and 9
    // is no colour at all. The byte 0xE7 counts as a keyword only where a statement can have one,
    // so in a string, in a REM or after the colour code 0x10 it is passed over.
    const std::vector<Row> rows = {
        {"none", BasicLine(10, Cat({Print, Text("1"), Number(1)})), std::nullopt},
        {"the only one", BasicLine(10, border(1)), 1},
        {"before another statement",
         BasicLine(10, Cat({border(2), Text(": "), Paper, Text("0"), Number(0)})), 2},
        {"the last of several",
         Cat({BasicLine(10, border(0)), BasicLine(20, Cat({If, Text("a"), Then, border(6)})),
              BasicLine(30, Cat({Print, Text("\"x\"")}))}),
         6},
        {"a spaced number", BasicLine(10, Cat({Border, Text(" 5"), Number(5), Text(" :"), Print})), 5},
        {"its hidden value, not the digits shown", BasicLine(10, Cat({Border, Text("1"), Number(3)})), 3},
        {"an expression is left out", Cat({BasicLine(10, border(4)),
                                          BasicLine(20, Cat({border(1), Text("+"), Text("1"), Number(1)}))}),
         4},
        {"a variable is left out", Cat({BasicLine(10, border(4)), BasicLine(20, Cat({Border, Text("x")}))}), 4},
        {"no colour", BasicLine(10, border(9)), std::nullopt},
        {"in a REM", BasicLine(10, Cat({Rem, border(2)})), std::nullopt},
        {"in a string", BasicLine(10, Cat({Print, Text("\""), border(2), Text("\"")})), std::nullopt},
        {"after a string", BasicLine(10, Cat({Print, Text("\"a\":"), border(7)})), 7},
        {"a number cut off at the line's end", BasicLine(10, Cat({Border, Text("1"), {0x0E, 0, 0}})),
         std::nullopt},
        {"a colour code's parameter is no keyword",
         BasicLine(10, Cat({border(3), Text(":"), Print, {0x10, 0xE7}, Text("5"), Number(5)})), 3},
        {"past a line whose length runs past the program",
         Cat({BasicLine(10, border(2)), {0, 20, 99, 0}, border(5), {0x0D}}), 5},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one it
    // was.
    for (const Row& row : rows)
        EXPECT_EQ(zx::detail::LastBorder(row.Program), row.Colour) << row.Name;
}

} // namespace
