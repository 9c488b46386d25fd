// Times harvest::ExtractRuns on one file: best of several runs.
//
//   bench_extract_runs FILE [TOLERANCE] [REPEATS] [THREADS] [all]
//
// THREADS as ScanControl::Threads: 0 (the default) lets the scan choose.
// With "all", harvest::ExtractMixedRuns: 7-bit and 16-bit text of both byte
// orders together.
//
// Prints the best wall time in seconds, the throughput, and what the scan
// listed, as "key value" lines that bench/run.sh reads.
#include "harvest/harvest.h"
#include "harvest/wide.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [TOLERANCE] [REPEATS] [THREADS] [all]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const auto tolerance = static_cast<std::int32_t>(argc > 2 ? std::atoi(argv[2]) : 5);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const unsigned threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0;
    const bool all = argc > 5 && std::string_view(argv[5]) == "all";
    try {
        double best = 1e30;
        harvest::ScanResult result;
        for (int i = 0; i < repeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            harvest::ScanControl control;
            control.Threads = threads;
            if (all)
                harvest::ExtractMixedRuns(harvest::ScanFile(file), tolerance, result, control);
            else
                harvest::ExtractRuns(file, tolerance, result, control);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (took.count() < best)
                best = took.count();
        }
        const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
        std::printf("seconds %.4f\n", best);
        std::printf("mb_per_second %.0f\n", megabytes / best);
        std::printf("lines %zu\n", result.AllStrings.size());
        std::printf("text_bytes %llu\n", static_cast<unsigned long long>(result.AllStrings.textSize()));
        std::printf("credit_lines %zu\n", result.CreditLines.size());
        std::size_t wide = 0;
        for (const harvest::Encoding encoding : result.Encodings)
            wide += encoding != harvest::Encoding::SevenBit;
        std::printf("wide_lines %zu\n", wide);
        std::printf("list_bytes %llu\n", static_cast<unsigned long long>(result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
