// Times finding in the lists of a big file: every match of a plain word and
// of regular expressions counted, best of REPEATS.
//
//   bench_find BIG_FILE [REPEATS] [TEXT_MB]
//
// BIG_FILE is scanned at Tolerance 5. With TEXT_MB, its AllStrings are
// repeated into a list of at least that many megabytes of text first, so
// that lists of a given size can be measured whatever the file holds.
#include "harvest/harvest.h"
#include "search/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

template <typename Work>
double bestSeconds(int repeats, Work work)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
try {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BIG_FILE [REPEATS] [TEXT_MB]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double textMegabytes = argc > 3 ? std::atof(argv[3]) : 0;

    harvest::ScanResult result;
    harvest::ExtractRuns(argv[1], 5, result);
    harvest::LineList grown;
    const harvest::LineList* list = &result.AllStrings;
    if (textMegabytes > 0) {
        while (static_cast<double>(grown.textSize()) < textMegabytes * 1e6)
            for (std::size_t i = 0; i < result.AllStrings.size(); ++i)
                grown.push_back(result.AllStrings[i], result.AllStrings.tag(i));
        list = &grown;
    }
    std::printf("lines %zu\ntext_bytes %llu\n", list->size(), static_cast<unsigned long long>(list->textSize()));

    struct Named {
        const char* key;
        search::Query query;
    };
    const Named queries[] = {
        {"plain", {"error", false, false}},
        {"plain_case", {"error", true, false}},
        {"regex", {"[Cc]opyright.*[0-9]{4}", true, true}},
        {"regex_unfiltered", {"[0-9]{4}", false, true}},
    };
    for (const Named& named : queries) {
        const search::Matcher matcher(named.query);
        search::MatchIndex index;
        const double seconds = bestSeconds(repeats, [&] { search::IndexMatches(*list, matcher, index); });
        std::printf("%s_ms %.1f\n%s_matches %llu\n%s_lines %zu\n", named.key, seconds * 1e3, named.key,
                    static_cast<unsigned long long>(index.count()), named.key, index.lines().size());
    }
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
