/*
 * Checks the formatter by comparing what it writes with expectations built here without its help.
 * The escape tests send ordinary and hostile byte strings through AppendTsvField and
 * AppendJsonString, then read the results back with the decoders below. The Writer tests collect
 * the bytes a Writer hands to its sink and compare them with literal text, with the output of a
 * second Writer, or with ReferenceLine. Each test flushes its writer before it looks at the bytes,
 * because what is still in the buffer has not reached the sink. Random input comes from generators
 * with fixed seeds, so a failure shows up again on the next run.
 */
#include "output/output.h"

#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using output::Format;
using result::List;
using output::Radix;
using output::Style;
using output::Writer;

// Collects everything a writer hands over.
struct Collected {
    // Appending copies the bytes, so the view a sink receives need only be valid during the call.
    std::string bytes;
    // Counts the sink calls, which shows whether a small buffer really split the output.
    int pieces = 0;
    // The sink holds a pointer to this object, so the object must stay in place and outlive every
    // call the writer makes to it.
    Writer::Sink sink()
    {
        return [this](std::string_view b) {
            bytes.append(b);
            ++pieces;
        };
    }
};

// Independent decoders of the documented escapes. nullopt for anything the
// formats never produce: a raw control, a raw tab, an unknown escape, bytes
// that are not UTF-8.

int HexValue(char c)
{
    // Only lower-case letters are digits here, so UnescapeTsv refuses "\xFF" and accepts "\xff".
    // DecodeJsonString lowers each digit before it asks.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes one UTF-8 character at `i`; false when it is not well-formed.
bool NextUtf8(std::string_view s, std::size_t& i, std::uint32_t& cp)
{
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // pass the ASCII test below.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Reads without a check, so `i` must be below s.size().
    const unsigned char lead = b(i);
    std::size_t n;
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // The leads 0xC0 and 0xC1 also get this far. They can only start overlong forms, which the
        // smallest-value check at the end refuses.
        n = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return false;
    }
    // A sequence cut short by the end of the input stops here, before its missing bytes are read:
    // "\xe2\x82" has n = 3 but only two bytes.
    if (i + n > s.size())
        return false;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x02 to 0x82 and then
        // to 0x20AC, the euro sign.
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Indexed by the length n, which is 2 to 4 here, so the first two entries only fill the
    // places. C0 80 decodes to 0, below 0x80, and is refused as overlong; F4 90 80 80 decodes to
    // 0x110000 and is refused as too large.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // The index moves only on success, so after a failure a caller still stands at the offending
    // byte. `cp` may have changed by then and means nothing.
    i += n;
    return true;
}

// The inverse of NextUtf8: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. It does not
// check for surrogates or values above U+10FFFF; DecodeJsonString refuses surrogates before it
// calls.
void PutUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Goes through the field one unit at a time: an escape takes two or four bytes, and anything else
// must be a whole, well-formed UTF-8 character. An \x escape gives back one raw byte, which is how
// bytes that are not UTF-8 survive the trip. It accepts \x41 for "A" as well, so it proves that
// nothing is lost, not that the preferred form was chosen.
std::optional<std::string> UnescapeTsv(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size();) {
        const char c = field[i];
        if (c == '\\') {
            // A backslash at the very end starts an escape that never comes.
            if (i + 1 >= field.size())
                return std::nullopt;
            const char e = field[i + 1];
            if (e == '\\' || e == 't' || e == 'n' || e == 'r') {
                out += e == '\\' ? '\\' : e == 't' ? '\t' : e == 'n' ? '\n' : '\r';
                i += 2;
            } else if (e == 'x' && i + 3 < field.size() && HexValue(field[i + 2]) >= 0 &&
                       HexValue(field[i + 3]) >= 0) {
                // Two hex digits make one byte: \x1f is 1 * 16 + 15 = 31.
                out += static_cast<char>(HexValue(field[i + 2]) * 16 + HexValue(field[i + 3]));
                i += 4;
            } else {
                return std::nullopt;
            }
        } else {
            const std::size_t start = i;
            std::uint32_t cp;
            // Controls below 0x20 and 0x7f must have been escaped. The C1 controls from U+0080 are
            // let through as they are, being well-formed UTF-8.
            if (!NextUtf8(field, i, cp) || cp < 0x20 || cp == 0x7F)
                return std::nullopt;
            // Copies the bytes from the field itself, so the decoded code point serves only for
            // the checks.
            out.append(field.substr(start, i - start));
        }
    }
    return out;
}

