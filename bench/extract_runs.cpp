// Times harvest::ExtractRuns on one file: best of several runs.
//
//   bench_extract_runs FILE [TOLERANCE] [REPEATS] [THREADS]
//
// THREADS as ScanControl::Threads: 0 (the default) lets the scan choose.
//
// Prints the best wall time in seconds, the throughput, and what the scan
// listed, as "key value" lines that bench/run.sh reads.
#include "harvest/harvest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [TOLERANCE] [REPEATS] [THREADS]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const auto tolerance = static_cast<std::int32_t>(argc > 2 ? std::atoi(argv[2]) : 5);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const unsigned threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0;
    try {
        double best = 1e30;
        harvest::ScanResult result;
        for (int i = 0; i < repeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            harvest::ScanControl control;
            control.Threads = threads;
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
        std::printf("list_bytes %llu\n", static_cast<unsigned long long>(result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
