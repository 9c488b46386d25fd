// Starting the window program from the command-line program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What decides whether a window can be shown, as read from the environment.
struct DisplayEnvironment {
    std::string Platform;       // QT_QPA_PLATFORM: Qt's platform plugins, ';' between them
    std::string X11Display;     // DISPLAY
    std::string WaylandDisplay; // WAYLAND_DISPLAY
    std::string RuntimeDir;     // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY lives

    static DisplayEnvironment Current();
};

// Whether the window has somewhere to show: QT_QPA_PLATFORM lists a
// platform that needs no display server (offscreen, vnc, ...), or the X
// server of DISPLAY or the Wayland compositor of WAYLAND_DISPLAY is there,
// as far as the platforms listed (both when none is) use them. A local
// server's socket must take a connection; a remote X server (host:N) is
// left to the toolkit to reach.
bool CanShowWindow(const DisplayEnvironment& environment);

// The one line said instead of starting the window without a display,
// ending in a newline: the command that lists `files` in the terminal,
// their names quoted for the shell (FILE when none was given).
std::string NoDisplayMessage(const std::vector<std::filesystem::path>& files);

// A word as a POSIX shell reads it back: as it is when nothing in it is
// special, in single quotes otherwise, and as $'...' with \xHH escapes when
// it holds control characters or bytes that are not UTF-8, so that the
// result is one printable line.
std::string ShellQuoted(const std::string& word);

// Replaces this process with the window program, given the same command
// line. It is looked for beside this program, in "window/" (the build
// folder), then where the package installs it. Returns only when it cannot
// be started: 1, after a message on standard error; that is also the case
// when there is no display to show it on.
int ExecWindowProgram(int argc, char** argv, const std::vector<std::filesystem::path>& files);
