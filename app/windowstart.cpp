#include "app/windowstart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifndef QUELVAR_WINDOW_PROGRAM
#error "QUELVAR_WINDOW_PROGRAM must give the window program's path from the program's folder"
#endif

namespace fs = std::filesystem;

int ExecWindowProgram(int argc, char** argv, const std::vector<fs::path>&)
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path(argc > 0 ? argv[0] : "").parent_path() : self.parent_path();
    // The window program is named "quelvar" too: its name gives the title
    // of its message boxes.
    const fs::path candidates[] = {folder / "window" / "quelvar", folder / QUELVAR_WINDOW_PROGRAM};
    int failure = ENOENT;
    for (const fs::path& program : candidates) {
        if (::access(program.c_str(), X_OK) != 0)
            continue;
        ::execv(program.c_str(), argv);
        failure = errno;
    }
    const std::string message = "quelvar: Cannot start the window program \"" + candidates[1].lexically_normal().string() +
                                "\". " + std::strerror(failure) + ".\n";
    if (::write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nowhere else to tell it.
    }
    return 1;
}
