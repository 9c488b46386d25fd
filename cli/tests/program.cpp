/*
 * Starts a child process with posix_spawn, collects its stdout and stderr through pipes, and turns
 * its end into one status number. Quelvar and Shell only build an argument list and hand it to
 * Spawn, which does all the work. Both output pipes are drained before the child is waited for,
 * since a child blocked on a full pipe would never exit.
 */
#include "program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

#ifndef QUELVAR_PROGRAM
#error "QUELVAR_PROGRAM must name the program under test"
#endif

namespace clitest {

namespace fs = std::filesystem;

Outcome Spawn(std::vector<std::string> argStrings, const fs::path& folder,
              const std::map<std::string, std::string>& env, std::size_t readLimit,
              const std::optional<std::string>& input)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Overridden names are dropped here even when their value is empty, so {"A", ""} removes A
        // and {"A", "1"} leaves a single A.
        if (!env.contains(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty())
            environment.push_back(name + "=" + value);
    // These pointers borrow from the strings in `environment`, which must not change before the
    // spawn.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // Close-on-exec leaves the child only the copies made by dup2; an inherited write end of its
    // own stdin would keep it from seeing end of file.
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Input larger than the pipe blocks the writer until the child reads, so a thread writes while
    // this one drains the output.
    std::thread feeder;
    if (input) {
        ::close(inPipe[0]);
        feeder = std::thread([fd = inPipe[1], &input] {
            (void)!::write(fd, input->data(), input->size());
            ::close(fd);
        });
    }
    // Joins on every return, as destroying a joinable std::thread ends the process.
    const struct Join {
        std::thread& thread;
        ~Join()
        {
            if (thread.joinable())
                thread.join();
        }
    } join{feeder};
    Outcome run;
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0)
        return run;

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        ::poll(fds, 2, -1);
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            // The limit is tested after appending, so a limit of 1 can still yield 65536 bytes.
            // Stderr is read on to its end.
            if (n <= 0 || (k == 0 && run.out.size() >= readLimit)) {
                ::close(fds[k].fd);
                // poll skips negative descriptors and clears their revents.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by SIGPIPE (13) gives 141.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

Outcome Quelvar(const std::vector<std::string>& args, const fs::path& folder,
                const std::map<std::string, std::string>& env, std::size_t readLimit,
                const std::optional<std::string>& input)
{
    std::vector<std::string> argv{QUELVAR_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(std::move(argv), folder, env, readLimit, input);
}

Outcome Shell(const std::string& script, const fs::path& folder)
{
    return Spawn({"/bin/sh", "-c", script}, folder, {{"Q", QUELVAR_PROGRAM}});
}

} // namespace clitest
