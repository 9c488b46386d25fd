// The Structure pane in the window: shown for a file with structure lines
// and Show Structure ticked, its credit lines marked, "Credits only" in the
// find bar, the jump to All Strings and Save As of the pane. The scan job
// fills the lists by hand, as a decoder and the sources would.
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "mainwindow/application.h"
#include "mainwindow/findbar.h"
#include "mainwindow/mainwindow.h"
#include "modalcatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string text;
    std::uint64_t offset;
};

// A zip of a tape with a loader, a text file and a second tape.
void fillLists(result::ScanResult& result, bool structure)
{
    const std::vector<Line> all = {
        {"Software Projects", 0x20}, {"Matthew Smith", 0x40}, {"(c) 1984 Matthew Smith", 0x90}, {"PRESS ANY KEY", 0x200},
        {"just text", 0x10}, //
        {"MANIC", 0x04}, {"Bug-Byte 1983", 0x30},
    };
    for (const Line& line : all)
        result.AllStrings.push_back(line.text, line.offset);
    result.CreditLines.push_back("(c) 1984 Matthew Smith", 2);
    result.Sources = {{"games.zip/JSW.TZX", 0, 0, 0}, {"games.zip/README", 4, 1, 0}, {"games.zip/MANIC.TAP", 5, 1, 0}};
    if (!structure)
        return;
    auto& lines = result.Structure;
    lines.push_back("Publisher: Software Projects", 0x1a, "archive-info", true);
    lines.push_back("Authors: Matthew Smith", 0x3a, "archive-info", true);
    lines.push_back("Program: \"JETSET\" LINE 10", 0x60, "tap-header", false);
    lines.push_back("10 REM \u00a9 1984 Matthew Smith", 0x88, "basic-line", true);
    lines.push_back("20 PRINT \"Matthew's \u00a35\"", 0x300, "basic-line", false);
    lines.push_back("Bytes: \"MANIC\" CODE 32768,3", 0x00, "tap-header", false);
    result.Sources[1].FirstStructure = 5;
    result.Sources[2].FirstStructure = 5;
}

// Files named plain... have no structure.
ScanOutcome HandFilledJob(const std::filesystem::path& path, const sources::ScanSettings&, result::ScanResult& result,
                          harvest::ScanControl&)
{
    fillLists(result, path.filename().string().rfind("plain", 0) != 0);
    return {};
}

