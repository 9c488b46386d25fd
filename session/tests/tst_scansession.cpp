/*
 * Drives a ScanSession over small files in a temporary directory and with jobs that hold or throw
 * on demand, checking which lists are shown and which signal ends a scan. Ends arrive through the
 * event loop, so a slot starts a scan, may check what must not have changed yet, and then waits on
 * Ends, which counts the reports. HoldingJob keeps the worker busy until it is cancelled, which
 * makes the moment of cancelling, replacing or destroying repeatable. The last slot checks how
 * paths and messages are escaped.
 */
#include "session/messages.h"
#include "session/scansession.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

namespace fs = std::filesystem;

namespace {

QStringList Lines(const harvest::LineList& list)
{
    QStringList lines;
    for (std::string_view line : list)
        lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    return lines;
}

sources::ScanSettings Tolerance(std::int32_t tolerance)
{
    sources::ScanSettings settings;
    settings.Tolerance = tolerance;
    return settings;
}

// A job that lists "partial text" and a structure line, says it has read
// 40 of 100 bytes, then holds the worker until the scan is cancelled. Paths
// not named "hold" are scanned for real.
struct HoldingJob {
    std::atomic<int> holding{0};
    std::atomic<int> released{0};

    // The job captures this, so a HoldingJob must be declared before its session: it is then
    // destroyed only after the session's destructor has waited for the worker.
    ScanJob job()
    {
        return [this](const fs::path& path, const sources::ScanSettings& settings, result::ScanResult& result,
                      harvest::ScanControl& control) -> ScanOutcome {
            if (path.filename() != "hold")
                return {harvest::ExtractRuns(path, settings.Tolerance, result, control), {}};
            harvest::AddFoundString("partial text", result, 7);
            result.Structure.push_back("Program: \"partial\"", 2, "tap-header", false);
            control.BytesTotal = 100;
            control.BytesDone = 40;
            // Raised after the lists and byte counts are filled, so a test that sees 1 knows the
            // partial result is complete.
            ++holding;
            // Both cancel() and a drop set this flag; a job that ignored it would keep the
            // session's destructor waiting.
            while (!control.Cancel.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++released;
            return {harvest::ScanEnd::Cancelled, {}};
        };
    }
};

// Records every end a session reports.
struct Ends {
    explicit Ends(ScanSession& session)
        : finished(&session, &ScanSession::finished)
        , cancelled(&session, &ScanSession::cancelled)
        , failed(&session, &ScanSession::failed)
    {
    }
    int count() const { return int(finished.size() + cancelled.size() + failed.size()); }
    // `n` is the total since construction, not the number of further ends: after one finished scan
    // the next is awaited with 2. Waiting also runs the event loop, without which the worker's
    // queued report never arrives.
    bool wait(int n = 1) { return QTest::qWaitFor([&] { return count() >= n; }, 10000); }
    QSignalSpy finished;
    QSignalSpy cancelled;
    QSignalSpy failed;
};

} // namespace

class TestScanSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    fs::path path(const char* name) const { return fs::path(dir.path().toStdString()) / name; }