// A JSON string (with its quotes) back to bytes, lone low surrogates
// DC80-DCFF standing for single bytes. `next` receives the index after it.
std::optional<std::string> DecodeJsonString(std::string_view s, std::size_t& next)
{
    // `next` is set only when a closing quote is found, so it must not be used after nullopt.
    if (s.empty() || s[0] != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            next = i + 1;
            return out;
        }
        if (c != '\\') {
            std::uint32_t cp;
            if (!NextUtf8(s, i, cp) || cp < 0x20)
                return std::nullopt;
            PutUtf8(out, cp);
            continue;
        }
        if (i + 1 >= s.size())
            return std::nullopt;
        const char e = s[i + 1];
        const std::string_view simple = "\"\\/bfnrt";
        if (simple.find(e) != std::string_view::npos) {
            // The two strings run in parallel: the letter at an index of `simple` stands for the
            // character at the same index of `meaning`. For instance 'b' is at 3, and so is the
            // backspace.
            const std::string_view meaning = "\"\\/\b\f\n\r\t";
            out += meaning[simple.find(e)];
            i += 2;
            continue;
        }
        if (e != 'u' || i + 6 > s.size())
            return std::nullopt;
        std::uint32_t cp = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            // JSON allows hex digits in either case, while HexValue knows only the lower one. The
            // inner cast is needed because std::tolower is undefined for negative values other
            // than EOF.
            const int v = HexValue(static_cast<char>(std::tolower(static_cast<unsigned char>(s[k]))));
            if (v < 0)
                return std::nullopt;
            cp = cp * 16 + static_cast<std::uint32_t>(v);
        }
        i += 6;
        if (cp >= 0xDC80 && cp <= 0xDCFF)
            out += static_cast<char>(cp - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            return std::nullopt; // the formatter writes no surrogate pairs
        else
            PutUtf8(out, cp);
    }
    // The input ended before a closing quote.
    return std::nullopt;
}

// Byte strings that test the escapes: every single byte, UTF-8 sequences
// good and bad, and random mixtures of both.
std::vector<std::string> TrickyStrings()
{
    std::vector<std::string> strings = {
        "",
        "plain text",
        "tab\there",
        "new\nline\r\n",
        "back\\slash \\t \\x41 \\udc80",
        "quote \" and \\\"",
        std::string("nul\0byte", 8),
        "\x7f\x1b[0m",
        "caf\xc3\xa9",                 // é
        "\xe2\x82\xac",                // €
        "\xf0\x9f\x98\x80",            // an emoji
        "\xc3",                        // cut short
        "\xe2\x82",                    // cut short
        "\xc0\x80",                    // overlong NUL
        "\xe0\x80\xaf",                // overlong slash
        "\xed\xa0\x80",                // a surrogate
        "\xf4\x90\x80\x80",            // above U+10FFFF
        "\xf8\x88\x80\x80\x80",        // five-byte form
        "\x80\xbf\xfe\xff",            // stray continuation bytes and FE/FF
        "\xc2\x80\xc2\x9f",            // C1 controls are well-formed
        "\xef\xbf\xbf\xf4\x8f\xbf\xbf" // the last code points
    };
    // An int counter is needed here, because an unsigned char never reaches 256 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c)
        strings.push_back(std::string(1, static_cast<char>(c)));
    // Random mixtures, biased towards bytes that need care.
    std::mt19937 random(12345);
    // Cut sequences and stray bytes are separate pieces so that chance can join them: "\xc3"
    // followed by "\x80" becomes the valid U+00C0. The last piece, ED B2 80, is the three-byte
    // pattern of U+DC80, the code point that stands for the byte 0x80 in JSON; it must be escaped
    // as three bad bytes and not be taken for that mark.
    const std::vector<std::string> pieces = {"a", "\\", "\"", "\t", "\n", "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80", "\xc3", "\xe2\x82", "\x80", "\xff", "\xed\xb2\x80"};
    // Each mixture has 0 to 11 parts, so empty strings occur too. About a third of the parts are
    // any byte at all, the rest come from the list above.
    for (int n = 0; n < 2000; ++n) {
        std::string s;
        const int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            if (random() % 3 == 0)
                s += static_cast<char>(random() % 256);
            else
                s += pieces[random() % pieces.size()];
        }
        strings.push_back(s);
    }
    return strings;
}

// Two separate promises are checked for each string: the field never holds a raw tab or line
// break, which would split the row, and decoding gives back the same bytes. The ASSERT forms end
// the test at the first bad string, which also keeps an empty optional from being dereferenced.
TEST(Escaping, TsvFieldsReadBackExactlyAndHoldNoSeparator)
{
    for (const std::string& bytes : TrickyStrings()) {
        std::string field;
        output::AppendTsvField(field, bytes);
        ASSERT_EQ(field.find_first_of("\t\n\r"), std::string::npos) << field;
        const auto back = UnescapeTsv(field);
        ASSERT_TRUE(back.has_value()) << "not a valid escaped field: " << field;
        ASSERT_EQ(*back, bytes) << "field: " << field;
    }
}

