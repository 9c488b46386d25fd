// The window, started from the command line.
#pragma once

#include <filesystem>
#include <vector>

// Start-up: the application object, the one window, the event loop. The
// first of `files`, if any, is scanned as a drop of it would be.
int RunWindow(int argc, char** argv, const std::vector<std::filesystem::path>& files);