    void write(const char* name, std::string_view bytes)
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        QVERIFY(out.good());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The length is given because the literal holds zero bytes, at the first of which a
        // string_view would otherwise end. The runs start at offsets 1, 5, 11 and 19 and are 3, 5,
        // 7 and 14 bytes long.
        write("runs.bin", std::string_view("\0abc\0hello\0goodbye\0Written by Joe\0", 34));
        write("other.bin", std::string_view("\x01second file text\x02", 18));
    }

    // Scan, then rescan with another Tolerance: each hands its lists over
    // when it ends, never before.
    void scanAndRescan()
    {
        ScanSession session;
        Ends ends(session);
        QVERIFY(session.CurrentFileName().empty());
        QVERIFY(!session.isScanning());

        session.scan(path("runs.bin"), Tolerance(5));
        QCOMPARE(session.CurrentFileName(), path("runs.bin"));
        QVERIFY(session.isScanning());
        // No race with the worker here: its report is a queued call, and the event loop has not
        // run since scan().
        QVERIFY(session.result().AllStrings.empty());
        QVERIFY(ends.wait());
        QCOMPARE(ends.finished.size(), 1);
        QCOMPARE(ends.finished[0][0].toStringList(), QStringList());
        QVERIFY(!session.isScanning());
        // "abc", 3 bytes, is below the Tolerance of 5; "hello", exactly 5, is kept.
        QCOMPARE(Lines(session.result().AllStrings), QStringList({"hello", "goodbye", "Written by Joe"}));
        QCOMPARE(Lines(session.result().CreditLines), QStringList({"Written by Joe"}));
        QCOMPARE(session.result().Offset(1), std::uint64_t{11});

        session.scan(session.CurrentFileName(), Tolerance(8));
        QCOMPARE(Lines(session.result().AllStrings).size(), 3);
        QVERIFY(ends.wait(2));
        QCOMPARE(ends.finished.size(), 2);
        // With 8, "goodbye" at 7 bytes drops out as well and only the 14-byte run is left.
        QCOMPARE(Lines(session.result().AllStrings), QStringList({"Written by Joe"}));
        QCOMPARE(session.CurrentFileName(), path("runs.bin"));
    }

    // Lists held through sharedResult() outlive the scan that replaces them,
    // unchanged, while result() gives the new ones.
    void heldListsOutliveTheirReplacement()
    {
        ScanSession session;
        Ends ends(session);
        session.scan(path("runs.bin"), Tolerance(5));
        QVERIFY(ends.wait());
        // A second owner: at the handover jobEnded sees a use count of 2 and leaves the old lists
        // to this holder instead of moving them to the worker.
        const std::shared_ptr<const result::ScanResult> held = session.sharedResult();
        QCOMPARE(held.get(), &session.result());

        session.scan(path("other.bin"), Tolerance(5));
        QVERIFY(ends.wait(2));
        // The addresses must differ because the held object is still alive, so its memory cannot
        // have been reused.
        QVERIFY(held.get() != &session.result());
        QCOMPARE(Lines(held->AllStrings), QStringList({"hello", "goodbye", "Written by Joe"}));
        QCOMPARE(Lines(session.result().AllStrings), QStringList({"second file text"}));
    }

    // A file that cannot be opened keeps the lists shown; CurrentFileName
    // names it all the same, so a rescan tries it again.
    void openFailureKeepsLists()
    {
        ScanSession session;
        Ends ends(session);
        session.scan(path("runs.bin"), Tolerance(5));
        QVERIFY(ends.wait());
        const fs::path missing = path("gone.tap");
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 0)
                session.scan(missing, Tolerance(5));
            else
                session.scan(session.CurrentFileName(), Tolerance(5));
            QVERIFY(ends.wait(2 + attempt));
            QCOMPARE(ends.failed.size(), attempt + 1);
            QCOMPARE(ends.failed.last()[0].toString(),
                     "Cannot open file \"" + QString::fromStdString(missing.string()) + "\". " +
                         QString::fromLocal8Bit(std::strerror(ENOENT)));
            QCOMPARE(ends.failed.last()[1].toBool(), false);
            QCOMPARE(session.CurrentFileName(), missing);
            QCOMPARE(Lines(session.result().AllStrings), QStringList({"hello", "goodbye", "Written by Joe"}));
        }
    }

    // A failure after reading began shows what was found until then. An
    // allocation failure is told in words.
    void failureAfterReadingHandsOver_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // x.bin is never created: the job only uses its name, and the messages give it as an
        // absolute path.
        const QString where = QString::fromStdString(fs::absolute(path("x.bin")).string());
        QTest::newRow("read error") << 0 << "Cannot read file \"" + where + "\". " + QString::fromLocal8Bit(std::strerror(EIO));
        QTest::newRow("memory budget")
            << 1 << "The lists of \"" + where + "\" need more memory than is available; the scan stopped at byte 64.";
        // std::bad_alloc carries neither path nor position, so jobEnded builds this text from the
        // job's path and BytesDone, which the job set to 64.
        QTest::newRow("bad_alloc")
            << 2 << "The lists of \"" + where + "\" need more memory than is available; the scan stopped at byte 64.";
    }
    void failureAfterReadingHandsOver()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        ScanSession session([kind](const fs::path& path, const sources::ScanSettings&, result::ScanResult& result,
                                   harvest::ScanControl& control) -> ScanOutcome {
            harvest::AddFoundString("found before", result, 3);
            result.Structure.push_back("Publisher: Someone", 1, "archive-info", true);
            control.BytesDone = 64;
            // Read rather than Open, so jobEnded replaces the lists.
            if (kind == 0)
                throw harvest::FileError(harvest::FileError::Operation::Read, fs::absolute(path), EIO);
            if (kind == 1)
                throw harvest::MemoryLimitError(fs::absolute(path).string(), 64);
            throw std::bad_alloc();
        });
        Ends ends(session);
        session.scan(path("x.bin"), Tolerance(5));
        QVERIFY(ends.wait());
        QCOMPARE(ends.failed.size(), 1);
        QCOMPARE(ends.failed[0][0].toString(), message);
        QCOMPARE(ends.failed[0][1].toBool(), true);
        QCOMPARE(Lines(session.result().AllStrings), QStringList({"found before"}));
        QCOMPARE(Lines(session.result().Structure.Lines), QStringList({"Publisher: Someone"}));
    }

    // Cancel shows what was found until then; progress came in meanwhile.
    void cancel()
    {
        HoldingJob holder;
        ScanSession session(holder.job());
        Ends ends(session);
        QSignalSpy progress(&session, &ScanSession::progress);
        // A real scan comes first, so that there are three shown strings for the held scan to
        // leave alone until it is cancelled.
        session.scan(path("runs.bin"), Tolerance(5));
        QVERIFY(ends.wait());
        session.scan(path("hold"), Tolerance(5));
        QVERIFY(QTest::qWaitFor([&] { return holder.holding == 1 && !progress.isEmpty(); }, 10000));
        QCOMPARE(progress.last()[0].toULongLong(), 40ull);
        QCOMPARE(progress.last()[1].toULongLong(), 100ull);
        QCOMPARE(Lines(session.result().AllStrings).size(), 3);

        // Sets the flag but keeps the job as the running one, unlike a drop, so its report is
        // accepted and its lists are shown.
        session.cancel();
        QVERIFY(ends.wait(2));
        QCOMPARE(ends.cancelled.size(), 1);
        QCOMPARE(Lines(session.result().AllStrings), QStringList({"partial text"}));
        QCOMPARE(session.result().Offset(0), std::uint64_t{7});
        QCOMPARE(Lines(session.result().Structure.Lines), QStringList({"Program: \"partial\""}));
        QCOMPARE(session.result().Structure.Offset(0), std::uint64_t{2});
        QVERIFY(!session.isScanning());
        session.cancel(); // nothing runs: nothing happens
        QTest::qWait(20);
        QCOMPARE(ends.count(), 2);
    }

    // A scan started while one runs stops it, and only the new one reports.
    void lastRequestWins_data()
    {
        QTest::addColumn<bool>("rescan");
        QTest::newRow("scan of another file") << false;
        QTest::newRow("rescan") << true;
    }
    void lastRequestWins()
    {
        QFETCH(bool, rescan);
        HoldingJob holder;
        ScanSession session(holder.job());
        Ends ends(session);
        session.scan(path("hold"), Tolerance(5));
        QVERIFY(QTest::qWaitFor([&] { return holder.holding == 1; }, 10000));
        if (rescan) {
            // The holding job would hold again on this file name. The running scan is unaffected,
            // since start() gave it its own copy of the job.
            session.setScanJob(SourcesJob());
            write("hold", "\x01held file text\x02");
            session.scan(session.CurrentFileName(), Tolerance(5));
        } else {
            session.scan(path("other.bin"), Tolerance(5));
        }
        QVERIFY(ends.wait());
        QTest::qWait(50); // a late report of the first scan would come now
        QCOMPARE(ends.finished.size(), 1);
        QCOMPARE(ends.count(), 1);
        // No wait is needed: the worker runs jobs one after another, so the first has left its
        // loop before the second could finish.
        QCOMPARE(holder.released.load(), 1);
        QCOMPARE(Lines(session.result().AllStrings),
                 QStringList({rescan ? "held file text" : "second file text"}));
        // Removes what the rescan row wrote; in the other row there is no such file and remove()
        // just returns false.
        fs::remove(path("hold"));
    }

    // Choosing another file drops the running scan without a report.
    void newFileDropsRunningScan()
    {
        HoldingJob holder;
        ScanSession session(holder.job());
        Ends ends(session);
        session.scan(path("hold"), Tolerance(5));
        QVERIFY(QTest::qWaitFor([&] { return holder.holding == 1; }, 10000));
        session.setCurrentFileName(path("other.bin"));
        QVERIFY(!session.isScanning());
        QVERIFY(QTest::qWaitFor([&] { return holder.released == 1; }, 10000));
        QTest::qWait(50);
        QCOMPARE(ends.count(), 0);
        QVERIFY(session.result().AllStrings.empty());
    }

    // Destroying the session while a scan runs stops it and waits for it.
    void destroyedWhileScanning()
    {
        HoldingJob holder;
        {
            ScanSession session(holder.job());
            session.scan(path("hold"), Tolerance(5));
            QVERIFY(QTest::qWaitFor([&] { return holder.holding == 1; }, 10000));
        }
        // Checked without waiting: the destructor cancels the job and returns only after the
        // worker has ended it.
        QCOMPARE(holder.released.load(), 1);
    }

    void displayText()
    {
        // The bytes FF and FE cannot occur in UTF-8, so each is escaped by itself.
        QCOMPARE(DisplayText(fs::path("/data/bad\xff\xfe.bin")), QString("/data/bad\\xFF\\xFE.bin"));
        // The escape character is a control character and becomes \x1B; the bytes E2 80 AE are
        // valid UTF-8 for U+202E, which reverses text direction, and are escaped as one code
        // point.
        QCOMPARE(DisplayText(fs::path("/d/\x1b[31mred\xe2\x80\xae.bin")), QString("/d/\\x1B[31mred\\u{202E}.bin"));
        QCOMPARE(DisplayText(fs::path("/d/caf\xc3\xa9")), QString("/d/caf") + QChar(0xE9));
        QCOMPARE(ErrorText(std::bad_alloc()), QString("There is not enough memory to carry out this command."));
    }
};

// Makes a main() with a QCoreApplication and no GUI; the queued reports and the progress timer
// need its event loop.
QTEST_GUILESS_MAIN(TestScanSession)
#include "tst_scansession.moc"