// Escapes each string, decodes it and compares the bytes, stopping at the first that differs.
TEST(Escaping, JsonStringsReadBackExactly)
{
    for (const std::string& bytes : TrickyStrings()) {
        std::string json;
        output::AppendJsonString(json, bytes);
        std::size_t next = 0;
        const auto back = DecodeJsonString(json, next);
        ASSERT_TRUE(back.has_value()) << "not a valid JSON string: " << json;
        // The decoder stops at the first unescaped quote. If the formatter left a quote of the
        // text unescaped, the string would end early and `next` would fall short of the size.
        ASSERT_EQ(next, json.size()) << json;
        ASSERT_EQ(*back, bytes) << "string: " << json;
    }
}

// Fixes the exact spelling, which the round trips leave open: a tab written as \x09 would also
// decode correctly. The two formats differ on purpose in places, as with a backspace, which is
// \x08 in TSV but \b in JSON, and a quote, which only JSON escapes.
TEST(Escaping, ChosenForms)
{
    struct Case {
        std::string bytes, tsv, json;
    };
    const Case cases[] = {
        {"a\tb\\c", "a\\tb\\\\c", "\"a\\tb\\\\c\""},
        {"\"q\"", "\"q\"", "\"\\\"q\\\"\""},
        {std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f", "\"\\u0000\\u001f\\u007f\""},
        {"\b\f", "\\x08\\x0c", "\"\\b\\f\""},
        {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xff\xc3", "\\xff\\xc3", "\"\\udcff\\udcc3\""},
    };
    for (const Case& c : cases) {
        std::string tsv, json;
        output::AppendTsvField(tsv, c.bytes);
        output::AppendJsonString(json, c.bytes);
        EXPECT_EQ(tsv, c.tsv);
        EXPECT_EQ(json, c.json);
    }
}

// Formats a single line through the full sequence of calls. The header is requested for every
// format, but as the expected strings below show, only TSV writes one.
std::string Format1(Style style, std::string_view source, std::uint64_t offset, List list, std::string_view text)
{
    Collected out;
    Writer writer(style, out.sink());
    writer.header();
    writer.source(source);
    writer.line(offset, list, text);
    writer.flush();
    return out.bytes;
}

