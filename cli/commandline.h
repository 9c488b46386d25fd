// The program's command line: the window with a file, the lister
// (--print), --help and --version.
#pragma once

#include "output/output.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What `quelvar --print` lists and how.
struct ListerOptions {
    output::Lists Lists = output::Lists::All;
    std::int32_t Tolerance = 5;
    bool Offsets = false;
    output::Radix OffsetRadix = output::Radix::Hex;
    // Source names before each line (plain text): unset lets the lister
    // decide (on when there is more than one source).
    std::optional<bool> Names;
    bool Recursive = false;
    output::Format Format = output::Format::Text;
    // Archives and compressed files as plain bytes.
    bool Raw = false;
    // Files scanned at a time; 0 for one per core.
    unsigned Jobs = 0;
    bool Quiet = false;
    // As given, bytes unchanged.
    std::vector<std::filesystem::path> Paths;
};

struct Command {
    enum class Kind {
        Window,     // the window; Files may be empty
        Lister,     // --print
        Help,       // --help: HelpText() on standard output
        Version,    // --version: VersionText() on standard output
        UsageError, // Message on standard error, exit status 2
    };
    Kind What = Kind::Window;
    std::vector<std::filesystem::path> Files; // Window
    ListerOptions Lister;                     // Lister
    std::string Message;                      // UsageError: one line, without "quelvar: "
};

// Reads the arguments after the program's name. --help and --version win
// over everything else before "--".
Command ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

// Starts the window with the files named on the command line (empty for
// none) and returns the program's exit status; `argc` and `argv` are the
// command line as the program got it.
using WindowStarter = int (*)(int argc, char** argv, const std::vector<std::filesystem::path>& files);

// The whole program: reads the command line and runs what it asks for. The
// window, and anything of the GUI, is reached only through `startWindow`.
int Main(int argc, char** argv, WindowStarter startWindow);

} // namespace cli
