// Save As: the lists of a scan written to a file as text, TSV or JSON Lines.
//
// A file is written whole or not at all. The bytes go to a new file in the
// target's folder, unnamed while it is written where the system allows it,
// which is synced and then renamed over the target. A full disk, a folder
// that cannot be written or any other error leaves an existing target as it
// was and no part of the new file behind.
#pragma once

#include "output/output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvest {
class LineList;
}

namespace output {

// The file could not be made or written. what() is the whole message,
// "Cannot create file "<absolute path>". <reason>" or "Cannot write file
// ...", built by Message(). The reason is the system's text for error(), or
// for a target that is refused (a device, a FIFO), what it is, with
// error() 0.
class SaveError : public std::runtime_error {
public:
    enum class Operation { Create, Write };
    SaveError(Operation operation, const std::filesystem::path& path, int error);
    SaveError(Operation operation, const std::filesystem::path& path, std::string_view reason);

    Operation operation() const noexcept { return operation_; }
    int error() const noexcept { return error_; }

    // The one place where the message text is built.
    static std::string Message(Operation operation, const std::filesystem::path& path, std::string_view reason);

private:
    Operation operation_;
    int error_;
};

// Watches a save that runs on another thread. Stop may be set from any
// thread; the save looks at it after each large piece it writes and before
// the new file takes the target's place. LinesDone of LinesTotal are the
// lines written so far, updated as often.
struct SaveControl {
    std::atomic<bool> Stop{false};
    std::atomic<std::uint64_t> LinesDone{0};
    std::atomic<std::uint64_t> LinesTotal{0};
};

// The lines of one list as a pane shows them: every line, or with `Rows`
// (ascending line numbers) only those.
struct ShownLines {
    const harvest::LineList* Lines = nullptr;
    const std::vector<std::size_t>* Rows = nullptr;
};

// Text: the shown lines, each ended by a newline, exactly their bytes.
// Returns false when `control` stopped it: the target is then as it was
// and no part of the new file is left. Throws SaveError.
bool SaveText(const std::filesystem::path& target, ShownLines lines, SaveControl* control = nullptr);

// The lines of each list of a result as the panes show them: for each, as
// in ShownLines, every line or only the rows given.
struct ShownRows {
    const std::vector<std::size_t>* All = nullptr;
    const std::vector<std::size_t>* Credits = nullptr;
    const std::vector<std::size_t>* Structure = nullptr;
};

// TSV or JSON Lines: the lists of `result` with the lines the panes show,
// each line with its source, its offset and its list, as the command-line
// lister writes them: AllStrings and CreditLines, and the structure lines
// when there are any (TSV then has the kind and credit fields), and each
// line's encoding field when any line of the result is 16-bit text. The source
// of every line is `name`, or for the lines of result.Sources[k], its name.
// Stops and fails as SaveText does.
bool SaveTable(const std::filesystem::path& target, Format format, const result::ScanResult& result,
               ShownRows rows, std::string_view name, SaveControl* control = nullptr);

} // namespace output
