// Times finding in the lists of a big file, the filtered view on and off,
// Save As in text and TSV, and measures the memory offsets add.
//
//   bench_find BIG_FILE OUT_FOLDER [REPEATS] [TEXT_MB] [TOLERANCE]
//
// BIG_FILE is scanned at TOLERANCE (default 5). With TEXT_MB, its lists are repeated
// into lists of at least that many megabytes of text first, so that lists of
// a given size can be measured whatever the file holds. Saves go to
// OUT_FOLDER (synced to its disk, as Save As does) and are removed after.
// Every figure is the best of REPEATS (default 5). Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "output/save.h"
#include "search/search.h"

#include <QApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Resident memory now, in bytes.
std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

void grow(result::ScanResult& into, const result::ScanResult& from, double textMegabytes)
{
    while (static_cast<double>(into.AllStrings.textSize()) < textMegabytes * 1e6) {
        const std::size_t base = into.AllStrings.size();
        for (std::size_t i = 0; i < from.AllStrings.size(); ++i)
            into.AllStrings.push_back(from.AllStrings[i], from.AllStrings.tag(i));
        for (std::size_t j = 0; j < from.CreditLines.size(); ++j)
            into.CreditLines.push_back(from.CreditLines[j], from.CreditLines.tag(j) + base);
    }
}

} // namespace

int main(int argc, char** argv)
try {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BIG_FILE OUT_FOLDER [REPEATS] [TEXT_MB] [TOLERANCE]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::filesystem::path out = argv[2];
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const double textMegabytes = argc > 4 ? std::atof(argv[4]) : 0;
    const int tolerance = argc > 5 ? std::atoi(argv[5]) : 5;

    result::ScanResult scanned;
    harvest::ExtractRuns(argv[1], tolerance, scanned);
    result::ScanResult grown;
    const result::ScanResult* result = &scanned;
    if (textMegabytes > 0) {
        grow(grown, scanned, textMegabytes);
        result = &grown;
    }
    const harvest::LineList& lines = result->AllStrings;
    std::printf("lines %zu\ntext_bytes %llu\n", lines.size(), static_cast<unsigned long long>(lines.textSize()));

    struct Named {
        const char* key;
        search::Query query;
    };
    const Named queries[] = {
        {"plain", {"error", false, false}},
        {"plain_case", {"error", true, false}},
        {"regex", {"[Cc]opyright.*[0-9]{4}", true, true}},
        {"regex_found", {"[Ee]rror.*[0-9]{2}", true, true}},
        {"regex_unfiltered", {"[0-9]{4}", false, true}},
    };
    for (const Named& named : queries) {
        const search::Matcher matcher(named.query);
        search::MatchIndex index;
        const double seconds = bestSeconds(repeats, [&] { search::IndexMatches(lines, matcher, index); });
        std::printf("%s_ms %.1f\n%s_matches %llu\n%s_lines %zu\n", named.key, seconds * 1e3, named.key,
                    static_cast<unsigned long long>(index.count()), named.key, index.lines().size());
    }

    // Matching lines only: the pane's filtered view of a common word's lines
    // and back to every line, as the find bar does it once it has the index.
    {
        LineView pane;
        pane.resize(800, 600);
        pane.setLines(result, LineView::List::AllStrings);
        pane.show();
        const search::Matcher matcher(search::Query{"e", false, false});
        auto index = std::make_shared<search::MatchIndex>();
        search::IndexMatches(lines, matcher, *index);
        const std::shared_ptr<const std::vector<std::size_t>> rows(index, &index->lines());
        double on = 1e30, off = 1e30;
        for (int i = 0; i < repeats; ++i) {
            on = std::min(on, bestSeconds(1, [&] {
                pane.setVisibleRows(rows);
                pane.viewport()->repaint();
            }));
            off = std::min(off, bestSeconds(1, [&] {
                pane.setVisibleRows(nullptr);
                pane.viewport()->repaint();
            }));
        }
        std::printf("filter_rows %zu\nfilter_on_ms %.1f\nfilter_off_ms %.1f\n", rows->size(), on * 1e3, off * 1e3);

        // What showing the offsets adds to the pane, and what the engine's
        // per-line tags (offsets and credit links) take.
        const std::uint64_t before = residentBytes();
        pane.setOffsetsVisible(true);
        pane.viewport()->repaint();
        const std::uint64_t after = residentBytes();
        std::printf("gutter_bytes %lld\n", static_cast<long long>(after) - static_cast<long long>(before));
    }
    {
        // Empty lines hold no text: what such a list takes is its line
        // table, a 4-byte start and a 4-byte tag a line; the tags are half
        // of it.
        harvest::LineList empty;
        for (std::size_t i = 0; i < lines.size(); ++i)
            empty.push_back({}, i);
        std::printf("tag_bytes_per_line %.2f\n",
                    static_cast<double>(empty.allocatedBytes()) / 2 / static_cast<double>(empty.size()));
    }

    // Save As, synced to the disk as the window does it.
    const std::filesystem::path text = out / "bench-save.txt";
    const double textSeconds = bestSeconds(repeats, [&] { output::SaveText(text, {&lines, nullptr}); });
    const std::filesystem::path table = out / "bench-save.tsv";
    const double tsvSeconds = bestSeconds(repeats, [&] {
        output::SaveTable(table, output::Format::Tsv, *result, {}, std::filesystem::path(argv[1]).filename().string());
    });
    const double listed = static_cast<double>(lines.textSize() + result->CreditLines.textSize());
    std::printf("save_text_ms %.1f\nsave_text_mb_s %.0f\nsave_tsv_ms %.1f\nsave_tsv_mb_s %.0f\n", textSeconds * 1e3,
                static_cast<double>(lines.textSize()) / textSeconds / 1e6, tsvSeconds * 1e3,
                listed / tsvSeconds / 1e6);
    std::filesystem::remove(text);
    std::filesystem::remove(table);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
