#include "app/windowstart.h"

#include "common/wording.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#ifndef QUELVAR_WINDOW_PROGRAM
#error "QUELVAR_WINDOW_PROGRAM must give the window program's path from the program's folder"
#endif

namespace fs = std::filesystem;

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a Unix socket at `address` takes a connection. A leading '\0'
// names an abstract socket. A server too busy to accept at once is there.
bool SocketAnswers(const std::string& address)
{
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (address.empty() || address.size() >= sizeof where.sun_path)
        return false;
    std::memcpy(where.sun_path, address.data(), address.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // cannot tell: leave it to the toolkit
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) == 0 || errno == EAGAIN ||
                         errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

// DISPLAY is "[host]:N[.screen]"; a local server (no host, or "unix")
// listens on /tmp/.X11-unix/XN, as a file and as an abstract socket.
bool X11DisplayUsable(const std::string& display)
{
    if (display.empty())
        return false;
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return true; // not a form known here: the toolkit decides
    const std::string_view host = std::string_view(display).substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    const std::string_view rest = std::string_view(display).substr(colon + 1);
    const std::string number(rest.substr(0, rest.find('.')));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true;
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return SocketAnswers(std::string(1, '\0') + socket) || SocketAnswers(socket);
}

bool WaylandDisplayUsable(const std::string& display, const std::string& runtimeDir)
{
    if (display.empty())
        return false;
    if (display.front() == '/')
        return SocketAnswers(display);
    return !runtimeDir.empty() && SocketAnswers(runtimeDir + "/" + display);
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

} // namespace

DisplayEnvironment DisplayEnvironment::Current()
{
    return {Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR")};
}

bool CanShowWindow(const DisplayEnvironment& environment)
{
    const auto x11 = [&] { return X11DisplayUsable(environment.X11Display); };
    const auto wayland = [&] { return WaylandDisplayUsable(environment.WaylandDisplay, environment.RuntimeDir); };
    if (environment.Platform.empty())
        return x11() || wayland();
    // The toolkit tries the platforms of the list in turn; any that needs
    // no display server will do.
    std::string_view platforms = environment.Platform;
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        std::string_view platform = platforms.substr(0, end);
        platform = platform.substr(0, platform.find(':')); // options follow a ':'
        if (platform == "xcb" ? x11() : platform.starts_with("wayland") ? wayland() : !platform.empty())
            return true;
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    return false;
}

std::string ShellQuoted(const std::string& word)
{
    constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    bool control = false;
    for (char c : word)
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    const bool utf8 = IsUtf8(word);
    if (!control && utf8) {
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string quoted = "$'";
    for (char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !utf8)) {
            constexpr char digits[] = "0123456789abcdef";
            quoted += "\\x";
            quoted += digits[byte >> 4];
            quoted += digits[byte & 0xf];
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string NoDisplayMessage(const std::vector<fs::path>& files)
{
    std::string message = common::ProgramMessage("cannot open a window: no display. To list in the terminal: quelvar --print");
    for (const fs::path& file : files)
        if (file.native().starts_with('-')) {
            message += " --";
            break;
        }
    for (const fs::path& file : files) {
        message += ' ';
        message += ShellQuoted(file.native());
    }
    if (files.empty())
        message += " FILE";
    message += ".\n";
    return message;
}

int ExecWindowProgram(int argc, char** argv, const std::vector<fs::path>& files)
{
    if (!CanShowWindow(DisplayEnvironment::Current())) {
        const std::string message = NoDisplayMessage(files);
        if (::write(STDERR_FILENO, message.data(), message.size()) < 0) {
            // Nowhere else to tell it.
        }
        return 1;
    }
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
    const std::string message =
        common::ProgramMessage(common::WithFullStop("Cannot start the window program \"" +
                                                    candidates[1].lexically_normal().string() + "\". " +
                                                    common::SystemText(failure))) +
        "\n";
    if (::write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nowhere else to tell it.
    }
    return 1;
}
