// Random damage to well-formed images: decoding must end, stay within the
// bytes it was given and emit only well-formed lines. Runs under the
// sanitizer build too, where a read past a buffer fails the test.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace zxtest;

// Valid UTF-8 without control characters.
bool cleanText(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A stray continuation byte or one from 0xF8 up gives 0 and is refused below.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length check comes before the inner loop, which would otherwise index past a
        // sequence cut off by the end of the text.
        if (n == 0 || i + n > text.size() || (n == 1 && (c < 0x20 || c == 0x7F)))
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Takes the bytes by value, so the fixture stays whole for its later rounds, and the generator by
// reference, so each call carries on the one random sequence.
Bytes mutate(Bytes data, std::mt19937& random)
{
    const int edits = 1 + random() % 8;
    // A cut at offset 0 empties the data; the loop must then end, as the modulo below would divide
    // by zero.
    for (int e = 0; e < edits && !data.empty(); ++e) {
        const std::size_t at = random() % data.size();
        switch (random() % 4) {
        case 0: data[at] = static_cast<std::uint8_t>(random()); break;
        case 1: data[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
        case 2: data.resize(at); break;
        default: data[at] = (random() % 2) ? 0xFF : 0x00; break;
        }
    }
    return data;
}

// A picture is a whole screen, its border a colour, its name set.
bool wellFormed(const std::optional<zx::Screen>& picture)
{
    // No picture at all is fine. A missing border counts as 0 and passes, while a border of 8 or
    // more fails.
    return !picture
        || (picture->Bytes.size() == zx::ScreenSize && picture->Border.value_or(0) <= 7 && !picture->Name.empty());
}

TEST(ZxMutation, DamagedImagesDecodeToWellFormedLines)
{
    // A decoder that gains a new kind of line needs it added here, or the first image that
    // produces it fails the test.
    const std::set<std::string_view> kinds = {
        "tap-header", "tap-data", "basic-line", "tzx-version", "tzx-block", "tzx-text", "tzx-group",
        "tzx-select", "tzx-message", "tzx-custom", "tzx-hardware", "archive-info", "disk-info", "disk-label",
        "fdi-comment", "catalogue-entry", "warning", "stopped", "snapshot-info", "snapshot-chunk", "rzx-version",
        "rzx-block", "creator", "file-name", "pzx-version", "pzx-block", "pzx-browse", "td0-comment",
        "snapshot-page", "file-header"};
    // The fixed seed gives the same damage on every run. Since the rounds share one generator,
    // repeating a reported round means running those before it too.
    std::mt19937 random(20261215);
    auto fixtures = WellFormed();
    for (ScreenFixture& f : ScreenImages())
        fixtures.push_back({f.Name, f.Format, std::move(f.Data)});
    const std::size_t rounds = 180 * fixtures.size();
    for (std::size_t round = 0; round < rounds; ++round) {
        const Fixture& f = fixtures[round % fixtures.size()];
        const Bytes data = mutate(f.Data, random);
        // Decoded as its own format whatever Recognise says of it, and as
        // what Recognise says.
        for (const zx::Format format : {f.Format, zx::Recognise(data, data.size())}) {
            const zx::Decoded decoded = zx::DecodeAll(format, data);
            for (const zx::Line& line : decoded.Lines) {
                ASSERT_TRUE(kinds.count(line.Kind)) << f.Name << " round " << round << ": " << line.Kind;
                // An offset equal to the size is allowed: a decoder that stops because the data
                // ran out reports the end itself.
                ASSERT_LE(line.Offset, data.size()) << f.Name << " round " << round << ": " << line.Text;
                ASSERT_TRUE(cleanText(line.Text)) << f.Name << " round " << round << ": " << line.Text;
                ASSERT_TRUE(!line.Credit || line.Kind == "archive-info" || line.Kind == "creator");
                ASSERT_TRUE(wellFormed(line.Picture)) << f.Name << " round " << round << ": " << line.Text;
            }
            for (const zx::DerivedSource& source : decoded.Sources) {
                ASSERT_LE(source.Offset, data.size()) << f.Name << " round " << round << ": " << source.Name;
                for (const zx::Line& line : source.Lines) {
                    ASSERT_TRUE(kinds.count(line.Kind)) << f.Name << " round " << round << ": " << line.Kind;
                    // Lines of a derived source count from the start of its own bytes, not from
                    // the start of the image.
                    ASSERT_LE(line.Offset, source.Bytes.size()) << f.Name << " round " << round << ": " << line.Text;
                    ASSERT_TRUE(cleanText(line.Text)) << f.Name << " round " << round << ": " << line.Text;
                    ASSERT_TRUE(wellFormed(line.Picture)) << f.Name << " round " << round << ": " << line.Text;
                }
            }
        }
    }
}

} // namespace
