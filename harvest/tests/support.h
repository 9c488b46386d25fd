// Helpers shared by the engine tests: private temporary folders, files from
// bytes, and list comparisons that point at the first difference.
#pragma once

#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh folder of its own under the system's temporary folder, removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<unsigned char>;

// Bytes from text; "\x00" style escapes in literals need the size given.
Bytes ToBytes(std::string_view text);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);

std::vector<std::string> Lines(const harvest::LineList& list);

// Equal lists, or a failure naming the first differing line. Between two
// line lists the tags must be equal too.
::testing::AssertionResult SameLines(const harvest::LineList& actual, const harvest::LineList& expected);
::testing::AssertionResult SameLines(const harvest::LineList& actual, const std::vector<std::string>& expected);
// Both lists equal, tags and encoding marks included.
::testing::AssertionResult SameResult(const harvest::ScanResult& actual, const harvest::ScanResult& expected);
// `prefix` is the first lines of `whole`, tags included.
::testing::AssertionResult IsPrefix(const harvest::LineList& prefix, const harvest::LineList& whole);

// The system's text for `error` the way failure messages end: trailing
// spaces, line breaks and full stops cut off.
std::string SystemText(int error);

// Printable form of a line for failure output.
std::string Show(std::string_view text);

} // namespace testsupport
