// Save As: the lists of a scan written to a file as text, TSV or JSON Lines.
//
// A file is written whole or not at all. The bytes go to a new file in the
// target's folder, unnamed while it is written where the system allows it,
// which is synced and then renamed over the target. A full disk, a folder
// that cannot be written or any other error leaves an existing target as it
// was and no part of the new file behind.
#pragma once

#include "output/output.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvest {
class LineList;
struct ScanResult;
}

// The file could not be made or written. what() is the whole message,
// "Cannot create file "<absolute path>". <system text>" or "Cannot write
// file ...", built by Message().
class SaveError : public std::runtime_error {
public:
    enum class Operation { Create, Write };
    SaveError(Operation operation, const std::filesystem::path& path, int error);

    Operation operation() const noexcept { return operation_; }
    int error() const noexcept { return error_; }

    // The one place where the message text is built.
    static std::string Message(Operation operation, const std::filesystem::path& path, int error);

private:
    Operation operation_;
    int error_;
};

// The lines of one list as a pane shows them: every line, or with `Rows`
// (ascending line numbers) only those.
struct ShownLines {
    const harvest::LineList* Lines = nullptr;
    const std::vector<std::size_t>* Rows = nullptr;
};

// Text: the shown lines, each ended by a newline, exactly their bytes.
void SaveText(const std::filesystem::path& target, ShownLines lines);

// TSV or JSON Lines: both lists of `result` with the lines the panes show
// (`allRows` and `creditRows` as in ShownLines), each line with its source,
// its offset and its list, as the command-line lister writes them: the
// source of every line is `name`, or for the lines of result.Sources[k],
// its name.
void SaveTable(const std::filesystem::path& target, output::Format format, const harvest::ScanResult& result,
               const std::vector<std::size_t>* allRows, const std::vector<std::size_t>* creditRows,
               std::string_view name);
