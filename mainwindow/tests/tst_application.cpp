/*
 * Checks how the application derives its title, completes and shortens error messages, and shows
 * exceptions in a modal box. The text rules are tested as tables of input and expected output. The
 * box tests have to act while the call that opened the box is still blocked, so a timer, either
 * ModalCatcher's or one local to the test, inspects and closes the box from within its event loop.
 * The application object made in main() must exist before any of them runs.
 */
#include "mainwindow/application.h"
#include "modalcatcher.h"

#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <stdexcept>

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row.
class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void titleFromProgramPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/quelvar" << "quelvar";
        // The first letter stays as it is and the rest become lower case: QUELVAR gives Quelvar,
        // while quelVAR below gives quelvar.
        QTest::newRow("upper case") << "/opt/QUELVAR" << "Quelvar";
        QTest::newRow("cut at first dot") << "/x/My.Prog.exe" << "My";
        QTest::newRow("dot in folder") << "/home/a.b/tool" << "tool";
        QTest::newRow("first letter kept") << "/x/quelVAR" << "quelvar";
        QTest::newRow("no folder") << "Scan_Tool" << "Scan_tool";
        // The cut at the first dot leaves nothing here, so an empty title is a valid result.
        QTest::newRow("starts with dot") << "/x/.hidden" << "";
    }
    void titleFromProgramPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TApplication::TitleFromProgramPath(path), title);
    }

    // The rows pin the boundary by the code of the last character: a slash (47) gets a full stop,
    // while the full stop itself (46) and the codes below it that are tried here (45, 41, 32) do
    // not. An empty message has no last character and stays empty.
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Bad thing" << "Bad thing.";
        QTest::newRow("already a full stop") << "Select input file first." << "Select input file first.";
        QTest::newRow("quote") << "'x' is not a valid integer value" << "'x' is not a valid integer value.";
        QTest::newRow("slash, code 47") << "ends in /" << "ends in /.";
        QTest::newRow("minus, code 45") << "ends in -" << "ends in -";
        QTest::newRow("bracket, code 41") << "(see above)" << "(see above)";
        QTest::newRow("space, code 32") << "trailing " << "trailing ";
        QTest::newRow("non-ASCII") << QString("caf") + QChar(0xE9) << QString("caf") + QChar(0xE9) + ".";
        QTest::newRow("empty") << "" << "";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::WithFullStop(message), shown);
    }

    // Errors leaving any event handler, also a queued call's, reach the
    // error box through notify(); the event loop then goes on.
    void notifyShowsErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("runtime_error") << 0 << "Disk on fire.";
        // The message ends in a quote, code 34, so no full stop is added. The tags and the entity
        // must come out unchanged, which needs a box in plain text format.
        QTest::newRow("markup stays text") << 1 << "Cannot open file \"<b>a&amp;b</b>\"";
        QTest::newRow("not a std::exception") << 2 << "An unknown error occurred.";
    }
    void notifyShowsErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Must be alive before the error is raised: the modal box waits for someone to close it,
        // and the catcher's timer does so.
        ModalCatcher catcher;
        QObject target;
        bool laterRan = false;
        // Queued, so that the exception leaves a handler called by the event loop. A direct call
        // would throw into this test function instead and never pass through notify().
        QMetaObject::invokeMethod(
            &target,
            [kind] {
                if (kind == 0)
                    throw std::runtime_error("Disk on fire.");
                if (kind == 1)
                    throw std::runtime_error("Cannot open file \"<b>a&amp;b</b>\"");
                // An int has no what(), so the box has to fall back on a fixed text.
                throw 42;
            },
            Qt::QueuedConnection);
        // Posted after the throwing call and therefore delivered after it; laterRan becomes true
        // only if the loop survives the exception.
        QMetaObject::invokeMethod(&target, [&laterRan] { laterRan = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(laterRan);

        const QList<ShownBox> boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, text);
        QCOMPARE(boxes[0].title, TApplication::Title());
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].buttonCount, 1);
        QCOMPARE(boxes[0].format, Qt::PlainText);
    }

    void runShowsErrorAndReturns()
    {
        ModalCatcher catcher;
        // The exception must not get past Run(): if it did, the checks below would not be reached.
        TApplication::Run([] { throw std::runtime_error("Select input file first."); });
        const QList<ShownBox> boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Select input file first."));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    }

    // A message with a 4,000-character path is readable whole: no line runs
    // past the box's edge, lines break after the path's separators (inside
    // a name only when it is longer than a line), and what does not fit the
    // box's height scrolls. The box fits on the screen.
    void longMessageStaysReadable()
    {
        QString path;
        // Every fifth name is 250 equal letters, the others are short: /folder0 to /folder3, then
        // a slash and 250 times "e". This gives the path both places where a line can break and
        // names too long for one line. The loop stops at the first length of 4,000 or more.
        for (int i = 0; path.size() < 4000; ++i)
            path += u'/' + (i % 5 == 4 ? QString(250, QChar(u'a' + i % 26)) : QStringLiteral("folder%1").arg(i));
        const QString message = QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path);

        bool looked = false;
        QTimer look;
        look.setInterval(10);
        // ShowError() returns only after the box is closed, so the checks run from this timer
        // while the box is open. Ticks before the box appears, or after the first look, do
        // nothing.
        connect(&look, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || looked)
                return;
            looked = true;
            // A failed check returns from the lambda at once. The guard still clicks the button
            // then; otherwise the box would stay open and the test would hang.
            const auto close = qScopeGuard([box] { box->button(QMessageBox::Ok)->click(); });
            QCOMPARE(box->text(), message + u'.');
            QCOMPARE(box->buttons().size(), 1);
            QVERIFY(box->size().width() <= box->screen()->availableGeometry().width());
            QVERIFY(box->size().height() <= box->screen()->availableGeometry().height());
            auto* view = box->findChild<QTextEdit*>("MessageText");
            QVERIFY(view && view->isVisible());
            QCOMPARE(view->toPlainText(), message + u'.');

            const int width = view->viewport()->width();
            // A maximum of 0 means there is nothing to scroll to sideways.
            QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
            int lines = 0;
            for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
                QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    ++lines;
                    QVERIFY(line.naturalTextWidth() <= width);
                    // The last line of a block ends because the text does, not at a break, so its
                    // ending is not checked.
                    if (i + 1 == layout->lineCount())
                        continue;
                    const QString text = block.text().mid(line.textStart(), line.textLength());
                    // Broken after a separator or a space, or inside a name that holds no
                    // place to break at all.
                    const bool atSeparator = text.endsWith(u'/') || text.endsWith(u' ');
                    // A line of nothing but "e" passes, being part of a name that had to be split.
                    // A line such as "folder3/eee" fails, since it could have broken after the
                    // slash.
                    const bool insideLongName = !text.chopped(1).contains(u'/') && !text.contains(u' ');
                    QVERIFY2(atSeparator || insideLongName, qPrintable(text));
                }
            }
            // Guards against a view whose layout is empty or unwrapped, for which the loop would
            // have checked little or nothing.
            QVERIFY(lines > 10);
            // Taller than the box: the rest is reached by scrolling.
            const int textHeight = static_cast<int>(view->document()->size().height());
            QVERIFY(textHeight <= view->viewport()->height() || view->verticalScrollBar()->maximum() > 0);
        });
        look.start();
        TApplication::ShowError(message);
        // The checks sit in the timer's lambda, so without this the test would pass even if no box
        // had appeared.
        QVERIFY(looked);
    }

    // Long texts are cut so that a box appears at once: over-long lines to
    // their start and end, and past a few pages the lines only counted.
    void elideMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown"); // empty: shown as it is
        const auto line = [](const QString& name) { return "Cannot read \"a.zip/" + name + "\": It is damaged"; };
        QTest::newRow("short") << line("b.tap") << QStringList();
        // With the 19 characters before the name and the 16 after it the line has 4,131, still
        // under the 4,200 that a cut line keeps.
        QTest::newRow("a path of 4,096 characters") << line(QString(4096, u'p')) << QStringList();
        const QString million(1'000'000, u'n');
        QTest::newRow("a name of 1,000,000 characters")
            << "Cannot open file \"/" + million + "\". File name too long"
            << QStringList{"Cannot open file \"/" + QString(2099 - 19, u'n') + u'\u2026' + QString(2100 - 21, u'n') +
                           "\". File name too long"};
        QStringList members;
        for (int i = 0; i < 20; ++i)
            members << line(QString(65'000, QChar(u'a' + i)));
        const auto elided = [](QChar c) {
            return "Cannot read \"a.zip/" + QString(2099 - 19, c) + u'\u2026' + QString(2100 - 16, c) +
                   "\": It is damaged";
        };
        // Three lines are shown, each cut to 4,200 characters, and the other 20 - 3 = 17 are only
        // counted.
        QTest::newRow("20 names of 65,000 characters")
            << members.join(u'\n')
            << QStringList{elided(u'a'), elided(u'b'), elided(u'c'), QStringLiteral("\u2026 17 more lines")};
        // U+1F600, two UTF-16 units: the cut keeps pairs whole.
        QString faces;
        for (int i = 0; i < 5000; ++i)
            faces += QStringLiteral("\U0001F600");
        // The usual 2,099 units from the start would end in the middle of a pair, so one less is
        // kept. The 2,100 from the end are 1,050 whole pairs.
        QTest::newRow("surrogate pairs")
            << faces << QStringList{faces.first(2098) + u'\u2026' + faces.last(2100)};
    }
    void elideMessage()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, shown);
        QCOMPARE(TApplication::ElideMessage(message), shown.isEmpty() ? message : shown.join(u'\n'));
    }

    // The box shows the cut text and holds the whole in its details.
    void longMessageInDetails()
    {
        const QString message = "Cannot open file \"/" + QString(1'000'000, u'n') + "\". File name too long";
        bool looked = false;
        QTimer look;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || looked)
                return;
            looked = true;
            const auto close = qScopeGuard([box] { box->done(QMessageBox::Ok); });
            // The full stop is added before the cut, so it counts among the characters kept from
            // the end.
            QCOMPARE(box->text(), TApplication::ElideMessage(message + u'.'));
            QCOMPARE(box->detailedText(), message + u'.');
        });
        look.start();
        TApplication::ShowError(message);
        QVERIFY(looked);
    }

    void titleOfThisProgram()
    {
        // The test program is named tst_application.
        QCOMPARE(TApplication::Title(), QString("tst_application"));
    }
};

int main(int argc, char** argv)
{
    // Made here instead of by a QTEST_MAIN macro, because the tests rely on this class's own
    // notify() and title.
    TApplication app(argc, argv);
    TestApplication test;
    // The number of failed tests becomes the exit code, so zero means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
