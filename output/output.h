// Listed lines as bytes for a file or a pipe: plain text, tab-separated
// values or JSON Lines.
//
// Plain text is the line's exact bytes and a newline, optionally preceded by
// the source's name, the offset and a list mark, as binutils strings does.
//
// TSV starts with the header row "source\toffset\tlist\ttext". With
// structure lines (Style::StructureColumns) the header and every row have
// two more fields, "\tkind\tcredit": a structure line's kind and 1 or 0 for
// its credit mark, both empty on the rows of the two other lists; with
// Style::PictureColumn one more, "\tpicture": the file a structure line's
// picture was written to, empty where none was. With Style::EncodingField
// the header and every row end in one more field, "\tencoding": how the
// line's characters were written, "7bit", "utf16le" or "utf16be"
// (EncodingName), empty on a structure line. Each field is
// escaped so that any byte string stays one field and reads back exactly:
//   \  -> \\        tab -> \t      newline -> \n     carriage return -> \r
//   any other byte 0x00-0x1F, 0x7F, and every byte that is not part of
//   well-formed UTF-8                          -> \xHH (two lower-case digits)
// Everything else, well-formed UTF-8 included, is copied as it is, so a row
// is always valid UTF-8. The offset is in the chosen radix, without prefix.
//
// JSON Lines: one object a line,
//   {"source":"...","offset":123,"list":"all","text":"..."}
// with the offset as a decimal number, and with Style::EncodingField a last
// member "encoding" ("7bit", "utf16le", "utf16be") on the lines of the two
// lists; a structure line is
//   {"source":"...","offset":0,"list":"structure","kind":"tap-header","text":"...","credit":false}
// to which a structure line whose picture was written to a file adds
//   ,"picture":"<path>"
// before the closing brace. Strings are escaped as JSON demands:
//   "  -> \"    \  -> \\    \b \f \n \r \t for those five controls,
//   any other byte 0x00-0x1F and 0x7F          -> \u00XX
//   every byte 0xHH that is not part of well-formed UTF-8 -> \udcHH
// The last is a lone low surrogate, the "surrogateescape" form: decoded
// JSON re-encoded with it (Python: s.encode("utf-8", "surrogateescape"))
// gives back the exact bytes. Well-formed UTF-8 never holds a surrogate, so
// two different byte strings never print the same.
//
// Lines are formatted into one large buffer that is handed to a sink when
// full; nothing is allocated per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result/result.h"

namespace output {

enum class Format { Text, Tsv, JsonLines };

// A format by its name as the command line takes it: "text", "tsv" or
// "jsonl", exactly; nullopt for any other text.
std::optional<Format> FormatNamed(std::string_view name);

// The format a file name asks for by its extension (.txt, .tsv, .jsonl, in
// any letter case), or `otherwise` for any other name.
Format FormatForName(const std::filesystem::path& name, Format otherwise);

// How offsets are written in plain text and TSV; JSON numbers are decimal.
enum class Radix { Hex, Decimal, Octal };

struct Style {
    output::Format Format = output::Format::Text;
    output::Radix OffsetRadix = output::Radix::Hex;
    // Plain text only; TSV and JSON Lines always carry all three. In this
    // order before the text: "<source>: ", the offset right-aligned in seven
    // columns and a space, "all: " or "credit: ".
    bool SourceNames = false;
    bool Offsets = false;
    bool ListMarks = false;
    // TSV only: the kind and credit fields, for writing structure lines.
    bool StructureColumns = false;
    // TSV with StructureColumns only: the picture field after them.
    bool PictureColumn = false;
    // TSV and JSON Lines: each line's encoding, for a scan that read more
    // than 7-bit text (a 7-bit scan's rows stay as they always were).
    bool EncodingField = false;
};

// The name of an encoding in TSV and JSON Lines: "7bit", "utf16le",
// "utf16be".
std::string_view EncodingName(harvest::Encoding encoding);

// Appends `bytes` escaped as one TSV field (see above).
void AppendTsvField(std::string& out, std::string_view bytes);
// Appends `bytes` as a JSON string, quotes included (see above).
void AppendJsonString(std::string& out, std::string_view bytes);

// Formats lines into a buffer and hands it to the sink in large pieces.
class Writer {
public:
    // Receives the formatted bytes, in order. It may throw; the bytes it was
    // given are then dropped from the buffer all the same.
    using Sink = std::function<void(std::string_view bytes)>;
    // A sink that takes the full buffer itself, to hand its bytes on without
    // copying them (to a thread that writes them, say): receives the buffer
    // and how many of its bytes are formatted, and leaves in `buffer` one of
    // bufferSize() bytes to fill next, which may be the same. It may throw,
    // leaving a buffer there; the bytes are then dropped as above.
    using BufferSink = std::function<void(std::unique_ptr<char[]>& buffer, std::size_t size)>;
    static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;

    Writer(Style style, Sink sink, std::size_t bufferSize = kDefaultBufferSize);
    Writer(Style style, BufferSink sink, std::size_t bufferSize = kDefaultBufferSize);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The TSV header row; nothing in the other formats.
    void header();
    // The source of the lines that follow; empty until set.
    void source(std::string_view name);
    // One line of AllStrings ("all") or CreditLines ("credit"): its offset
    // in its source, its list, its text and its encoding.
    void line(std::uint64_t offset, result::List list, std::string_view text,
              harvest::Encoding encoding = harvest::Encoding::SevenBit);
    // Lines [first, end) of an AllStrings list, each at its tag: line() for
    // each of them, in one pass over the list.
    void allStrings(const harvest::LineList& lines, std::size_t first, std::size_t end);
    // One structure line: its offset in its source, its kind, its text and
    // whether it is a credit line. Plain text writes it as line() does, its
    // list mark "structure: ". `picture`, when not empty, is the file the
    // line's picture was written to: plain text ends the line with
    // " -> <picture>", TSV puts it in the picture field, JSON Lines in a
    // "picture" member.
    void structureLine(std::uint64_t offset, std::string_view kind, std::string_view text, bool credit,
                       std::string_view picture = {});
    // Hands everything buffered to the sink. Nothing is flushed on
    // destruction: what is not flushed is dropped.
    void flush();
    // The size of the buffer the lines are formatted into (at least 256).
    std::size_t bufferSize() const noexcept { return capacity_; }

private:
    char* room(std::size_t bytes);
    void appendRaw(std::string_view bytes);
    void appendEscaped(std::string_view bytes);
    void appendOffset(std::uint64_t offset, Radix radix, int width);

    Style style_;
    BufferSink sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::string sourcePrefix_; // the source part of each line, formatted once
};

// Writes the lines of `result` from the chosen lists. Each source's lines
// go together: its AllStrings lines, then its CreditLines lines, then its
// structure lines. A credit line carries the offset of the AllStrings line
// it comes from. The lines of result.Sources[k] are named Sources[k].Name;
// the lines before the first source (all of them when there are no
// Sources) are named `name`. For TSV with structure lines, the writer's
// style must have StructureColumns.
void WriteResult(Writer& writer, const result::ScanResult& result, result::Lists lists, std::string_view name);
// The same for the engine's lists alone, all of them named `name`.
void WriteResult(Writer& writer, const harvest::ScanResult& lines, result::Lists lists, std::string_view name);

// The lines of `result` source by source, as result::ForEachSource walks
// them: for each source, `writer.source(...)` is called with its name (or
// `name` for the file's own lines), then `lines(...)` with its ranges.
void ForEachSource(Writer& writer, const result::ScanResult& result, std::string_view name,
                   const std::function<void(const result::SourceLines&)>& lines);

} // namespace output
