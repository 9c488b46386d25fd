// Getting text out of the window: the offsets next to what the engine
// reports, the jump from a credit line, the find bar on the pane that had
// the focus, Save As in each format, and all of it on 16-bit text.
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "mainwindow/application.h"
#include "mainwindow/findbar.h"
#include "mainwindow/mainwindow.h"
#include "modalcatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// 300 lines of text with a credit line now and then, each string ended by
// a zero byte.
QByteArray fixture()
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += QByteArray(i % 7, '\x01'); // offsets that do not follow from the line numbers
        if (i % 50 == 25)
            bytes += "Cracked by Bill " + QByteArray::number(i);
        else
            bytes += "plain line " + QByteArray::number(i);
        bytes += '\0';
    }
    return bytes;
}

QString text(std::string_view line)
{
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace

class TestFindWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalCatcher> catcher;
    LineView* Memo1 = nullptr;
    LineView* Memo2 = nullptr;
    FindBar* bar = nullptr;

    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    const result::ScanResult& result() const { return form->Session().result(); }
    QLineEdit* findText() const { return bar->findChild<QLineEdit*>("FindText"); }

    void scan(const QString& name)
    {
        form->OpenFile(QFile::encodeName(dir.filePath(name)).toStdString());
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }

    void typeInBar(const QString& query)
    {
        findText()->selectAll();
        QTest::keyClicks(findText(), query);
        QTRY_VERIFY(!bar->isSearching());
    }

    // Saves through the dialog as a user would: a filter, a name, Enter.
    void saveAs(const QString& filter, const QString& name)
    {
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
                const int index = types->findText(filter, Qt::MatchStartsWith);
                types->setCurrentIndex(index);
                emit types->activated(index);
                emit types->textActivated(types->itemText(index));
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
        // Back in the window, as after any dialog.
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
        QFile file(dir.filePath("tape.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture());
    }

    void init()
    {
        form = std::make_unique<TForm1>();
        form->resize(700, 400);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        catcher = std::make_unique<ModalCatcher>();
        Memo1 = form->findChild<LineView*>("Memo1");
        Memo2 = form->findChild<LineView*>("Memo2");
        bar = form->findChild<FindBar*>();
        QVERIFY(Memo1 && Memo2 && bar);
        scan("tape.bin");
        QCOMPARE(result().AllStrings.size(), std::size_t{300});
        QCOMPARE(result().CreditLines.size(), std::size_t{6});
    }

    void cleanup()
    {
        QCOMPARE(catcher->boxes.size(), 0);
        catcher.reset();
        form.reset();
    }

    void newActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("Save As") << "FileSaveAs1" << "&Save As..." << QKeySequence("Ctrl+S");
        QTest::newRow("Show Offsets") << "ShowOffsets1" << "Show &Offsets" << QKeySequence();
        QTest::newRow("Find") << "Find1" << "&Find..." << QKeySequence("Ctrl+F");
        QTest::newRow("Find Next") << "FindNext1" << "Find &Next" << QKeySequence("F3");
        QTest::newRow("Find Previous") << "FindPrevious1" << "Find Pre&vious" << QKeySequence("Shift+F3");
    }
    void newActions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        QAction* found = action(name.toLatin1().constData());
        QVERIFY(found);
        QCOMPARE(found->text(), caption);
        QCOMPARE(found->shortcut(), shortcut);
        QCOMPARE(found->isCheckable(), name == "ShowOffsets1");
        QVERIFY(!found->isChecked()); // Show Offsets is off at start
    }

    // The gutter shows the engine's offsets, in hexadecimal; a credit line
    // shows the offset of its AllStrings line.
    void offsetsAsTheEngineReports()
    {
        QVERIFY(!Memo1->offsetsVisible());
        const int textLeft = Memo1->viewport()->geometry().left();
        action("ShowOffsets1")->trigger();
        QVERIFY(Memo1->offsetsVisible() && Memo2->offsetsVisible());
        QVERIFY(Memo1->viewport()->geometry().left() > textLeft);
        const result::ScanResult& lists = result();
        const int width = Memo1->offsetText(0).size();
        for (std::size_t i = 0; i < lists.AllStrings.size(); ++i) {
            const QString shown = Memo1->offsetText(i);
            QCOMPARE(shown.size(), width);
            QCOMPARE(shown.trimmed().toULongLong(nullptr, 16), lists.Offset(i));
        }
        QCOMPARE(QString::number(lists.Offset(lists.AllStrings.size() - 1), 16).size(), width);
        for (std::size_t j = 0; j < lists.CreditLines.size(); ++j)
            QCOMPARE(Memo2->offsetText(j).trimmed().toULongLong(nullptr, 16),
                     lists.Offset(lists.AllStringsLine(j)));
        action("ShowOffsets1")->trigger();
        QVERIFY(!Memo1->offsetsVisible() && !Memo2->offsetsVisible());
        QCOMPARE(Memo1->viewport()->geometry().left(), textLeft);
    }

    // Enter on a credit line selects its AllStrings line in Memo1, in the
    // middle of the view, with the focus; also when a filtered Memo1 did
    // not show that line.
    void jumpFromCreditLine_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::newRow("every line") << false;
        QTest::newRow("Memo1 filtered without it") << true;
    }
    void jumpFromCreditLine()
    {
        QFETCH(bool, filtered);
        if (filtered) {
            Memo1->setFocus();
            action("Find1")->trigger();
            typeInBar("plain line 1");
            bar->findChild<QCheckBox*>("MatchingLinesOnly")->setChecked(true);
            QVERIFY(Memo1->rowCount() < result().AllStrings.size());
        }
        Memo2->setFocus();
        Memo2->setCaretPosition({3, 0});
        const std::size_t target = result().AllStringsLine(3);
        QVERIFY(target > 100);
        press(Qt::Key_Return);
        QVERIFY(Memo1->hasFocus());
        QCOMPARE(Memo1->caretPosition().line, target);
        QCOMPARE(Memo1->selectedText(), text(result().AllStrings[target]));
        QCOMPARE(Memo1->selectedText(), QString("Cracked by Bill 175"));
        const std::size_t middle = Memo1->firstVisibleLine() + std::size_t(Memo1->linesPerPage() / 2);
        QVERIFY2(middle + 1 >= target && middle <= target + 1, qPrintable(QString::number(middle)));
    }

    // Ctrl+F opens the bar for the pane that had the focus, Memo1 when none
    // had; F3 and Shift+F3 go round; Esc closes, the match stays selected.
    void findBarOnThePaneThatHadTheFocus()
    {
        QVERIFY(form->findChild<QLineEdit*>("LabeledEdit1")->hasFocus());
        press(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->pane(), Memo1);
        QVERIFY(findText()->hasFocus());
        typeInBar("cracked");
        QCOMPARE(bar->status(), QString("1 of 6"));
        QCOMPARE(Memo1->selectedText(), QString("Cracked"));
        QCOMPARE(Memo1->caretPosition().line, result().AllStringsLine(0));
        press(Qt::Key_F3);
        QCOMPARE(bar->status(), QString("2 of 6"));
        press(Qt::Key_F3, Qt::ShiftModifier);
        press(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(bar->status(), QString("6 of 6"));
        QCOMPARE(Memo1->caretPosition().line, result().AllStringsLine(5));
        press(Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(Memo1->hasFocus());
        QCOMPARE(Memo1->selectedText(), QString("Cracked"));

        Memo2->setFocus();
        press(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(bar->pane(), Memo2);
        typeInBar("Bill 2");
        QCOMPARE(bar->status(), QString("1 of 3"));
        QCOMPARE(Memo2->selectedText(), QString("Bill 2"));
    }

    // A new scan replaces the lists under an open bar: it searches the new
    // ones when they are there.
    void refreshSearchesTheNewLists()
    {
        action("Find1")->trigger();
        typeInBar("Bill");
        QCOMPARE(bar->status(), QString("1 of 6"));
        form->findChild<QLineEdit*>("LabeledEdit1")->setText("18");
        action("Refresh1")->trigger();
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
        QTRY_VERIFY(!bar->isSearching());
        QCOMPARE(result().AllStrings.size(), std::size_t{6}); // only the credit lines are that long
        QCOMPARE(bar->status(), QString("1 of 6"));
        QVERIFY(bar->isVisible());
    }

    // View > Wide Text (UTF-16), off at start: on, the scan and a rescan
    // list 16-bit text among the 7-bit lines in offset order, each marked
    // in the gutter, tested for credits, found, jumped to and saved with its
    // encoding; off again, it is gone.
    void wideText()
    {
        QFile file(dir.filePath("wide.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray wide;
        for (char c : QByteArray("(c) 2024 Someone"))
            wide += QByteArray(1, c) + '\0';
        // Three zero bytes: "e" and the first of them would be a 16-bit
        // character too.
        file.write(QByteArray("\x01seven bit line one", 19) + QByteArray(3, '\0') + wide + QByteArray(2, '\0') +
                   "another seven" + '\0');
        file.close();
        const auto lines = [](const harvest::LineList& list) {
            QStringList out;
            for (std::string_view line : list)
                out.append(text(line));
            return out;
        };
        const auto waitForScan = [this] {
            QCoreApplication::processEvents();
            QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
        };

        QAction* option = action("WideText1");
        QVERIFY(option && option->isCheckable() && !option->isChecked());
        QCOMPARE(option->text(), QString("&Wide Text (UTF-16)"));
        scan("wide.bin");
        QCOMPARE(lines(result().AllStrings), QStringList({"seven bit line one", "another seven"}));
        option->trigger();
        waitForScan();
        QCOMPARE(lines(result().AllStrings), QStringList({"seven bit line one", "(c) 2024 Someone", "another seven"}));
        QCOMPARE(result().Offset(1), std::uint64_t{22});
        QCOMPARE(result().EncodingOf(result::List::AllStrings, 1), harvest::Encoding::Utf16Le);
        QCOMPARE(lines(result().CreditLines), QStringList({"(c) 2024 Someone"}));

        // A "w" beside the 16-bit line alone, offsets shown or not; the
        // credit line's too.
        for (LineView* pane : {Memo1, Memo2}) {
            auto* gutter = pane->findChild<QWidget*>(QStringLiteral("LineViewGutter"));
            QVERIFY(gutter && gutter->isVisible());
            for (bool offsets : {false, true}) {
                pane->setOffsetsVisible(offsets);
                const QImage image = gutter->grab().toImage();
                const int markLeft = image.width() - 1 - (pane->fontMetrics().horizontalAdvance(QChar('w')) + 8);
                const QRgb background = image.pixel(image.width() - 3, 0);
                for (std::size_t line = 0; line < pane->rowCount(); ++line) {
                    const int top = pane->pointForPosition({line, 0}).y();
                    const int bottom = pane->pointForPosition({line + 1, 0}).y();
                    bool ink = false;
                    for (int y = top + 1; y < bottom; ++y)
                        for (int x = markLeft; x < image.width() - 1; ++x)
                            ink = ink || image.pixel(x, y) != background;
                    QVERIFY2(ink == (pane == Memo2 || line == 1), qPrintable(QString::number(line)));
                }
                if (offsets)
                    QCOMPARE(pane->offsetText(pane == Memo1 ? 1 : 0), QString("16"));
            }
            pane->setOffsetsVisible(false);
        }

        // Found, and reached from its credit line.
        Memo1->setFocus();
        action("Find1")->trigger();
        typeInBar("Someone");
        QCOMPARE(bar->status(), QString("1 of 1"));
        QCOMPARE(Memo1->caretPosition().line, std::size_t{1});
        press(Qt::Key_Escape);
        Memo1->setCaretPosition({0, 0});
        Memo2->setFocus();
        Memo2->setCaretPosition({0, 0});
        press(Qt::Key_Return);
        QVERIFY(Memo1->hasFocus());
        QCOMPARE(Memo1->selectedText(), QString("(c) 2024 Someone"));

        saveAs("TSV", "table");
        const QList<QByteArray> rows = readAll("table.tsv").split('\n');
        QCOMPARE(rows, QList<QByteArray>({"source\toffset\tlist\ttext\tencoding", "wide.bin\t1\tall\tseven bit line one\t7bit",
                                          "wide.bin\t16\tall\t(c) 2024 Someone\tutf16le",
                                          "wide.bin\t38\tall\tanother seven\t7bit",
                                          "wide.bin\t16\tcredit\t(c) 2024 Someone\tutf16le", ""}));
        saveAs("Text", "objects.jsonl");
        const QJsonObject second = QJsonDocument::fromJson(readAll("objects.jsonl").split('\n')[1]).object();
        QCOMPARE(second["encoding"].toString(), QString("utf16le"));

        // Refresh keeps them; off, they are gone and nothing is marked.
        action("Refresh1")->trigger();
        waitForScan();
        QCOMPARE(result().AllStrings.size(), std::size_t{3});
        option->trigger();
        waitForScan();
        QCOMPARE(lines(result().AllStrings), QStringList({"seven bit line one", "another seven"}));
        QVERIFY(result().Encodings.empty());
    }

    // Save As in each format, read back: Text takes the pane that had the
    // focus as it shows its lines, TSV and JSON Lines both lists; the name's
    // extension wins over the filter.
    void saveAsEachFormat()
    {
        Memo2->setFocus();
        saveAs("Text", "credits");
        QByteArray credits;
        for (std::string_view line : result().CreditLines)
            credits += QByteArray(line.data(), qsizetype(line.size())) + '\n';
        QCOMPARE(readAll("credits.txt"), credits);

        saveAs("TSV", "both");
        const QList<QByteArray> rows = readAll("both.tsv").split('\n');
        QCOMPARE(rows.size(), 1 + 300 + 6 + 1);
        QCOMPARE(rows[0], QByteArray("source\toffset\tlist\ttext"));
        QCOMPARE(rows[1], "tape.bin\t" + QByteArray::number(qulonglong(result().Offset(0)), 16) + "\tall\tplain line 0");
        QCOMPARE(rows[301], "tape.bin\t" + QByteArray::number(qulonglong(result().Offset(result().AllStringsLine(0))), 16) +
                                "\tcredit\tCracked by Bill 25");

        saveAs("Text", "named.jsonl");
        QList<QByteArray> objects = readAll("named.jsonl").split('\n');
        QCOMPARE(objects.size(), 300 + 6 + 1);
        const QJsonObject first = QJsonDocument::fromJson(objects[0]).object();
        QCOMPARE(first["text"].toString(), QString("plain line 0"));
        QCOMPARE(first["list"].toString(), QString("all"));
        QCOMPARE(qulonglong(first["offset"].toInteger()), qulonglong(result().Offset(0)));

        // With Matching lines only, Text takes the filtered lines.
        Memo1->setFocus();
        action("Find1")->trigger();
        typeInBar("line 29");
        bar->findChild<QCheckBox*>("MatchingLinesOnly")->setChecked(true);
        saveAs("Text", "filtered");
        QCOMPARE(readAll("filtered.txt"), QByteArray("plain line 29\nplain line 290\nplain line 291\nplain line 292\n"
                                                     "plain line 293\nplain line 294\nplain line 295\nplain line 296\n"
                                                     "plain line 297\nplain line 298\nplain line 299\n"));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestFindWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_findwindow.moc"
