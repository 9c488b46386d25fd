// Times a whole scan in the main window against the engine alone, and the
// result panes on what such scans leave in them.
//
//   bench_pane_scan BIG_FILE EXECUTABLE [REPEATS]
//
// BIG_FILE is scanned at Tolerance 5, by ExtractRuns alone and by the
// window (a file opened as a drop opens it: the scan session's worker, the
// hand-over, both panes measured and reset), alternately,
// best of REPEATS (default 3) each. EXECUTABLE is scanned at Tolerance 0,
// which lists an empty line for most of its bytes; the pane then jumps to its
// end and its painting is timed, without and with the offsets gutter. On the
// Tolerance 5 lists a filtered view is switched on and off. An EXECUTABLE of
// "-" leaves out the Tolerance 0 part. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "session/scansession.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6; // ru_maxrss is in KiB
}

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Best time of painting the whole viewport of `view`, in milliseconds.
double paintMilliseconds(LineView* view)
{
    double best = 1e30;
    for (int i = 0; i < 10; ++i)
        best = std::min(best, secondsOf([&] { (void)view->viewport()->grab(); }) * 1e3);
    return best;
}

// Opens `file` in the window and waits until its scan has ended and the
// panes show its lists.
void scanInWindow(TForm1& form, const std::filesystem::path& file)
{
    QEventLoop loop;
    const ScanSession* session = &form.Session();
    const auto quit = [&loop] { loop.quit(); };
    const QMetaObject::Connection connections[] = {
        QObject::connect(session, &ScanSession::finished, &loop, quit, Qt::QueuedConnection),
        QObject::connect(session, &ScanSession::cancelled, &loop, quit, Qt::QueuedConnection),
        QObject::connect(session, &ScanSession::failed, &loop, quit, Qt::QueuedConnection),
    };
    form.OpenFile(file);
    loop.exec();
    for (const auto& connection : connections)
        QObject::disconnect(connection);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BIG_FILE EXECUTABLE [REPEATS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path big = argv[1];
    const std::filesystem::path executable = argv[2];
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    TApplication application(argc, argv);
    try {
        TForm1 form;
        form.resize(900, 650);
        form.show();
        QApplication::processEvents();
        auto* tolerance = form.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
        auto* memo1 = form.findChild<LineView*>(QStringLiteral("Memo1"));
        if (!tolerance || !memo1) {
            std::fprintf(stderr, "the window has no LabeledEdit1 or Memo1\n");
            return 1;
        }

        // Tolerance 5: the engine alone, then the same scan in the window.
        // Each engine run's lists are gone before the next scan, so the peak
        // memory is that of one full set of lists.
        double engineBest = 1e30;
        double scanBest = 1e30;
        tolerance->setText(QStringLiteral("5"));
        for (int i = 0; i < repeats; ++i) {
            {
                result::ScanResult alone;
                harvest::ScanControl control; // as the window's scans run: Threads 0
                engineBest =
                    std::min(engineBest, secondsOf([&] { harvest::ExtractRuns(big, 5, alone, control); }));
            }
            scanBest = std::min(scanBest, secondsOf([&] { scanInWindow(form, big); }));
        }
        QApplication::processEvents();
        const result::ScanResult* result = &form.Session().result();
        const double lines = static_cast<double>(result->AllStrings.size() + result->CreditLines.size());
        const double text = static_cast<double>(result->AllStrings.textSize() + result->CreditLines.textSize());
        const double peak = peakResidentMegabytes();
        const double memoryGoal = (1.5 * text + 16 * lines) / 1e6 + 100;
        const double firstPaint = paintMilliseconds(memo1);
        memo1->setFocus();
        press(memo1, Qt::Key_End, Qt::ControlModifier);
        const double endPaint5 = paintMilliseconds(memo1);

        // A filtered view of every other line, and back to the whole list.
        auto everyOther = std::make_shared<std::vector<std::size_t>>();
        for (std::size_t i = 0; i < result->AllStrings.size(); i += 2)
            everyOther->push_back(i);
        const double filterOn = secondsOf([&] { memo1->setVisibleRows(everyOther); });
        const double filterOff = secondsOf([&] { memo1->setVisibleRows(nullptr); });

        std::printf("%s, Tolerance 5 (best of %d):\n", argv[1], repeats);
        std::printf("  ExtractRuns alone   %.3f s\n", engineBest);
        std::printf("  scan in the window  %.3f s  (ratio %.2f, goal at most 1.5)\n", scanBest, scanBest / engineBest);
        std::printf("  listed              %zu + %zu lines, %.1f MB of text\n", result->AllStrings.size(),
                    result->CreditLines.size(), text / 1e6);
        std::printf("  peak resident set   %.0f MB  (goal under %.0f MB = 1.5 x text + 16 B a line + 100 MB)\n", peak,
                    memoryGoal);
        std::printf("  paint, first lines  %.2f ms;  after Ctrl+End %.2f ms  (goal under 16 ms)\n", firstPaint,
                    endPaint5);
        std::printf("  filtered view of %zu lines: on %.1f ms, off %.1f ms  (goal under 200 ms with the search)\n",
                    everyOther->size(), filterOn * 1e3, filterOff * 1e3);

        if (executable == "-")
            return 0;

        // Tolerance 0: tens of millions of lines, most of them empty.
        tolerance->setText(QStringLiteral("0"));
        double engine0 = 0;
        {
            result::ScanResult alone;
            harvest::ScanControl control;
            engine0 = secondsOf([&] { harvest::ExtractRuns(executable, 0, alone, control); });
        }
        const double scan0 = secondsOf([&] { scanInWindow(form, executable); });
        QApplication::processEvents();
        result = &form.Session().result(); // the lists of the new scan
        memo1->setFocus();
        const double measure0 = secondsOf([&] { memo1->linesChanged(); });
        const double jump = secondsOf([&] { press(memo1, Qt::Key_End, Qt::ControlModifier); });
        const std::size_t count = result->AllStrings.size();
        const std::size_t first = memo1->firstVisibleLine();
        const bool atEnd = count > 0 && memo1->caretPosition().line == count - 1
                           && first + static_cast<std::size_t>(memo1->linesPerPage()) >= count;
        const double endPaint0 = paintMilliseconds(memo1);

        std::printf("%s, Tolerance 0:\n", argv[2]);
        std::printf("  ExtractRuns alone   %.3f s\n", engine0);
        std::printf("  scan in the window  %.3f s, %zu lines (%.1f MB of text)\n", scan0, count,
                    static_cast<double>(result->AllStrings.textSize()) / 1e6);
        std::printf("  linesChanged        %.1f ms (the pane's pass over the list)\n", measure0 * 1e3);
        std::printf("  Ctrl+End            %.3f ms, first line in view %zu, at the end: %s\n", jump * 1e3, first,
                    atEnd ? "yes" : "NO");
        std::printf("  paint after Ctrl+End %.2f ms  (goal under 16 ms)\n", endPaint0);

        // The same with the offsets gutter.
        memo1->setLines(result, LineView::List::AllStrings);
        memo1->setOffsetsVisible(true);
        press(memo1, Qt::Key_End, Qt::ControlModifier);
        std::printf("  with offsets shown  %.2f ms  (goal under 16 ms)\n", paintMilliseconds(memo1));
        std::printf("peak resident set     %.0f MB\n", peakResidentMegabytes());
        return atEnd ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
