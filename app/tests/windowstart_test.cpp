// Whether a window can be shown, and what `quelvar FILE` says when not.
#include "app/windowstart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A Unix socket listening at `address` ('\0' first for an abstract one)
// while it lives.
class Listener {
public:
    explicit Listener(const std::string& address)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path, address.data(), address.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&where), length) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Listener() { close(); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "windowstart.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(WindowStart, FindsADisplay)
{
    // Display numbers no real server on a test machine takes.
    const std::string absent = ":65123";
    Listener x11(std::string(1, '\0') + "/tmp/.X11-unix/X65124");
    ASSERT_TRUE(x11.ok());

    TempFolder runtime;
    ASSERT_FALSE(runtime.path().empty());
    Listener wayland(runtime.path() + "/wayland-test");
    ASSERT_TRUE(wayland.ok());
    Listener gone(runtime.path() + "/wayland-gone");
    ASSERT_TRUE(gone.ok());
    gone.close(); // its socket file stays, with nobody listening

    struct Case {
        DisplayEnvironment environment;
        bool usable;
    };
    const Case cases[] = {
        {{}, false},
        {{"xcb", "", "", ""}, false},
        {{"", absent, "", ""}, false},
        {{"", ":65124", "", ""}, true},
        {{"", ":65124.0", "", ""}, true},
        {{"", "unix:65124", "", ""}, true},
        {{"wayland", ":65124", "", ""}, false},
        {{"wayland;xcb", ":65124", "", ""}, true},
        {{"xcb", "", "wayland-test", runtime.path()}, false},
        {{"", "", "wayland-test", runtime.path()}, true},
        {{"", "", runtime.path() + "/wayland-test", ""}, true},
        {{"", "", "wayland-test", ""}, false},
        {{"", "", "wayland-gone", runtime.path()}, false},
        {{"", absent, "wayland-none", runtime.path()}, false},
        // A remote server is for the toolkit to reach.
        {{"", "remote.invalid:0", "", ""}, true},
        // Platforms that draw without a display server.
        {{"offscreen", "", "", ""}, true},
        {{"xcb;offscreen", "", "", ""}, true},
        {{"vnc:size=800x600", "", "", ""}, true},
        {{"wayland-egl;xcb", absent, "", ""}, false},
    };
    for (const Case& c : cases) {
        const DisplayEnvironment& e = c.environment;
        EXPECT_EQ(CanShowWindow(e), c.usable) << "QT_QPA_PLATFORM=" << e.Platform << " DISPLAY=" << e.X11Display
                                              << " WAYLAND_DISPLAY=" << e.WaylandDisplay
                                              << " XDG_RUNTIME_DIR=" << e.RuntimeDir;
    }
}

TEST(WindowStart, QuotesNamesForTheShell)
{
    const std::pair<std::string, std::string> cases[] = {
        {"GAME.TAP", "GAME.TAP"},
        {"tapes/a-b_c+1,2@x.tzx", "tapes/a-b_c+1,2@x.tzx"},
        {"", "''"},
        {"my game.tap", "'my game.tap'"},
        {"it's.tap", "'it'\\''s.tap'"},
        {"$HOME*?.tap", "'$HOME*?.tap'"},
        {"\xc3\x9c" "ber.tap", "'\xc3\x9c" "ber.tap'"},
        {"a\nb's\\.tap", "$'a\\x0ab\\'s\\\\.tap'"},
        {"\xff\xc3\x9c.tap", "$'\\xff\\xc3\\x9c.tap'"},
        {"\xed\xa0\x80", "$'\\xed\\xa0\\x80'"}, // a surrogate is not UTF-8
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(ShellQuoted(word), quoted);
}

TEST(WindowStart, NoDisplayMessage)
{
    const std::string start = "quelvar: cannot open a window: no display. To list in the terminal: ";
    EXPECT_EQ(NoDisplayMessage({}), start + "quelvar --print FILE.\n");
    EXPECT_EQ(NoDisplayMessage({"GAME.TAP"}), start + "quelvar --print GAME.TAP.\n");
    EXPECT_EQ(NoDisplayMessage({"my game.tap", "-b.tap"}), start + "quelvar --print -- 'my game.tap' -b.tap.\n");
}

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs the program with nothing in its environment but `environment`.
Outcome RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{QUELVAR_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, QUELVAR_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Outcome run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// The program itself, with no display in its environment or a display
// that is not there: the message and status 1, not the toolkit's abort.
TEST(WindowStart, ProgramWithoutDisplay)
{
    const std::string start = "quelvar: cannot open a window: no display. To list in the terminal: ";
    const struct {
        std::vector<std::string> arguments, environment;
        std::string command;
    } cases[] = {
        {{"GAME.TAP"}, {}, "quelvar --print GAME.TAP"},
        {{}, {"DISPLAY=", "WAYLAND_DISPLAY="}, "quelvar --print FILE"},
        {{"a b.tzx"}, {"DISPLAY=:65123", "QT_QPA_PLATFORM=xcb"}, "quelvar --print 'a b.tzx'"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunProgram(c.arguments, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, start + c.command + ".\n");
    }
    // Listing needs no display.
    EXPECT_EQ(RunProgram({"--print", "/dev/null"}, {}).status, 0);
}

} // namespace
