// A save on its own thread: nothing shown when it is quick, a progress
// dialog with Stop when it is not, its error told, and a job deleted while
// it runs stops it and waits for it.
#include "mainwindow/savejob.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Writes nothing until told to stop; counts a line each millisecond.
bool WaitForStop(output::SaveControl& control)
{
    control.LinesTotal = 1000;
    while (!control.Stop.load()) {
        // The count stops at 999 of 1000, since min(999 + 1, 999) is 999 again, so the save never
        // looks complete however long it runs.
        control.LinesDone = std::min<std::uint64_t>(control.LinesDone + 1, 999);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Null both when the window has no dialog and when it has one still hidden, so a dialog made ahead
// of its time does not count as shown.
QProgressDialog* ShownDialog(QWidget& window)
{
    auto* dialog = window.findChild<QProgressDialog*>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

class TestSaveJob : public QObject {
    Q_OBJECT

    QWidget window;

private slots:
    void initTestCase() { window.show(); }

    void quickSaveShowsNothing()
    {
        SaveJob job([](output::SaveControl&) { return true; }, "lists.txt", &window);
        QSignalSpy ended(&job, &SaveJob::ended);
        // wait() succeeds only on a signal emitted during the wait, so even a save that returns at
        // once must report its end through this thread's event loop.
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toString(), QString());
        QVERIFY(!job.isRunning());
        // Waits past the delay, so a progress timer left running after the end would have brought
        // up its dialog by now.
        QTest::qWait(SaveJob::ProgressDelayMs + 100);
        QVERIFY(!window.findChild<QProgressDialog*>());
    }

    // The dialog comes after the delay, follows the save, and its Stop
    // button ends it.
    void slowSaveShowsProgressWithStop()
    {
        // Set on the save's thread and read on this one, hence atomic; declared before the job, so
        // it outlives the thread that writes to it.
        std::atomic<bool> sawStop{false};
        SaveJob job(
            [&](output::SaveControl& control) {
                const bool done = WaitForStop(control);
                sawStop = true;
                return done;
            },
            "big.tsv", &window);
        QSignalSpy ended(&job, &SaveJob::ended);
        QTest::qWait(SaveJob::ProgressDelayMs / 2);
        QVERIFY(!ShownDialog(window));
        QTRY_VERIFY_WITH_TIMEOUT(ShownDialog(window), 5000);
        QProgressDialog* dialog = ShownDialog(window);
        QCOMPARE(dialog->labelText(), QString("Saving \"big.tsv\"..."));
        QTRY_VERIFY(dialog->value() > 0);
        QVERIFY(ended.isEmpty());

        auto* stop = dialog->findChild<QPushButton*>();
        QVERIFY(stop);
        QCOMPARE(stop->text(), QString("Stop"));
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(ended.wait(5000));
        QVERIFY(sawStop);
        // A stopped save returns false without throwing, and its end carries an empty text:
        // stopping is not told as an error.
        QCOMPARE(ended[0][0].toString(), QString());
        QTRY_VERIFY(!window.findChild<QProgressDialog*>());
    }

    void failureIsTold()
    {
        SaveJob job(
            [](output::SaveControl&) -> bool {
                // Thrown on the save's thread; the job has to catch it there and pass it on as the
                // text of ended.
                throw output::SaveError(output::SaveError::Operation::Create, "/nowhere/x.txt", ENOENT);
            },
            "x.txt", &window);
        QSignalSpy ended(&job, &SaveJob::ended);
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended[0][0].toString(), QString("Cannot create file \"/nowhere/x.txt\". ") + std::strerror(ENOENT));
    }

    void deletedWhileRunningStopsAndWaits()
    {
        std::atomic<bool> returned{false};
        {
            SaveJob job(
                [&](output::SaveControl& control) {
                    const bool done = WaitForStop(control);
                    returned = true;
                    return done;
                },
                "lists.txt", &window);
            // Gives the thread time to enter its loop; the block's end then destroys the job, with
            // nothing else to set Stop.
            QTest::qWait(20);
        }
        // True only if the destructor waited for the function to return.
        QVERIFY(returned);
    }
};

QTEST_MAIN(TestSaveJob)
#include "tst_savejob.moc"
