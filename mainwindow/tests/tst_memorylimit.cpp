// The window under an address-space limit: a scan whose lists would need
// more stops at the memory budget, shows what it found and says so in
// words, and the window stays usable; so does a find whose index would need
// more. The limit is set in this test's own process, which runs nothing
// else.
#include "common/memory.h"
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "mainwindow/application.h"
#include "mainwindow/findbar.h"
#include "mainwindow/mainwindow.h"
#include "modalcatcher.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

class TestMemoryLimit : public QObject {
    Q_OBJECT
private slots:
    void scanStopsAtTheBudget()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory does not fit under an address-space limit");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 256 MiB of zero bytes: at Tolerance 0 each is an empty line, about
        // 6 GB of lists in all.
        const std::filesystem::path zeros = dir.filePath("zeros.bin").toStdString();
        std::ofstream(zeros).close();
        std::filesystem::resize_file(zeros, std::uint64_t{256} << 20);

        ModalCatcher catcher;
        TForm1 form;
        form.show();
        auto* tolerance = form.findChild<QLineEdit*>("LabeledEdit1");
        auto* memo1 = form.findChild<LineView*>("Memo1");
        QVERIFY(tolerance && memo1);
        tolerance->setText("0");
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Room for 600 MB more than the program maps now.
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = common::MappedBytes() + (std::uint64_t{600} << 20);
        QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_AS, &before); });

        form.OpenFile(zeros);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Session().isScanning(), 60000);
        QList<ShownBox> boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        const QString start = "The lists of \"" + QString::fromStdString(zeros.string()) +
                              "\" need more memory than is available; the scan stopped at byte ";
        QVERIFY2(boxes[0].text.startsWith(start), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.endsWith('.'));
        bool number = false;
        const qulonglong stoppedAt = boxes[0].text.mid(start.size()).chopped(1).toULongLong(&number);
        QVERIFY(number);
        QVERIFY(stoppedAt > 0 && stoppedAt < (std::uint64_t{256} << 20));
        // What was found up to there is shown: an empty line a byte.
        QCOMPARE(form.Session().result().AllStrings.size(), std::size_t(stoppedAt));
        QCOMPARE(memo1->lines(), &form.Session().result().AllStrings);
        QCOMPARE(form.windowTitle(), QString("Quelvar - zeros.bin (incomplete)"));

        // Still usable under the limit: another scan, and About.
        tolerance->setText("5");
        form.findChild<QAction*>("Refresh1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Session().isScanning(), 60000);
        QCOMPARE(catcher.take().size(), 0);
        QVERIFY(form.Session().result().AllStrings.empty());
        QCOMPARE(form.windowTitle(), QString("Quelvar - zeros.bin"));
        form.findChild<QAction*>("HelpContents1")->trigger();
        boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("No One Will Help You"));
    }

    // "x*" matches every line: its index, 16 bytes a line, would not fit.
    void findStopsAtTheBudget()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory does not fit under an address-space limit");
#endif
        harvest::LineList list;
        for (int i = 0; i < 20'000'000; ++i)
            list.push_back("");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* pane = new LineView(&window);
        pane->setLines(&list);
        auto* bar = new FindBar(&window);
        layout->addWidget(pane);
        layout->addWidget(bar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ModalCatcher catcher;
        bar->open(pane);
        auto* text = bar->findChild<QLineEdit*>("FindText");
        QVERIFY(text);
        bar->findChild<QCheckBox*>("RegularExpression")->setChecked(true);

        // Room for 400 MB more than the program maps now; the index would
        // take 320 MB, the budget leaves room for the rest of the program.
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = common::MappedBytes() + (std::uint64_t{400} << 20);
        QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_AS, &before); });

        QTest::keyClicks(text, "x*");
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isSearching(), 60000);
        QCOMPARE(bar->status(), QString("Not enough memory to find every match"));
        QCOMPARE(pane->visibleRows(), nullptr);

        // The bar goes on: a find that fits.
        bar->findChild<QCheckBox*>("RegularExpression")->setChecked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isSearching(), 60000);
        QCOMPARE(bar->status(), QString("No matches"));
        QCOMPARE(catcher.take().size(), 0);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestMemoryLimit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_memorylimit.moc"
