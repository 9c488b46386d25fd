// Helpers for the archive tests: a private folder where archives are made
// with the usual command-line tools, a small zip writer for archives those
// tools will not make, test data, and list comparisons.
#pragma once

#include "sources/sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace archivetest {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class Folder {
public:
    Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    // Runs a shell command in the folder; its standard output is dropped.
    void run(const std::string& command) const;
    // The names in the folder, recursively, sorted.
    std::vector<std::string> listing() const;

private:
    std::filesystem::path path_;
};

// Test data of `size` bytes: binary noise with strings among it, credit
// lines, runs ended by high bytes, and runs that cross 64 KiB boundaries,
// different for each `seed`.
std::string MixedBytes(std::size_t size, unsigned seed);

// A zip file written byte by byte, for names and methods the zip tool will
// not write. Data is stored as given, whatever `method` says.
struct ZipMember {
    std::string name;
    std::string data;
    std::uint16_t method = 0; // 0: stored
    std::uint16_t flags = 0;  // 0x800: the name is UTF-8
};
std::string MakeZip(const std::vector<ZipMember>& members);

struct Scanned {
    result::ScanResult result;
    sources::ScanOutcome outcome;
    std::vector<std::string> problems; // outcome.Problems worded
};
Scanned Scan(const std::filesystem::path& path, std::int32_t tolerance = 5, const sources::Options& options = {});
Scanned Scan(const std::filesystem::path& path, const sources::ScanSettings& settings,
             const sources::Options& options = {});

// The file scanned alone by the engine.
result::ScanResult Alone(const std::filesystem::path& path, std::int32_t tolerance = 5);

// The names of the sources, in order.
std::vector<std::string> SourceNames(const result::ScanResult& result);

// The lines of source `index` of `scanned` are those of `alone`: the same
// text, the same offsets, and the same credit lines pointing at the same
// lines.
::testing::AssertionResult SourceEquals(const result::ScanResult& scanned, std::size_t index,
                                        const result::ScanResult& alone);

// Both results hold the same lines with the same tags, and the same sources.
::testing::AssertionResult SameResult(const result::ScanResult& actual, const result::ScanResult& expected);

} // namespace archivetest
