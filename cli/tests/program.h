// The built program run as a user runs it, for the tests that drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program `argStrings[0]` with the rest as its arguments in
// `folder`; `env` replaces or (with an empty value) removes environment
// variables. With `readLimit`, stdout is closed after that many bytes were
// read. With `input`, standard input is a pipe that a thread fills with it;
// otherwise it is the test's own.
Outcome Spawn(std::vector<std::string> argStrings, const std::filesystem::path& folder,
              const std::map<std::string, std::string>& env = {}, std::size_t readLimit = SIZE_MAX,
              const std::optional<std::string>& input = std::nullopt);

// quelvar with `args`, as Spawn runs it.
Outcome Quelvar(const std::vector<std::string>& args, const std::filesystem::path& folder,
                const std::map<std::string, std::string>& env = {}, std::size_t readLimit = SIZE_MAX,
                const std::optional<std::string>& input = std::nullopt);

// Runs the shell command `script` in `folder`, the program being "$Q" in it.
Outcome Shell(const std::string& script, const std::filesystem::path& folder);

} // namespace clitest
