// Times sources::ScanPath on one file: best of several runs.
//
//   bench_archives FILE [TOLERANCE] [REPEATS]
//
// Prints the best wall time in seconds, what the scan listed, and the peak
// resident set of the process next to the bytes the lists hold, as "key
// value" lines that bench/archives.sh reads.
#include "sources/sources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [TOLERANCE] [REPEATS]\n", argv[0]);
        return 2;
    }
    sources::ScanSettings settings;
    settings.Tolerance = static_cast<std::int32_t>(argc > 2 ? std::atoi(argv[2]) : 5);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    try {
        double best = 1e30;
        result::ScanResult result;
        sources::ScanOutcome outcome;
        for (int i = 0; i < repeats; ++i) {
            harvest::ScanControl control;
            const auto start = std::chrono::steady_clock::now();
            outcome = sources::ScanPath(argv[1], settings, result, control);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (took.count() < best)
                best = took.count();
        }
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("seconds %.4f\n", best);
        std::printf("sources %zu\n", result.Sources.size());
        std::printf("problems %zu\n", outcome.Problems.size());
        std::printf("lines %zu\n", result.AllStrings.size());
        std::printf("credit_lines %zu\n", result.CreditLines.size());
        std::printf("list_bytes %llu\n", static_cast<unsigned long long>(result.AllStrings.allocatedBytes() +
                                                                         result.CreditLines.allocatedBytes()));
        std::printf("peak_bytes %llu\n", static_cast<unsigned long long>(usage.ru_maxrss) * 1024);
        for (const sources::Problem& problem : outcome.Problems)
            std::fprintf(stderr, "%s\n", sources::Text(problem).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
