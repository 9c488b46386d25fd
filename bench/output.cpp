// Times the formatting of a scan's lists for saving: plain text, text with
// offsets, TSV and JSON Lines, written to /dev/null. Best of several runs.
//
//   bench_output FILE [TOLERANCE] [REPEATS]
//
// Prints "format seconds MB/s bytes" lines that bench/cli.sh reads; MB/s
// counts the bytes written.
#include "harvest/harvest.h"
#include "output/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

// Scans FILE once, outside the timing, and then formats the same in-memory lists in four styles,
// so the cost of the scan stays out of every figure. Each run builds a new writer, sends the
// header and both lists through it and flushes it. The writer's callback counts the bytes and
// passes them on. A missing argument returns 2, an exception 1.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [TOLERANCE] [REPEATS]\n", argv[0]);
        return 2;
    }
    const auto tolerance = static_cast<std::int32_t>(argc > 2 ? std::atoi(argv[2]) : 5);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    try {
        result::ScanResult result;
        harvest::ExtractRuns(argv[1], tolerance, result);

        struct Case {
            const char* name;
            output::Style style;
        };
        // All four start from the default style and change at most one field; text stays at the
        // defaults.
        output::Style text, offsets, tsv, json;
        offsets.Offsets = true;
        tsv.Format = output::Format::Tsv;
        json.Format = output::Format::JsonLines;
        const Case cases[] = {{"text", text}, {"text_offsets", offsets}, {"tsv", tsv}, {"jsonl", json}};
        for (const Case& c : cases) {
            // Larger than any real run, so the first run replaces it.
            double best = 1e30;
            std::uint64_t bytes = 0;
            for (int i = 0; i < repeats; ++i) {
                // Starts again for each run, because best is the time of a single run; summed over
                // 5 repeats, the rate would come out five times too high.
                bytes = 0;
                const auto start = std::chrono::steady_clock::now();
                output::Writer writer(c.style, [&](std::string_view b) {
                    bytes += b.size();
                    if (::write(null, b.data(), b.size()) < 0)
                        std::perror("write");
                });
                writer.header();
                output::WriteResult(writer, result, result::Lists{result::List::AllStrings, result::List::CreditLines}, argv[1]);
                // Inside the timed span, so that output the writer still holds is both counted and
                // timed.
                writer.flush();
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                if (took.count() < best)
                    best = took.count();
            }
            // 200,000,000 bytes in a best time of 0.5 s print as 400 MB/s.
            std::printf("%s %.4f %.0f %llu\n", c.name, best, static_cast<double>(bytes) / best / 1e6,
                        static_cast<unsigned long long>(bytes));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