// One offset is written in every radix: 0x1f3c is 7996 in decimal and 17474 in octal, each padded
// on the left to seven characters in plain text and not padded in TSV. The text holds a backslash,
// which plain text leaves alone and the other two formats double. The JSON case keeps the hex
// radix and still expects 7996, since JSON numbers are decimal.
TEST(Writer, LineLayouts)
{
    struct Case {
        const char* name;
        Style style;
        List list;
        std::string expected;
    };
    const auto text = [](bool names, bool offsets, bool marks, Radix radix = Radix::Hex) {
        Style s;
        s.SourceNames = names;
        s.Offsets = offsets;
        s.ListMarks = marks;
        s.OffsetRadix = radix;
        return s;
    };
    const auto format = [](Format f, Radix radix = Radix::Hex) {
        Style s;
        s.Format = f;
        s.OffsetRadix = radix;
        return s;
    };
    const Case cases[] = {
        {"bare text", text(false, false, false), result::List::AllStrings, "Hello \\World\n"},
        {"names", text(true, false, false), result::List::AllStrings, "dir/a b.tap: Hello \\World\n"},
        {"hex offsets", text(false, true, false), result::List::AllStrings, "   1f3c Hello \\World\n"},
        {"decimal offsets", text(false, true, false, Radix::Decimal), result::List::AllStrings, "   7996 Hello \\World\n"},
        {"octal offsets", text(false, true, false, Radix::Octal), result::List::AllStrings, "  17474 Hello \\World\n"},
        {"all three", text(true, true, true), result::List::CreditLines, "dir/a b.tap:    1f3c credit: Hello \\World\n"},
        {"tsv", format(Format::Tsv), result::List::AllStrings,
         "source\toffset\tlist\ttext\ndir/a b.tap\t1f3c\tall\tHello \\\\World\n"},
        {"tsv decimal", format(Format::Tsv, Radix::Decimal), result::List::CreditLines,
         "source\toffset\tlist\ttext\ndir/a b.tap\t7996\tcredit\tHello \\\\World\n"},
        {"json", format(Format::JsonLines), result::List::CreditLines,
         "{\"source\":\"dir/a b.tap\",\"offset\":7996,\"list\":\"credit\",\"text\":\"Hello \\\\World\"}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format1(c.style, "dir/a b.tap", 0x1f3c, c.list, "Hello \\World"), c.expected) << c.name;

    // Offsets wider than the column push the text on.
    EXPECT_EQ(Format1(text(false, true, false), "", 0x123456789abcdef0, result::List::AllStrings, "x"), "123456789abcdef0 x\n");
    // The largest offset has 20 digits. With an empty text, the space after the offset still
    // stands before the newline.
    EXPECT_EQ(Format1(text(false, true, false, Radix::Decimal), "", UINT64_MAX, result::List::AllStrings, ""),
              "18446744073709551615 \n");
}

// A small buffer hands over many pieces; long lines and escapes that cross
// its size must come out exactly as through a large one, a UTF-8 sequence
// followed by a stray continuation byte included.
TEST(Writer, SmallBufferGivesTheSameBytes)
{
    std::string longLine;
    // At 5000 bytes or more, this line is over sixteen times the small buffer, and its multi-byte
    // characters and backslashes fall at many different distances from a buffer's end.
    for (int i = 0; longLine.size() < 5000; ++i)
        longLine += (i % 7 == 0) ? "\xe2\x82\xac" : (i % 5 == 0) ? "\\" : "ab";
    // The sequence and its stray byte at every place within a piece.
    std::vector<std::string> strayLines;
    // Each step moves the four-byte character and the stray byte after it one place to the right.
    // The stray byte must be escaped on its own wherever a piece happens to end.
    for (std::size_t at = 0; at < 40; ++at)
        strayLines.push_back(std::string(at, 'a') + "\xf0\x9f\x98\x80\x80" + std::string(60, 'b'));
    for (Format format : {Format::Text, Format::Tsv, Format::JsonLines}) {
        Style style;
        style.Format = format;
        style.SourceNames = style.Offsets = true;
        Collected small, large;
        Writer a(style, small.sink(), 300);
        Writer b(style, large.sink());
        // Both writers receive the same calls in the same order, so any difference in the bytes
        // comes from the buffer size alone.
        for (Writer* w : {&a, &b}) {
            w->header();
            w->source("name\xff");
            for (int i = 0; i < 50; ++i)
                w->line(static_cast<std::uint64_t>(i), result::List::AllStrings, i % 10 == 0 ? std::string_view(longLine) : "line");
            for (const std::string& stray : strayLines)
                w->line(51, result::List::AllStrings, stray);
            w->line(50, result::List::CreditLines, std::string_view()); // an empty line, with no data at all
            w->flush();
        }
        EXPECT_EQ(small.bytes, large.bytes);
        // Guards the test itself: if the small writer handed over few pieces, or the large one
        // more than one, equal bytes would say little about crossing a buffer's end.
        EXPECT_GT(small.pieces, 20);
        EXPECT_EQ(large.pieces, 1);
    }
}

// Shows how a credit line finds its offset. The second argument for AllStrings is the offset
// itself, but for CreditLines it is the index of the same line in AllStrings. So "by Someone",
// with index 1, is written at offset 20. The offsets run 10, 20, 3, 40 and must be kept in that
// order, not sorted.
TEST(Writer, ResultWithSourcesAndBothLists)
{
    result::ScanResult result;
    result.AllStrings.push_back("TITLE", 10);
    result.AllStrings.push_back("by Someone", 20);
    result.AllStrings.push_back("LEVEL", 3);
    result.AllStrings.push_back("(c) 1985 Firm", 40);
    result.CreditLines.push_back("by Someone", 1);
    result.CreditLines.push_back("(c) 1985 Firm", 3);

    Style style;
    style.SourceNames = style.Offsets = style.ListMarks = true;
    style.OffsetRadix = Radix::Decimal;
    {
        Collected out;
        Writer writer(style, out.sink());
        output::WriteResult(writer, result, result::Lists{result::List::AllStrings, result::List::CreditLines}, "t.tap");
        writer.flush();
        // Without sources, every line carries the name passed to WriteResult, and one list is
        // finished before the next begins.
        EXPECT_EQ(out.bytes, "t.tap:      10 all: TITLE\n"
                             "t.tap:      20 all: by Someone\n"
                             "t.tap:       3 all: LEVEL\n"
                             "t.tap:      40 all: (c) 1985 Firm\n"
                             "t.tap:      20 credit: by Someone\n"
                             "t.tap:      40 credit: (c) 1985 Firm\n");
    }

    result.Sources.push_back({"g.zip/A.TAP", 0, 0});
    result.Sources.push_back({"g.zip/in.zip/B.TAP", 2, 1});
    Collected credits, all;
    Writer creditWriter(style, credits.sink());
    output::WriteResult(creditWriter, result, result::Lists{result::List::CreditLines}, "g.zip");
    creditWriter.flush();
    EXPECT_EQ(credits.bytes, "g.zip/A.TAP:      20 credit: by Someone\n"
                             "g.zip/in.zip/B.TAP:      40 credit: (c) 1985 Firm\n");
    Writer allWriter(style, all.sink());
    output::WriteResult(allWriter, result, result::Lists{result::List::AllStrings}, "g.zip");
    allWriter.flush();
    EXPECT_EQ(all.bytes, "g.zip/A.TAP:      10 all: TITLE\n"
                         "g.zip/A.TAP:      20 all: by Someone\n"
                         "g.zip/in.zip/B.TAP:       3 all: LEVEL\n"
                         "g.zip/in.zip/B.TAP:      40 all: (c) 1985 Firm\n");
}

// The documented escapes, a byte at a time, as a reference for the
// formatter's word-at-a-time paths.
std::string ReferenceEscape(std::string_view bytes, bool json)
{
    std::string out;
    char hex[8];
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // Tries the sequence on a copy of the index, so that a failure leaves `i` on the bad
            // byte.
            std::size_t next = i;
            std::uint32_t cp;
            if (NextUtf8(bytes, next, cp)) {
                out.append(bytes.substr(i, next - i));
                i = next;
            } else {
                std::snprintf(hex, sizeof hex, json ? "\\udc%02x" : "\\x%02x", c);
                out += hex;
                ++i;
            }
            continue;
        }
        // Stays null for characters without a short form in the chosen format; they then fall to
        // the numeric escape or are copied as they are. In TSV a quote is copied and a form feed
        // becomes \x0c.
        const char* shortForm = nullptr;
        switch (c) {
        case '\\': shortForm = "\\\\"; break;
        case '\t': shortForm = "\\t"; break;
        case '\n': shortForm = "\\n"; break;
        case '\r': shortForm = "\\r"; break;
        case '"': shortForm = json ? "\\\"" : nullptr; break;
        case '\b': shortForm = json ? "\\b" : nullptr; break;
        case '\f': shortForm = json ? "\\f" : nullptr; break;
        default: break;
        }
        if (shortForm) {
            out += shortForm;
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(hex, sizeof hex, json ? "\\u%04x" : "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// One line as the documented layouts give it.
std::string ReferenceLine(const Style& style, std::string_view source, std::uint64_t offset, List list,
                          std::string_view text, harvest::Encoding encoding)
{
    const std::string name = encoding == harvest::Encoding::SevenBit  ? "7bit"
                             : encoding == harvest::Encoding::Utf16Le ? "utf16le"
                                                                      : "utf16be";
    // Knows two lists only: anything other than AllStrings is marked as credit, so a structure
    // line must not be passed here.
    const char* mark = list == result::List::AllStrings ? "all" : "credit";
    // The width is a minimum, and 0 means no padding. The longest result, the largest value in
    // octal, has 22 digits and fits the buffer. The cast makes the argument match the "ll" forms
    // whatever type std::uint64_t is.
    const auto number = [](std::uint64_t value, Radix radix, int width) {
        char digits[32];
        const char* form = radix == Radix::Hex ? "%*llx" : radix == Radix::Octal ? "%*llo" : "%*llu";
        std::snprintf(digits, sizeof digits, form, width, static_cast<unsigned long long>(value));
        return std::string(digits);
    };
    std::string line;
    switch (style.Format) {
    case Format::Text:
        if (style.SourceNames)
            line += std::string(source) + ": ";
        if (style.Offsets)
            line += number(offset, style.OffsetRadix, 7) + " ";
        if (style.ListMarks)
            line += std::string(mark) + ": ";
        // Plain text is not escaped, so control characters and bad UTF-8 go out as they are.
        line += text;
        break;
    case Format::Tsv:
        line = ReferenceEscape(source, false) + "\t" + number(offset, style.OffsetRadix, 0) + "\t" + mark + "\t" +
               ReferenceEscape(text, false);
        // Lines of these two lists have no kind, credit mark or picture, but their row must still
        // have as many fields as the header. Each tab adds one empty field: two for the structure
        // columns, three with the picture. The encoding comes after them.
        if (style.StructureColumns)
            line += style.PictureColumn ? "\t\t\t" : "\t\t";
        if (style.EncodingField)
            line += "\t" + name;
        break;
    case Format::JsonLines:
        // The offset is decimal whatever the style's radix is.
        line = "{\"source\":\"" + ReferenceEscape(source, true) + "\",\"offset\":" + number(offset, Radix::Decimal, 0) +
               ",\"list\":\"" + mark + "\",\"text\":\"" + ReferenceEscape(text, true) + "\"";
        if (style.EncodingField)
            line += ",\"encoding\":\"" + name + "\"";
        line += "}";
        break;
    }
    return line + "\n";
}

// Lines as a scan of any file may hold them: mostly plain, of every length
// around the eight-byte words the formatter checks at once, a few long, and
// hostile bytes anywhere (controls, backslashes, quotes, UTF-8 good and bad,
// the bytes either side of each limit).
std::vector<std::string> GeneratedLines(std::mt19937& random, int count)
{
    // The NUL is built by count because a "\0" literal would give an empty string, and the loop
    // that appends these pieces could then add nothing.
    const std::vector<std::string> hostile = {
        std::string(1, '\0'), "\x1f", " ", "~", "\x7f", "\\", "\"", "\t", "\n", "\r", "\b", "\f", "\x80", "\xbf",
        "\xc3",   "\xff",     "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82", "\xed\xa0\x80", "\xc2\x80"};
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        // One line in eight may be up to 299 bytes long, the rest stay below 40. The length is a
        // lower bound: a four-byte piece added last can overshoot it by three.
        const std::size_t length = random() % 8 == 0 ? random() % 300 : random() % 40;
        // Most lines need no escape; the others hold a few hostile bytes.
        const unsigned hostileIn100 = random() % 3 == 0 ? static_cast<unsigned>(random() % 30) : 0;
        std::string line;
        while (line.size() < length) {
            // With a share of 0 this never holds, and the line gets only bytes from 0x21 to 0x21 +
            // 0x5d = 0x7e. Quote and backslash lie in that range, so an escape can turn up there
            // as well.
            if (random() % 100 < hostileIn100)
                line += hostile[random() % hostile.size()];
            else
                line += static_cast<char>(0x21 + random() % 0x5e);
        }
        lines.push_back(line);
    }
    return lines;
}

// Offsets of every width, the 4 GiB edge included.
std::uint64_t GeneratedOffset(std::mt19937& random)
{
    // Values at which the number of digits changes: 0xf and 0x10 in hex, and 0xffffffff and
    // 0x100000000, where 32 bits no longer suffice.
    const std::uint64_t edges[] = {0, 1, 0xf, 0x10, 0xffffffff, 0x100000000, UINT64_MAX};
    if (random() % 10 == 0)
        return edges[random() % std::size(edges)];
    const std::uint64_t wide = std::uint64_t{random()} << 32 | random();
    // Shifting by 0 to 63 bits spreads the values over all widths. Without it, nearly every offset
    // would have close to sixteen hex digits and short ones would hardly be tried.
    return wide >> (random() % 64);
}

// Runs the same 3000 lines through 21 styles and two buffer sizes, and builds the expected bytes
// beside them with ReferenceLine. The offsets, lists and encodings are drawn anew for each run,
// but each drawn value goes to both sides. The header is left out, as only the lines are compared.
TEST(Writer, EveryFormatMatchesAByteAtATimeReference)
{
    std::mt19937 random(2024);
    const std::vector<std::string> texts = GeneratedLines(random, 3000);
    const std::vector<std::string> sources = GeneratedLines(random, 20);
    std::vector<Style> styles;
    for (Radix radix : {Radix::Hex, Radix::Decimal, Radix::Octal}) {
        Style text;
        text.SourceNames = text.Offsets = text.ListMarks = true;
        text.OffsetRadix = radix;
        styles.push_back(text);
        Style tsv;
        tsv.Format = Format::Tsv;
        tsv.OffsetRadix = radix;
        styles.push_back(tsv);
        // The one style is changed step by step and a copy kept each time, so the columns are
        // tried alone and together. The picture column is set only along with the structure
        // columns, the only way ReferenceLine gives it a field.
        tsv.StructureColumns = true;
        styles.push_back(tsv);
        tsv.PictureColumn = true;
        styles.push_back(tsv);
        tsv.EncodingField = true;
        styles.push_back(tsv);
        tsv.StructureColumns = false;
        tsv.PictureColumn = false;
        styles.push_back(tsv);
    }
    styles.push_back(Style{});
    Style json;
    json.Format = Format::JsonLines;
    styles.push_back(json);
    json.EncodingField = true;
    styles.push_back(json);

    for (const Style& style : styles) {
        // Adds a number for the style to the message of any failure in this scope.
        SCOPED_TRACE(static_cast<int>(style.Format) * 10 + static_cast<int>(style.OffsetRadix) + (style.EncodingField ? 100 : 0));
        for (std::size_t bufferSize : {std::size_t{300}, Writer::kDefaultBufferSize}) {
            Collected out;
            std::string expected;
            Writer writer(style, out.sink(), bufferSize);
            std::string_view source;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // With 3000 lines, a change every 150 uses each of the 20 names once. The names
                // are hostile strings too, so their escaping is covered as well.
                if (i % 150 == 0) {
                    source = sources[i / 150 % sources.size()];
                    writer.source(source);
                }
                const std::uint64_t offset = GeneratedOffset(random);
                const List list = random() % 4 == 0 ? result::List::CreditLines : result::List::AllStrings;
                // Relies on the three encodings having the values 0 to 2. One is passed for every
                // style, so a style without the encoding field must leave it out.
                const auto encoding = static_cast<harvest::Encoding>(random() % 3);
                writer.line(offset, list, texts[i], encoding);
                expected += ReferenceLine(style, source, offset, list, texts[i], encoding);
            }
            writer.flush();
            // Where they part, rather than both whole.
            const std::size_t at = static_cast<std::size_t>(
                std::mismatch(out.bytes.begin(), out.bytes.end(), expected.begin(), expected.end()).first -
                out.bytes.begin());
            // std::mismatch stops at the end of the shorter string, so `at` is at most either size
            // and substr cannot throw. The window starts 80 bytes before the difference, or at 0
            // when there are fewer; plain subtraction would wrap around.
            const std::size_t from = at < 80 ? 0 : at - 80;
            ASSERT_EQ(out.bytes.substr(from, 160), expected.substr(from, 160)) << "at byte " << at;
            ASSERT_EQ(out.bytes.size(), expected.size());
        }
    }
}

// Structure lines come after each source's two lists, in every format, with
// their kind and credit mark; TSV then gives every row the two fields.
TEST(Writer, StructureLinesAsAThirdList)
{
    // Structure lines carry their own offset, kind and credit mark, unlike credit lines, which
    // point into AllStrings.
    result::ScanResult result;
    result.AllStrings.push_back("GAME", 0x20);
    result.AllStrings.push_back("(c) 1984 ACME", 0x40);
    result.CreditLines.push_back("(c) 1984 ACME", 1);
    result.Structure.push_back("Program: GAME", 0, "tap-header", false);
    result.Structure.push_back("10 REM (c) 1984 ACME\tx", 0x15, "basic-line", true);
    result.Structure.push_back("Bytes: SCREEN\xe2\x82\xac", 0, "tap-header", false);
    // The first source holds the first two structure lines, the second the
    // last and no line of the two lists.
    result.Sources.push_back({"g.zip/A.TAP", 0, 0, 0});
    // The starts 2 and 1 equal the sizes of the two lists, so this source's share of both is
    // empty, and the expected output names it for a structure line only.
    result.Sources.push_back({"g.zip/B.TAP", 2, 1, 2});

    auto write = [&](Style style, result::Lists lists) {
        Collected out;
        Writer writer(style, out.sink());
        writer.header();
        output::WriteResult(writer, result, lists, "g.zip");
        writer.flush();
        return out.bytes;
    };
    Style tsv;
    tsv.Format = Format::Tsv;
    tsv.StructureColumns = true;
    // All lines of one source come before those of the next, list by list. The rows of the first
    // two lists keep two empty fields at the end. The tab inside the BASIC line is escaped, so it
    // adds no field.
    EXPECT_EQ(write(tsv, result::Lists::Every()), "source\toffset\tlist\ttext\tkind\tcredit\n"
                                                     "g.zip/A.TAP\t20\tall\tGAME\t\t\n"
                                                     "g.zip/A.TAP\t40\tall\t(c) 1984 ACME\t\t\n"
                                                     "g.zip/A.TAP\t40\tcredit\t(c) 1984 ACME\t\t\n"
                                                     "g.zip/A.TAP\t0\tstructure\tProgram: GAME\ttap-header\t0\n"
                                                     "g.zip/A.TAP\t15\tstructure\t10 REM (c) 1984 ACME\\tx\tbasic-line\t1\n"
                                                     "g.zip/B.TAP\t0\tstructure\tBytes: SCREEN\xe2\x82\xac\ttap-header\t0\n");

    Style json;
    json.Format = Format::JsonLines;
    // JSON needs no StructureColumns setting: the kind and credit members come with the structure
    // lines themselves. The offset 0x15 from above appears as 21.
    EXPECT_EQ(write(json, result::Lists{result::List::Structure}),
              "{\"source\":\"g.zip/A.TAP\",\"offset\":0,\"list\":\"structure\",\"kind\":\"tap-header\","
              "\"text\":\"Program: GAME\",\"credit\":false}\n"
              "{\"source\":\"g.zip/A.TAP\",\"offset\":21,\"list\":\"structure\",\"kind\":\"basic-line\","
              "\"text\":\"10 REM (c) 1984 ACME\\tx\",\"credit\":true}\n"
              "{\"source\":\"g.zip/B.TAP\",\"offset\":0,\"list\":\"structure\",\"kind\":\"tap-header\","
              "\"text\":\"Bytes: SCREEN\xe2\x82\xac\",\"credit\":false}\n");

    // Plain text: the lines one a line; with marks, as the other lists.
    EXPECT_EQ(write(Style{}, result::Lists{result::List::Structure}),
              "Program: GAME\n10 REM (c) 1984 ACME\tx\nBytes: SCREEN\xe2\x82\xac\n");
    Style marked;
    marked.SourceNames = marked.ListMarks = true;
    // Lists are combined with |, and only the chosen ones are written. The second source has no
    // credit line and starts directly with its structure line.
    EXPECT_EQ(write(marked, result::Lists{result::List::CreditLines} | result::Lists{result::List::Structure}),
              "g.zip/A.TAP: credit: (c) 1984 ACME\n"
              "g.zip/A.TAP: structure: Program: GAME\n"
              "g.zip/A.TAP: structure: 10 REM (c) 1984 ACME\tx\n"
              "g.zip/B.TAP: structure: Bytes: SCREEN\xe2\x82\xac\n");

    // The lists alone are written as before, whatever the structure holds.
    Style plainTsv;
    plainTsv.Format = Format::Tsv;
    EXPECT_EQ(write(plainTsv, result::Lists{result::List::AllStrings, result::List::CreditLines}), "source\toffset\tlist\ttext\n"
                                                   "g.zip/A.TAP\t20\tall\tGAME\n"
                                                   "g.zip/A.TAP\t40\tall\t(c) 1984 ACME\n"
                                                   "g.zip/A.TAP\t40\tcredit\t(c) 1984 ACME\n");
}

// The file a line's picture was written to: after the text in plain text,
// a field of its own in TSV (empty on the other rows) and a member in JSON.
TEST(Writer, StructureLineNamesTheFileOfItsPicture)
{
    const auto write = [](Style style) {
        Collected out;
        Writer writer(style, out.sink());
        writer.header();
        writer.source("g.tap");
        writer.line(7, result::List::AllStrings, "GAME");
        // The file name holds a tab on purpose, to show that each format treats the name as it
        // treats the text: raw in plain text, escaped in TSV and JSON. The offset 0x13 is 13 in
        // TSV and 19 in JSON.
        writer.structureLine(0x13, "tap-data", "Data: 6912 bytes", false, "out/g.tap.block4\t.png");
        writer.structureLine(0, "tap-header", "Bytes: SCREEN", false);
        writer.flush();
        return out.bytes;
    };
    EXPECT_EQ(write(Style{}), "GAME\nData: 6912 bytes -> out/g.tap.block4\t.png\nBytes: SCREEN\n");
    Style tsv;
    tsv.Format = Format::Tsv;
    tsv.StructureColumns = tsv.PictureColumn = true;
    EXPECT_EQ(write(tsv), "source\toffset\tlist\ttext\tkind\tcredit\tpicture\n"
                          "g.tap\t7\tall\tGAME\t\t\t\n"
                          "g.tap\t13\tstructure\tData: 6912 bytes\ttap-data\t0\tout/g.tap.block4\\t.png\n"
                          "g.tap\t0\tstructure\tBytes: SCREEN\ttap-header\t0\t\n");
    // Unlike TSV, which keeps an empty field, JSON leaves out the picture member altogether on a
    // line without one.
    Style json;
    json.Format = Format::JsonLines;
    EXPECT_EQ(write(json), "{\"source\":\"g.tap\",\"offset\":7,\"list\":\"all\",\"text\":\"GAME\"}\n"
                           "{\"source\":\"g.tap\",\"offset\":19,\"list\":\"structure\",\"kind\":\"tap-data\","
                           "\"text\":\"Data: 6912 bytes\",\"credit\":false,\"picture\":\"out/g.tap.block4\\t.png\"}\n"
                           "{\"source\":\"g.tap\",\"offset\":0,\"list\":\"structure\",\"kind\":\"tap-header\","
                           "\"text\":\"Bytes: SCREEN\",\"credit\":false}\n");
}

} // namespace
