// Starting the window program from the command-line program.
#pragma once

#include <filesystem>
#include <vector>

// Replaces this process with the window program, given the same command
// line. It is looked for beside this program, in "window/" (the build
// folder), then where the package installs it. Returns only when it cannot
// be started: 1, after a message on standard error.
int ExecWindowProgram(int argc, char** argv, const std::vector<std::filesystem::path>& files);
