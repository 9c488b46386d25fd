// Times the scan session: its cost over the engine alone, how promptly the
// window's event loop answers while a scan runs, and how soon Stop or closing
// the window gives the program back.
//
//   bench_session BIG_FILE SPARSE_FILE LONG_SPARSE_FILE [REPEATS]
//
// BIG_FILE is scanned at Tolerance 5 by ExtractRuns alone and by a
// ScanSession (worker thread, hand-over of the lists), alternately, best of
// REPEATS (default 5) each; both run as the window runs its scans (Threads
// 0). The sparse files, large files of zeros that take no room on the disk,
// are scanned in the window (offscreen): during a scan of LONG_SPARSE_FILE a
// timer on the event loop measures how late its events come from 300 ms
// after the start for 3 s; then Stop is pressed REPEATS times at 300 ms into
// a scan of SPARSE_FILE, and closing the window during such a scan is timed.
#include "harvest/harvest.h"
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "session/scansession.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QTimer>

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

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until `session` reports the end of its scan.
void waitForEnd(const ScanSession& session)
{
    QEventLoop loop;
    const auto quit = [&loop] { loop.quit(); };
    // Queued: the window's own handlers of the end run first.
    const QMetaObject::Connection connections[] = {
        QObject::connect(&session, &ScanSession::finished, &loop, quit, Qt::QueuedConnection),
        QObject::connect(&session, &ScanSession::cancelled, &loop, quit, Qt::QueuedConnection),
        QObject::connect(&session, &ScanSession::failed, &loop, quit, Qt::QueuedConnection),
    };
    if (session.isScanning())
        loop.exec();
    for (const auto& connection : connections)
        QObject::disconnect(connection);
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BIG_FILE SPARSE_FILE LONG_SPARSE_FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path big = argv[1];
    const std::filesystem::path sparse = argv[2];
    const std::filesystem::path longSparse = argv[3];
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    TApplication application(argc, argv);
    try {
        // The session against the engine alone.
        double engineBest = 1e30;
        double sessionBest = 1e30;
        {
            ScanSession session;
            for (int i = 0; i < repeats; ++i) {
                {
                    result::ScanResult alone;
                    harvest::ScanControl control;
                    engineBest = std::min(engineBest, secondsOf([&] { harvest::ExtractRuns(big, 5, alone, control); }));
                }
                sessionBest = std::min(sessionBest, secondsOf([&] {
                                           session.scan(big, sources::ScanSettings{});
                                           waitForEnd(session);
                                       }));
            }
            std::printf("%s, Tolerance 5 (best of %d):\n", argv[1], repeats);
            std::printf("  ExtractRuns alone   %.3f s\n", engineBest);
            std::printf("  ScanSession         %.3f s  (%+.1f%%, goal under +5%%)\n", sessionBest,
                        (sessionBest / engineBest - 1) * 100);
        }

        auto form = std::make_unique<TForm1>();
        form->resize(900, 650);
        form->show();
        QApplication::processEvents();
        QAction* stop = form->findChild<QAction*>(QStringLiteral("Stop1"));
        QFrame* panes = form->findChild<QFrame*>(QStringLiteral("Panel2"));
        if (!stop || !panes) {
            std::fprintf(stderr, "the window has no Stop1 or Panel2\n");
            return 1;
        }

        // Lateness of a 5 ms timer on the event loop during a scan, from
        // 300 ms after its start (when the progress shows) for 3 s.
        {
            constexpr int tickMs = 5;
            std::vector<double> late;
            Clock::time_point last;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(tickMs);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const Clock::time_point now = Clock::now();
                late.push_back(std::chrono::duration<double, std::milli>(now - last).count() - tickMs);
                last = now;
            });
            form->OpenFile(longSparse);
            runFor(300);
            last = Clock::now();
            tick.start();
            runFor(3000);
            tick.stop();
            const bool ranThrough = form->Session().isScanning();
            stop->trigger();
            waitForEnd(form->Session());
            std::sort(late.begin(), late.end());
            std::printf("event loop during a scan of %s (a %d ms timer, %zu ticks%s):\n", argv[3], tickMs,
                        late.size(), ranThrough ? "" : "; the scan ENDED before 3.3 s");
            std::printf("  late by             median %.2f ms, 99th percentile %.2f ms, at most %.2f ms"
                        "  (goal under 50 ms)\n",
                        late[late.size() / 2], late[late.size() * 99 / 100], late.back());
        }

        // Stop at 300 ms, to the window being usable again.
        {
            std::vector<double> stops;
            int missed = 0;
            for (int i = 0; i < repeats; ++i) {
                form->OpenFile(sparse);
                runFor(300);
                if (!form->Session().isScanning()) {
                    ++missed;
                    continue;
                }
                stops.push_back(secondsOf([&] {
                                    stop->trigger();
                                    waitForEnd(form->Session());
                                }) *
                                1e3);
                if (!panes->isVisible())
                    std::printf("  the panes are still hidden after Stop\n");
            }
            std::printf("Stop to a usable window, %s (%d times):\n", argv[2], int(stops.size()));
            if (!stops.empty())
                std::printf("  median %.2f ms, at most %.2f ms  (goal under 100 ms)\n", median(stops),
                            *std::max_element(stops.begin(), stops.end()));
            if (missed > 0)
                std::printf("  %d scans ended before Stop\n", missed);
        }

        // Closing the window during a scan, to the window gone.
        {
            form->OpenFile(sparse);
            runFor(300);
            const bool scanning = form->Session().isScanning();
            const double close = secondsOf([&] {
                form->close();
                form.reset();
            });
            std::printf("closing the window during a scan%s:\n  %.2f ms  (goal under 200 ms)\n",
                        scanning ? "" : " (the scan had ENDED)", close * 1e3);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