QString text(std::string_view line)
{
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace

class TestStructurePane : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalCatcher> catcher;
    LineView* Memo1 = nullptr;
    LineView* Memo2 = nullptr;
    LineView* Memo3 = nullptr;
    FindBar* bar = nullptr;

    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    const result::ScanResult& result() const { return form->Session().result(); }
    QCheckBox* creditsOnly() const { return bar->findChild<QCheckBox*>("CreditsOnly"); }

    void scan(const QString& name)
    {
        form->OpenFile(QFile::encodeName(dir.filePath(name)).toStdString());
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
    }

    void typeInBar(const QString& query)
    {
        auto* field = bar->findChild<QLineEdit*>("FindText");
        field->selectAll();
        QTest::keyClicks(field, query);
        QTRY_VERIFY(!bar->isSearching());
    }

    void saveAs(const QString& name, const QString& type = QStringLiteral("Text"))
    {
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
                const int index = types->findText(type, Qt::MatchStartsWith);
                types->setCurrentIndex(index);
                emit types->activated(index);
            }
            dialog->setDirectory(dir.path());
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                edit->setText(name);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            if (dialog->isVisible())
                dialog->reject();
        };
        action("FileSaveAs1")->trigger();
        catcher->onFileDialog = nullptr;
        // The file is written on a thread of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsSaving(), 20000);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    QByteArray readAll(const QString& name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"games.zip", "plain.zip"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void init()
    {
        catcher = std::make_unique<ModalCatcher>();
        form = std::make_unique<TForm1>();
        form->SetScanJob(HandFilledJob);
        form->resize(800, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        Memo1 = form->findChild<LineView*>("Memo1");
        Memo2 = form->findChild<LineView*>("Memo2");
        Memo3 = form->findChild<LineView*>("Memo3");
        bar = form->findChild<FindBar*>();
        QVERIFY(Memo1 && Memo2 && Memo3 && bar);
    }

    void cleanup()
    {
        QCOMPARE(catcher->boxes.size(), 0);
        catcher.reset();
        form.reset();
    }

    // Memo3 shows below the two panes, across the window, while the lists
    // have structure lines and Show Structure is ticked; otherwise the two
    // panes have the whole height, as before any scan.
    void paneFollowsStructureAndShowStructure()
    {
        QAction* show = action("ShowStructure1");
        QVERIFY(show && show->isCheckable() && show->isChecked());
        QCOMPARE(show->text(), QStringLiteral("Show &Structure"));
        QVERIFY(!Memo3->isVisible());
        const QRect memo1 = Memo1->geometry();
        const int panesHeight = Memo1->height();

        scan("plain.zip");
        QCOMPARE(result().AllStrings.size(), std::size_t{7});
        QVERIFY(!Memo3->isVisible());
        QCOMPARE(Memo1->geometry(), memo1);

        scan("games.zip");
        QVERIFY(Memo3->isVisible());
        QCOMPARE(Memo3->lines(), &result().Structure.Lines);
        QCOMPARE(Memo3->rowCount(), std::size_t{6});
        const QPoint memo3 = Memo3->mapTo(form.get(), QPoint(0, 0));
        QVERIFY(memo3.y() > Memo1->mapTo(form.get(), QPoint(0, Memo1->height())).y());
        QCOMPARE(memo3.x(), Memo1->mapTo(form.get(), QPoint(0, 0)).x());
        QVERIFY(Memo3->width() > Memo1->width() + Memo2->width());
        QVERIFY(Memo1->height() < panesHeight);
        QVERIFY(Memo3->height() > 2 * Memo3->linesPerPage());

        // Untick: the panes take the height back; tick: Memo3 returns at the
        // height it had.
        Memo3->setFocus();
        const int structureHeight = Memo3->height();
        show->trigger();
        QVERIFY(!Memo3->isVisible());
        QTRY_COMPARE(Memo1->height(), panesHeight);
        QCOMPARE(QApplication::focusWidget(), Memo1);
        show->trigger();
        QVERIFY(Memo3->isVisible());
        QTRY_COMPARE(Memo3->height(), structureHeight);

        // Unticked, a file with structure shows the two panes only.
        show->trigger();
        action("Refresh1")->trigger();
        QTRY_VERIFY(!form->Session().isScanning());
        QVERIFY(!Memo3->isVisible());
        show->trigger();
        QVERIFY(Memo3->isVisible());

        // A file without structure hides it again, and Show Offsets reaches it.
        action("ShowOffsets1")->trigger();
        QVERIFY(Memo3->offsetsVisible());
        QCOMPARE(Memo3->offsetText(4), QStringLiteral("300"));
        scan("plain.zip");
        QVERIFY(!Memo3->isVisible());
    }

    // Credit lines carry a mark in the gutter, offsets shown or not.
    void creditLinesMarked()
    {
        scan("games.zip");
        auto* gutter = Memo3->findChild<QWidget*>(QStringLiteral("LineViewGutter"));
        QVERIFY(gutter && gutter->isVisible());
        for (bool offsets : {false, true}) {
            Memo3->setOffsetsVisible(offsets);
            const QImage image = gutter->grab().toImage();
            // The mark's column: right of the labels and the offsets.
            const int markLeft = image.width() - 1 - (Memo3->fontMetrics().horizontalAdvance(QChar(0xa9)) + 8);
            const QRgb background = image.pixel(image.width() - 3, 0);
            for (std::size_t line = 0; line < result().Structure.size(); ++line) {
                const int top = Memo3->pointForPosition({line, 0}).y();
                const int bottom = Memo3->pointForPosition({line + 1, 0}).y();
                bool ink = false;
                for (int y = top + 1; y < bottom; ++y)
                    for (int x = markLeft; x < image.width() - 1; ++x)
                        ink = ink || image.pixel(x, y) != background;
                QVERIFY2(ink == result().Structure.IsCredit(line), qPrintable(QString::number(line)));
            }
        }
    }

    // "Credits only" is offered for Memo3 alone; it shows the credit lines
    // and finds in them alone, with "Matching lines only" or without.
    void creditsOnlyInTheFindBar()
    {
        scan("games.zip");
        Memo1->setFocus();
        action("Find1")->trigger();
        QVERIFY(!creditsOnly()->isVisible());

        Memo3->setFocus();
        action("Find1")->trigger();
        QCOMPARE(bar->pane(), Memo3);
        QVERIFY(creditsOnly()->isVisible());
        QCOMPARE(creditsOnly()->text(), QStringLiteral("C&redits only"));
        typeInBar("Matthew");
        QCOMPARE(bar->status(), QStringLiteral("1 of 3"));

        creditsOnly()->setChecked(true);
        QVERIFY(Memo3->visibleRows());
        QCOMPARE(*Memo3->visibleRows(), (std::vector<std::size_t>{0, 1, 3}));
        QCOMPARE(bar->status(), QStringLiteral("1 of 2"));
        action("FindNext1")->trigger();
        action("FindNext1")->trigger();
        QCOMPARE(bar->status(), QStringLiteral("1 of 2"));
        QCOMPARE(Memo3->selectionStart().line, std::size_t{1});

        bar->findChild<QCheckBox*>("MatchingLinesOnly")->setChecked(true);
        QCOMPARE(*Memo3->visibleRows(), (std::vector<std::size_t>{1, 3}));
        bar->findChild<QLineEdit*>("FindText")->clear();
        QCOMPARE(*Memo3->visibleRows(), (std::vector<std::size_t>{0, 1, 3}));

        // A new scan keeps the filter on the new lists.
        action("Refresh1")->trigger();
        QTRY_VERIFY(!form->Session().isScanning());
        QVERIFY(Memo3->visibleRows());
        QCOMPARE(*Memo3->visibleRows(), (std::vector<std::size_t>{0, 1, 3}));

        creditsOnly()->setChecked(false);
        QVERIFY(!Memo3->visibleRows());
    }

    // A file without structure hides Memo3 with the find bar that searched
    // it; the focus, find and Save As go back to Memo1.
    void hidingThePaneHandsBackToMemo1()
    {
        scan("games.zip");
        Memo3->setFocus();
        action("Find1")->trigger();
        QCOMPARE(bar->pane(), Memo3);
        scan("plain.zip");
        QVERIFY(!Memo3->isVisible());
        QVERIFY(!bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), Memo1);
        action("Find1")->trigger();
        QCOMPARE(bar->pane(), Memo1);
        QVERIFY(!creditsOnly()->isVisible());
    }

    // Enter on a structure line selects in Memo1 the first AllStrings line at
    // or after its offset in the same source; none there leaves Memo1 be.
    void jumpToAllStrings_data()
    {
        QTest::addColumn<int>("structureLine");
        QTest::addColumn<int>("allStringsLine"); // -1: no jump
        QTest::newRow("archive info before its text") << 0 << 0;
        QTest::newRow("header before the REM") << 2 << 2;
        QTest::newRow("REM line") << 3 << 2;
        QTest::newRow("past the source's last string") << 4 << -1;
        QTest::newRow("first line of a later source") << 5 << 5;
    }
    void jumpToAllStrings()
    {
        QFETCH(int, structureLine);
        QFETCH(int, allStringsLine);
        scan("games.zip");
        Memo1->setCaretPosition({6, 1});
        Memo3->setFocus();
        Memo3->setCaretPosition({std::size_t(structureLine), 2});
        QTest::keyClick(Memo3, Qt::Key_Return);
        if (allStringsLine < 0) {
            QCOMPARE(QApplication::focusWidget(), Memo3);
            QVERIFY(!Memo1->hasSelection());
            QCOMPARE(Memo1->caretPosition(), (LineView::Position{6, 1}));
            return;
        }
        QCOMPARE(QApplication::focusWidget(), Memo1);
        QCOMPARE(Memo1->selectedText(), text(result().AllStrings[std::size_t(allStringsLine)]));
        QCOMPARE(Memo1->selectionStart(), (LineView::Position{std::size_t(allStringsLine), 0}));
    }

    // The context menu's "Show in All Strings" on the line under the pointer.
    void jumpFromTheContextMenu()
    {
        scan("games.zip");
        Memo3->setFocus();
        const QPoint onLine5 = Memo3->pointForPosition({5, 1}) + QPoint(0, 3);
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* item : menu->actions())
                if (item->text() == QStringLiteral("&Show in All Strings"))
                    item->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, onLine5, Memo3->viewport()->mapToGlobal(onLine5));
        QApplication::sendEvent(Memo3->viewport(), &event);
        QCOMPARE(Memo1->selectedText(), QStringLiteral("MANIC"));
    }

    // Save As with the focus in Memo3 writes its lines as text, UTF-8, as
    // the pane shows them.
    void saveAsWritesThePane()
    {
        scan("games.zip");
        Memo3->setFocus();
        saveAs("structure.txt");
        QByteArray lines;
        for (std::string_view line : result().Structure.Lines)
            lines += QByteArray(line.data(), qsizetype(line.size())) + '\n';
        QCOMPARE(readAll("structure.txt"), lines);
        QVERIFY(lines.contains("10 REM \xc2\xa9 1984"));

        action("Find1")->trigger();
        creditsOnly()->setChecked(true);
        Memo3->setFocus();
        saveAs("credits.txt");
        QCOMPARE(readAll("credits.txt"), QByteArray("Publisher: Software Projects\nAuthors: Matthew Smith\n"
                                                    "10 REM \xc2\xa9 1984 Matthew Smith\n"));
    }

    // TSV and JSON Lines take every pane's lines as it shows them: with
    // "Credits only" on Memo3, its other lines are left out, while the two
    // unfiltered lists are written whole.
    void saveAsTableFollowsTheStructurePanesFilter()
    {
        scan("games.zip");
        Memo3->setFocus();
        action("Find1")->trigger();
        creditsOnly()->setChecked(true);
        saveAs("lists.tsv", QStringLiteral("TSV"));
        const QList<QByteArray> rows = readAll("lists.tsv").split('\n');
        QByteArrayList structure;
        int others = 0;
        for (const QByteArray& row : rows) {
            const QList<QByteArray> fields = row.split('\t');
            if (fields.size() > 3 && fields[2] == "structure")
                structure << fields[3];
            else if (fields.size() > 3 && fields[2] != "list")
                ++others;
        }
        QCOMPARE(structure, (QByteArrayList{"Publisher: Software Projects", "Authors: Matthew Smith",
                                            "10 REM \xc2\xa9 1984 Matthew Smith"}));
        QCOMPARE(others, int(result().AllStrings.size() + result().CreditLines.size()));

        saveAs("lists.jsonl", QStringLiteral("JSON"));
        const QByteArray json = readAll("lists.jsonl");
        QCOMPARE(json.count("\"list\":\"structure\""), 3);
        QVERIFY(!json.contains("JETSET"));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestStructurePane test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_structurepane.moc"
