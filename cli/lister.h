// quelvar --print: the lists of many files on standard output.
#pragma once

#include "cli/commandline.h"

#include <unistd.h>

namespace cli {

// Lists what `options` asks for on `out`, messages and progress on `err`.
// Returns the exit status: 0 when every path was scanned, 1 when any was
// not. A closed output pipe ends the program at once, quietly, by SIGPIPE.
int RunLister(const ListerOptions& options, int out = STDOUT_FILENO, int err = STDERR_FILENO);

} // namespace cli
