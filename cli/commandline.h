// The program's command line: the window with a file, the lister
// (--print), --help and --version.
#pragma once

#include "cli/lister.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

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
// over everything else before "--". --print with no PATH reads standard
// input ("-") unless `inputIsTerminal`, which makes it a usage error.
Command ParseCommandLine(const std::vector<std::string>& arguments, bool inputIsTerminal = true);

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
