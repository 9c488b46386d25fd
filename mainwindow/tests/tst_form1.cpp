/*
 * Drives a whole TForm1 window through Qt Test the way a user would: drops, menu actions, keys and
 * mouse go in, and the panes, the caption, the session's result and the message boxes are read
 * back. A fresh window and a fresh ModalCatcher are made for each test function or data row, while
 * the sample files live in one temporary folder shared by the whole run. Scans are asynchronous: a
 * drop only queues one, so tests go through deliverDrop to look at the state before or during a
 * scan and through drop or refresh to look at it afterwards. Boxes the window shows pile up in the
 * catcher, and a test must take those it expects, because cleanup fails on leftovers.
 */
#include "lineview/lineview.h"
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "dropdata.h"
#include "modalcatcher.h"

#include "formats/zx/tests/fixtures.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Copies scanned lines into Qt strings so that they can be compared and printed by QCOMPARE.
// Latin-1 maps each byte to exactly one character, so bytes that are not valid UTF-8 still compare
// one to one. The size is passed because a string_view need not end in a zero byte.
QStringList Lines(const harvest::LineList& list)
{
    QStringList lines;
    for (std::string_view line : list)
        lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    return lines;
}

// Builds the expected error text at run time, since strerror's wording depends on the platform and
// the locale; a literal in the tests would fail elsewhere.
QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase runs once, then init
// and cleanup wrap each test function, or each row when the function has a _data partner. A _data
// function runs before init, so it may use dir and path() but not form or the control pointers.
class TestForm1 : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned here and rebuilt by init. The raw control pointers below belong to this window and are
    // valid only as long as it is, so a test that replaces form must not use them afterwards.
    std::unique_ptr<TForm1> form;
    // Made before the window and destroyed after it, so that it is there for boxes shown while the
    // window starts or closes.
    std::unique_ptr<ModalCatcher> catcher;

    // The window's controls, found by name as any user of it would.
    LineView* Memo1 = nullptr;
    QFrame* Panel1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QFrame* Panel2 = nullptr;
    LineView* Memo2 = nullptr;
    QMenuBar* ActionMainMenuBar1 = nullptr;
    QFrame* Panel3 = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QToolBar* ActionToolBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* StopButton1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* HelpContents1 = nullptr;

    // T is deduced from the member passed in, so the lookup checks the control's class as well as
    // its object name. The result goes out through the reference because QVERIFY2 contains a plain
    // return and therefore needs a function returning void; on failure it leaves only this helper,
    // not the caller.
    template <typename T>
    void find(T*& control, const char* name)
    {
        control = form->findChild<T*>(name);
        QVERIFY2(control, name);
    }

    // Tests share this folder, so a file written by one is still there for the next. QTemporaryDir
    // deletes it all when the test object is destroyed.
    QString path(const QString& name) const { return dir.filePath(name); }

    // Replaces an existing file, as WriteOnly truncates. Contents with zero bytes must come as a
    // QByteArray with an explicit length, since one built from a bare literal ends at the first
    // zero.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Returns a reference into the session, so what it shows changes with the next scan. A test
    // that compares before and after must copy first, as failures() does with Lines().
    const result::ScanResult& result() const { return form->Session().result(); }
    // Decodes the name for comparison with path(). It suits names that are valid text;
    // namesThatAreNotText compares the session's path itself, so that no byte is lost in decoding.
    QString currentFileName() const { return QFile::decodeName(form->Session().CurrentFileName().c_str()); }

    // Drags `files` onto the window and drops them, the way the platform
    // delivers a drop; the scan it queues has not started yet on return.
    void deliverDrop(const QStringList& files)
    {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        // The mime data dies when this function returns, before the queued scan begins, so the
        // window has to take the file name while it handles the drop.
        QMimeData data;
        data.setUrls(urls);
        deliverDrop(data);
    }
    // Sends the events straight to the window. The enter event must come first and be accepted,
    // because QApplication passes a drop on to the widget the drag last entered.
    void deliverDrop(const QMimeData& data)
    {
        const QPoint at = form->rect().center();
        QDragEnterEvent entered(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &entered);
        QVERIFY(entered.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &dropped);
        QVERIFY(dropped.isAccepted());
        // The drag offers both copy and move. The answer must be copy, since a source told that
        // its files were moved may delete them.
        QCOMPARE(dropped.dropAction(), Qt::CopyAction);
    }

    // Waits until no scan runs; a box the scan's end showed has been
    // closed by then.
    void waitForScan()
    {
        // The drop only queued its scan, so isScanning() is still false here. Without this call
        // the wait below would succeed at once, before the scan had begun.
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
    }

    // A drop, then the scan it queued, to its end.
    void drop(const QStringList& files)
    {
        // Returns with the scan finished, failed or refused. A box it caused stays in the catcher
        // for the test to take.
        deliverDrop(files);
        waitForScan();
    }

    // Refresh, to the end of its scan.
    void refresh()
    {
        // Works with or without a file: when the scan cannot start, the wait ends at once and the
        // box is left in the catcher.
        Refresh1->trigger();
        waitForScan();
    }

    // After any command: the window is usable again.
    void verifyIdle()
    {
        // Checks together all that a scan changes for its duration: the panes are hidden, a busy
        // cursor is set, and progress and Stop become available. A path that ends a scan without
        // undoing one of these fails here.
        QVERIFY(!form->Session().isScanning());
        QVERIFY(Panel2->isVisible());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!ProgressBar1->isVisible());
        QVERIFY(!StopButton1->isVisible());
        QVERIFY(!Stop1->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // The files made here are shared by the tests below, which rely on their exact contents
        // and should not change them.
        QVERIFY(dir.isValid());
        // Runs of 3, 5 and 7 characters and a credit line; the leading zero
        // byte ends no run.
        write("runs.bin", QByteArray("\0abc\0hello\0goodbye\0Written by Joe\0", 34));
        // The 16 characters of text sit between two control bytes, 18 bytes in all. None of it
        // reads as a credit, so a scan of it fills only the upper list of results and leaves
        // CreditLines empty.
        write("other.bin", QByteArray("\x01second file text\x02", 18));
        write("empty.bin", QByteArray());
        // Each of the 2000 lines is long enough to need sideways scrolling and counts as a credit,
        // so both panes can be scrolled in both directions.
        QByteArray many;
        for (int i = 0; i < 2000; ++i)
            many += "line number " + QByteArray::number(i) + " of a long list, made by Ann" + QByteArray(40, 'x') + '\n';
        write("many.bin", many);
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // A text, then 64 GiB of zeros that take no room on the disk: a
        // scan of it lasts long enough to be watched and stopped.
        write("huge.bin", QByteArray("\0Cracked by Somebody\0", 21));
        // The shift must be done in 64 bits: 64 << 30 is 2 to the power 36, which does not fit an
        // int. Growing the file this way leaves a hole that reads as zeros, so the text at its
        // start is found at once and the rest only takes time.
        std::filesystem::resize_file(QFile::encodeName(path("huge.bin")).toStdString(), std::uint64_t{64} << 30);
    }

    void init()
    {
        // The catcher comes first so that a box shown while the window is being built is caught
        // instead of blocking the run.
        catcher = std::make_unique<ModalCatcher>();
        form = std::make_unique<TForm1>();
        find(Memo1, "Memo1");
        find(Panel1, "Panel1");
        find(Splitter1, "Splitter1");
        find(Panel2, "Panel2");
        find(Memo2, "Memo2");
        find(ActionMainMenuBar1, "ActionMainMenuBar1");
        find(Panel3, "Panel3");
        find(LabeledEdit1, "LabeledEdit1");
        find(ActionToolBar1, "ActionToolBar1");
        find(ProgressBar1, "ProgressBar1");
        find(StopButton1, "StopButton1");
        find(FileOpen1, "FileOpen1");
        find(FileExit1, "FileExit1");
        find(Refresh1, "Refresh1");
        find(Stop1, "Stop1");
        find(HelpContents1, "HelpContents1");
        form->show();
        // Focus and shortcuts work only in an active window, so the tests that type keys depend on
        // this activation having taken effect.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void cleanup()
    {
        // The window goes first, so that the cursor check below also covers what its destruction
        // had to undo. In tests that already reset form this does nothing.
        form.reset();
        QVERIFY(!QApplication::overrideCursor());
        // No box may go unnoticed.
        QCOMPARE(catcher->boxes.size(), 0);
        QCOMPARE(catcher->others, 0);
        catcher.reset();
    }

    void startsUp()
    {
        QCOMPARE(form->objectName(), QString("Form1"));
        QCOMPARE(form->windowTitle(), QString("Quelvar"));
        QCOMPARE(LabeledEdit1->text(), QString("5"));
        QVERIFY(result().AllStrings.empty());
        QVERIFY(result().CreditLines.empty());
        // Compares addresses, not contents: the panes show the session's own lists rather than
        // copies, so the lists must stay where they are for as long as the panes point to them.
        QCOMPARE(Memo1->lines(), &result().AllStrings);
        QCOMPARE(Memo2->lines(), &result().CreditLines);
        QVERIFY(form->Session().CurrentFileName().empty());
        QCOMPARE(QApplication::focusWidget(), LabeledEdit1);
        QVERIFY(form->acceptDrops());
        verifyIdle();
    }

    void controlsByName()
    {
        // These are looked up as plain QWidget or QAction, so only the name matters here; init
        // already ties most of them to their exact class.
        const char* names[] = {"Memo1", "Panel1", "Splitter1", "Panel2", "Memo2", "ActionMainMenuBar1",
                               "Panel3", "LabeledEdit1", "ActionToolBar1"};
        for (const char* name : names)
            QVERIFY2(form->findChild<QWidget*>(name), name);
        for (const char* name : {"FileOpen1", "FileExit1", "Refresh1", "HelpContents1"})
            QVERIFY2(form->findChild<QAction*>(name), name);
        auto* label = form->findChild<QLabel*>("EditLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), QString("Tolerance"));
        // The buddy link is what gives the field its accessible name and would let a mnemonic in
        // the label move the focus to it.
        QCOMPARE(label->buddy(), LabeledEdit1);
        QVERIFY(label->geometry().right() < LabeledEdit1->geometry().left());
    }

    // What a screen reader names the controls, and reads of a pane: the
    // line the caret is on.
    void accessibleNames()
    {
        // A control without an accessible interface yields a text that no check expects, so the
        // comparison fails with a readable message instead of a null pointer being followed.
        const auto name = [](QObject* control) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            return accessible ? accessible->text(QAccessible::Name) : QString("(none)");
        };
        QCOMPARE(name(Memo1), QString("All strings"));
        QCOMPARE(name(Memo2), QString("Credit lines"));
        QCOMPARE(name(LabeledEdit1), QString("Tolerance"));
        QCOMPARE(name(Panel3), QString("Progress"));
        QCOMPARE(name(ProgressBar1), QString("Scan progress"));
        QCOMPARE(name(StopButton1), QString("Stop"));
        QCOMPARE(name(form->findChild<QLineEdit*>("FindText")), QString("Find"));
        for (const char* box : {"MatchCase", "RegularExpression", "MatchingLinesOnly"})
            QVERIFY2(!name(form->findChild<QWidget*>(box)).isEmpty(), box);

        // The file gives Memo1 two lines, \"LOADING GAME\" and \"Cracked by Bill\", and Memo2 only
        // the second. Memo2's caret is on its first line after the scan, so that line is its
        // value.
        write("credits.tap", QByteArray("\0LOADING GAME\0Cracked by Bill\0", 30));
        drop({path("credits.tap")});
        QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(Memo2);
        QVERIFY(pane && pane->textInterface());
        QCOMPARE(pane->text(QAccessible::Value), QString("Cracked by Bill"));
        // Positions count from zero, so this is the fourth column of Memo1's second line. The text
        // interface then has to offer that line alone, with the cursor counted within it and not
        // from the start of the pane.
        Memo1->setCaretPosition({1, 3});
        pane = QAccessible::queryAccessibleInterface(Memo1);
        QCOMPARE(pane->textInterface()->text(0, pane->textInterface()->characterCount()), QString("Cracked by Bill"));
        QCOMPARE(pane->textInterface()->cursorPosition(), 3);
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("tip"); // of the toolbar button; "-" when not on the toolbar
        QTest::newRow("Open") << "FileOpen1" << "&Open..." << QKeySequence("Ctrl+O") << "Open (Ctrl+O)";
        QTest::newRow("Exit") << "FileExit1" << "E&xit" << QKeySequence() << "-";
        QTest::newRow("Refresh") << "Refresh1" << "&Refresh" << QKeySequence("Ctrl+R") << "";
        QTest::newRow("About") << "HelpContents1" << "&About" << QKeySequence() << "-";
    }
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, tip);
        auto* action = form->findChild<QAction*>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->shortcut(), shortcut);
        QVERIFY(action->isEnabled());
        QVERIFY(!action->icon().isNull());
        // An icon never reports a size larger than asked for but may report a smaller one, so
        // equality proves that a full 16 by 16 picture is there.
        QCOMPARE(action->icon().actualSize(QSize(16, 16)), QSize(16, 16));
        // Returns null for an action that is not on the toolbar, which is how the \"-\" rows are
        // told from the rest.
        QWidget* button = ActionToolBar1->widgetForAction(action);
        if (tip == "-") {
            QVERIFY(!button);
        } else {
            QVERIFY(button);
            QCOMPARE(button->toolTip(), tip);
            // The cast holds because QToolBar makes a QToolButton for an ordinary action, which
            // the ones on this toolbar are.
            QCOMPARE(static_cast<QToolButton*>(button)->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
    }

    void menusAndToolbar()
    {
        // Flattens all menus into one list, with \"-\" for a separator, so a single comparison
        // covers which items there are, their order and their grouping. A new menu item has to be
        // added to the expected list too.
        QStringList menus;
        QStringList items;
        for (QAction* top : ActionMainMenuBar1->actions()) {
            menus.append(top->text());
            for (QAction* item : top->menu()->actions())
                items.append(item->isSeparator() ? QString("-") : item->objectName());
        }
        QCOMPARE(menus, QStringList({"&File", "&View", "&Help"}));
        // The named items keep their order; Save As sits beside Open, as
        // desktop programs have it.
        QCOMPARE(items, QStringList({"FileOpen1", "FileSaveAs1", "-", "FileExit1", //
                                     "Refresh1", "LookInsideArchives1", "WideText1", "-", "ShowOffsets1", "-", "Find1",
                                     "FindNext1", "FindPrevious1", "-", "ShowStructure1", //
                                     "HelpContents1"}));
        // Exactly these two, in this order. An action added to the toolbar fails here even if its
        // own row in actions_data is right.
        QList<QAction*> tools = ActionToolBar1->actions();
        QCOMPARE(tools, QList<QAction*>({FileOpen1, Refresh1}));
        QVERIFY(!ActionToolBar1->isMovable());
    }

    void layout()
    {
        // The sizes are exact pixels, so these checks guard the designed layout: a change of font,
        // margin or style that shifts a control by one pixel shows up here.
        QCOMPARE(form->size(), QSize(459, 257));
        QCOMPARE(ActionMainMenuBar1->height(), 27);
        QCOMPARE(ActionToolBar1->height(), 26);
        QCOMPARE(Panel1->height(), 29);
        QCOMPARE(Panel1->width(), form->width());
        QCOMPARE(LabeledEdit1->geometry(), QRect(56, 4, 25, 21));
        QCOMPARE(Panel3->width(), 122);
        // Panel3 has to end flush with the inside edge of Panel1. QRect::right() is left + width -
        // 1, so adding 1 gives the true edge, on both sides of the comparison.
        QCOMPARE(Panel3->geometry().right() + 1, Panel1->contentsRect().right() + 1);
        QCOMPARE(Splitter1->handleWidth(), 3);
        QVERIFY(!Splitter1->opaqueResize());
        QCOMPARE(Splitter1->widget(0), Memo1);
        QCOMPARE(Splitter1->widget(1), Memo2);
        QCOMPARE(Memo2->width(), 221);

        // Growing the window widens Memo1 only; the bars keep their heights
        // and the panes take all the height gained.
        const int memo1Width = Memo1->width();
        const int panesHeight = Memo1->height();
        // With 120 pixels more width and 80 more height, Memo1 must gain all 120 and Memo2 must
        // stay at 221. The width is polled because the layout may be applied only after events
        // have run.
        form->resize(form->width() + 120, form->height() + 80);
        QTRY_COMPARE(Memo1->width(), memo1Width + 120);
        QCOMPARE(Memo1->height(), panesHeight + 80);
        QCOMPARE(Memo2->width(), 221);
        QCOMPARE(Panel1->height(), 29);
        QCOMPARE(ActionToolBar1->height(), 26);
    }

    // Dragging the splitter sets Memo2's width; a pane left narrower than 30
    // pixels snaps shut. Memo2 keeps its width when the window grows.
    void splitter_data()
    {
        QTest::addColumn<int>("pane");   // the pane dragged to `width`
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("snaps");
        QTest::newRow("widen Memo2") << 1 << 280 << false;
        // The limit is 30 pixels: rows at 33 must keep their width and rows at 26 or 20 must end
        // at 0. The values keep some distance from the limit, as the landing place may be a pixel
        // off.
        QTest::newRow("narrow Memo2") << 1 << 70 << false;
        QTest::newRow("Memo2 just wide enough") << 1 << 33 << false;
        QTest::newRow("Memo2 too narrow") << 1 << 26 << true;
        QTest::newRow("Memo1 just wide enough") << 0 << 33 << false;
        QTest::newRow("Memo1 too narrow") << 0 << 20 << true;
    }
    void splitter()
    {
        QFETCH(int, pane);
        QFETCH(int, width);
        QFETCH(bool, snaps);
        // QSplitter keeps a hidden handle at index 0, so the one between the two panes is number
        // 1.
        QSplitterHandle* handle = Splitter1->handle(1);
        const QPoint grip(0, handle->height() / 2);
        const QList<int> before = Splitter1->sizes();
        const int total = before[0] + before[1];
        // Moving the handle right widens Memo1 and narrows Memo2, hence the opposite signs.
        // Widening Memo2 from 221 to 280 gives 221 - 280 = -59, a drag of 59 pixels to the left.
        const int dragBy = pane == 0 ? width - before[0] : before[1] - width;
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        // The positions are relative to the handle. That works for both moves because the splitter
        // does not resize opaquely: the handle stays in place until the button is released.
        QTest::mouseMove(handle, grip + QPoint(dragBy / 2, 0));
        QTest::mouseMove(handle, grip + QPoint(dragBy, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(dragBy, 0));

        const QList<int> after = Splitter1->sizes();
        // A drag only shares the width out anew. The sizes leave out the handle, so their sum must
        // stay the same even when a pane snaps shut.
        QCOMPARE(after[0] + after[1], total);
        if (snaps) {
            QCOMPARE(after[pane], 0);
        } else {
            // Within a pixel: where the drag lands is the splitter's business.
            QVERIFY2(qAbs(after[pane] - width) <= 1, qPrintable(QString::number(after[pane])));
        }

        const int memo2Width = after[1];
        form->resize(form->width() + 50, form->height());
        QTRY_COMPARE(Splitter1->sizes()[0] + Splitter1->sizes()[1], total + 50);
        // Normally Memo1 takes the 50 pixels. If Memo1 was snapped shut, Memo2 already has the
        // whole width and is the only pane left to grow. A closed Memo2 stays at 0.
        QCOMPARE(Splitter1->sizes()[1], memo2Width == total ? total + 50 : memo2Width);
    }

    void tabOrder()
    {
        // From the field, Tab goes to the credit lines before the full list, although Memo1 stands
        // to the left of Memo2.
        QCOMPARE(QApplication::focusWidget(), LabeledEdit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Memo2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Memo1);
    }

    void toleranceTyping_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        // The field already holds 5 and the keys are added after it, so expected texts begin with
        // 5. In the mixed row the letters, the minus and the blank are dropped one by one, leaving
        // 1, 2 and 3.
        QTest::newRow("digits") << "120" << "5120";
        QTest::newRow("letter") << "a" << "5";
        QTest::newRow("minus") << "-" << "5";
        QTest::newRow("plus, blank, dollar") << "+ $" << "5";
        QTest::newRow("mixed") << "1a-2 b3" << "5123";
    }
    void toleranceTyping()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        // Moves the cursor to the end and drops any selection; with the 5 selected, the first key
        // would replace it instead of following it.
        LabeledEdit1->end(false);
        QTest::keyClicks(LabeledEdit1, keys);
        QCOMPARE(LabeledEdit1->text(), text);
    }

    void tolerancePasting()
    {
        // Only typing is limited: a pasted text reaches the field as it is.
        QApplication::clipboard()->setText("$1F");
        // With everything selected the paste replaces the 5, so the field must hold the clipboard
        // text and nothing else.
        LabeledEdit1->selectAll();
        QTest::keyClick(LabeledEdit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(LabeledEdit1->text(), QString("$1F"));
    }

    // Both shortcuts work from the Tolerance field. Refresh without a file
    // fails and changes nothing; a cancelled Open changes nothing either.
    void shortcutsFromToleranceField()
    {
        QCOMPARE(QApplication::focusWidget(), LabeledEdit1);
        QTest::keyClick(LabeledEdit1, Qt::Key_R, Qt::ControlModifier);
        // Taking the box here matters twice: the test checks it, and cleanup would otherwise count
        // it as one nobody expected.
        const QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Select input file first."));
        QCOMPARE(boxes[0].title, TApplication::Title());
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].buttonCount, 1);

        // The offscreen platform has no window manager to give the window
        // back its activation once the box has gone.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), LabeledEdit1);
        QTest::keyClick(LabeledEdit1, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(catcher->fileDialogs, 1);

        QCOMPARE(form->windowTitle(), QString("Quelvar"));
        QVERIFY(form->Session().CurrentFileName().empty());
        QVERIFY(result().AllStrings.empty());
        QCOMPARE(LabeledEdit1->text(), QString("5"));
        verifyIdle();
    }

    void about()
    {
        // Asked once with no file and once after a scan, since the box's title must stay the
        // application's and not follow the window's caption.
        HelpContents1->trigger();
        drop({path("runs.bin")});
        HelpContents1->trigger();
        const QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 2);
        for (const ShownBox& box : boxes) {
            QCOMPARE(box.text, QString("No One Will Help You"));
            QCOMPARE(box.title, TApplication::Title());
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.buttonCount, 1);
        }
    }

    void exit()
    {
        FileExit1->trigger();
        QVERIFY(!form->isVisible());
    }

    // The dialog offers ZX Spectrum files first, whatever their letter case,
    // and opens again on the last file's folder.
    void openDialog()
    {
        QTemporaryDir tapes;
        QVERIFY(tapes.isValid());
        // Three names have tape or disk extensions in different letter cases; the other two must
        // be filtered out of the list by the filter chosen at first.
        for (const char* name : {"GAME.TAP", "demo.tzx", "Disk.Trd", "notes.txt", "noext"}) {
            QFile file(tapes.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\0Cracked by Bill\0", 17));
        }
        QStringList filters;
        QString selectedFilter;
        QStringList shownFilters;
        QStringList listed;
        // The handler runs while the dialog is open and only gathers what it sees; the checks come
        // after the dialog has gone. A failing QVERIFY in here would return before the dialog was
        // closed. It writes to this function's locals, so it must not be called after the function
        // ends.
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < types->count(); ++i)
                    shownFilters.append(types->itemText(i));
            dialog->setDirectory(tapes.path());
            // The object names looked up in here are those Qt gives to the parts of its own file
            // dialog, so this depends on that dialog being used and not a native one.
            auto* view = dialog->findChild<QListView*>("listView");
            // Reads the list afresh on each call, because the dialog's model fills in the
            // background after the folder is set. Sorting makes the result independent of the
            // order in which files arrive.
            auto names = [&] {
                QStringList found;
                if (view && view->model())
                    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                        found.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
                found.sort();
                return found;
            };
            (void)QTest::qWaitFor([&] { return names().size() >= 3; }, 5000);
            QTest::qWait(50); // let a late-listed file show up too
            listed = names();
            // As a user would: type the name, press Enter.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                name->setText("GAME.TAP");
                QTest::keyClick(name, Qt::Key_Return);
            }
            // If Enter did not close the dialog, it is rejected so that the test goes on to its
            // checks instead of waiting on an open dialog.
            if (dialog->isVisible())
                dialog->reject();
        };
        FileOpen1->trigger();
        QCOMPARE(catcher->fileDialogs, 1);
        waitForScan();
        QCOMPARE(filters.size(), 4);
        QVERIFY(filters[0].startsWith("ZX Spectrum files ("));
        QVERIFY(filters[1].startsWith("All ZX Spectrum files ("));
        QVERIFY(filters[2].startsWith("Any file ("));
        QVERIFY(filters[3].startsWith("Archives ("));
        // The filters themselves carry their patterns in brackets, as checked above, while the
        // drop-down list must show the bare names.
        QCOMPARE(shownFilters, QStringList({"ZX Spectrum files", "All ZX Spectrum files", "Any file", "Archives"}));
        QCOMPARE(selectedFilter, QString("ZX Spectrum files"));
        // The sort goes by character code, so capitals come first and demo.tzx ends up last.
        QCOMPARE(listed, QStringList({"Disk.Trd", "GAME.TAP", "demo.tzx"}));

        QCOMPARE(form->windowTitle(), QString("Quelvar - GAME.TAP"));
        QCOMPARE(currentFileName(), tapes.filePath("GAME.TAP"));
        QCOMPARE(Lines(result().AllStrings), QStringList({"Cracked by Bill"}));
        QCOMPARE(Lines(result().CreditLines), QStringList({"Cracked by Bill"}));
        verifyIdle();

        // Reopened: the same dialog, on the folder; cancelling keeps all.
        QString reopenedIn;
        // Replaces the first handler, whose gathered values have already been checked. The count
        // of dialogs keeps running, so it is 2 after this one.
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            reopenedIn = dialog->directory().absolutePath();
            dialog->reject();
        };
        FileOpen1->trigger();
        QCOMPARE(catcher->fileDialogs, 2);
        QCOMPARE(reopenedIn, QDir(tapes.path()).absolutePath());
        QCOMPARE(form->windowTitle(), QString("Quelvar - GAME.TAP"));
        QCOMPARE(currentFileName(), tapes.filePath("GAME.TAP"));
        QCOMPARE(result().AllStrings.size(), std::size_t{1});
    }

    void tolerance_data()
    {
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<QStringList>("all");
        const QStringList credit{"Written by Joe"};
        // Tolerance is the shortest run that is listed, the limit itself included: 5 keeps hello
        // with its 5 characters and drops abc, 7 keeps goodbye but not hello, and 8 leaves only
        // the credit line of 14.
        QTest::newRow("5") << "5" << QStringList{"hello", "goodbye", "Written by Joe"};
        QTest::newRow("8") << "8" << credit;
        QTest::newRow("007 reads as 7") << "007" << QStringList{"goodbye", "Written by Joe"};
        QTest::newRow("pasted hex $8") << "$8" << credit;
        QTest::newRow("0 lists every run, empty ones too")
            << "0" << QStringList{"", "abc", "hello", "goodbye", "Written by Joe"};
        QTest::newRow("negative works as 0")
            << "-3" << QStringList{"", "abc", "hello", "goodbye", "Written by Joe"};
        QTest::newRow("longer than any run") << "99" << QStringList{};
    }
    void tolerance()
    {
        QFETCH(QString, tolerance);
        QFETCH(QStringList, all);
        // Set before the drop, because the field is read for the scan that the drop starts.
        LabeledEdit1->setText(tolerance);
        drop({path("runs.bin")});
        QCOMPARE(form->windowTitle(), QString("Quelvar - runs.bin"));
        QCOMPARE(Lines(result().AllStrings), all);
        // Credit lines are picked from the runs that pass the Tolerance, so at 99 the credit
        // vanishes from both lists.
        QCOMPARE(Lines(result().CreditLines),
                 all.contains("Written by Joe") ? QStringList{"Written by Joe"} : QStringList{});
        verifyIdle();
    }

    // Refresh rescans the same file with the Tolerance now in the field.
    void refreshAppliesNewTolerance()
    {
        drop({path("runs.bin")});
        QCOMPARE(result().AllStrings.size(), std::size_t{3});
        // Changing the field does not rescan by itself; the shorter lists may appear only after
        // the refresh below.
        LabeledEdit1->setText("8");
        refresh();
        QCOMPARE(Lines(result().AllStrings), QStringList({"Written by Joe"}));
        QCOMPARE(Lines(result().CreditLines), QStringList({"Written by Joe"}));
        QCOMPARE(form->windowTitle(), QString("Quelvar - runs.bin"));
        verifyIdle();
    }

    // A failed scan names the new file in the caption, keeps the previous
    // results, leaves the window usable, and Refresh tries the same again.
    void failures_data()
    {
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        const QString missing = path("gone.tap");
        // The slash of the closing tag splits this path, so the file name shown in the caption is
        // only what follows it. The folder before it does not exist, hence the same error as for a
        // missing file.
        const QString markup = path("<b>x</b> &amp; y.tap");
        const QString folder = path("folder");
        const QString locked = path("locked.bin");
        QTest::newRow("empty Tolerance") << "" << path("other.bin") << "'' is not a valid integer value.";
        // This is one more than 2147483647, the largest signed 32-bit integer, so the text is all
        // digits and still has to be refused.
        QTest::newRow("Tolerance too large")
            << "2147483648" << path("other.bin") << "'2147483648' is not a valid integer value.";
        QTest::newRow("pasted non-number") << "5x" << path("other.bin") << "'5x' is not a valid integer value.";
        QTest::newRow("missing file")
            << "5" << missing << "Cannot open file \"" + missing + "\". " + SystemText(ENOENT) + ".";
        QTest::newRow("markup in the name")
            << "5" << markup << "Cannot open file \"" + markup + "\". " + SystemText(ENOENT) + ".";
        QTest::newRow("folder") << "5" << folder
                                << "Cannot open file \"" + folder + "\". " + SystemText(EISDIR) + ".";
        QTest::newRow("held by another program")
            << "5" << locked << "Cannot open file \"" + locked + "\". It is locked by another program.";
    }
    void failures()
    {
        QFETCH(QString, tolerance);
        QFETCH(QString, target);
        QFETCH(QString, message);
        write("locked.bin", "locked text\n");
        // An flock lock belongs to the open file description, not to the process. The window opens
        // the file anew, so this lock conflicts with it just as another program's would.
        const int lockFd = ::open(QFile::encodeName(path("locked.bin")).constData(), O_RDONLY);
        QVERIFY(lockFd >= 0);
        QCOMPARE(::flock(lockFd, LOCK_EX), 0);
        // Closing the descriptor releases the lock. The guard does it even when a check fails,
        // since QCOMPARE returns from the function early.
        const auto unlock = qScopeGuard([lockFd] { ::close(lockFd); });

        // Fills the panes with three known lines, so that the checks below can tell kept results
        // from emptied or replaced ones.
        drop({path("runs.bin")});
        const QStringList before = Lines(result().AllStrings);
        QCOMPARE(before.size(), 3);
        Memo1->selectAll();

        LabeledEdit1->setText(tolerance);
        // The first round fails through a drop and the second through Refresh. Both must give the
        // same box, caption and kept lists, which shows that the failed file has become the
        // current one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 0)
                drop({target});
            else
                refresh();
            const QList<ShownBox> boxes = catcher->take();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, message);
            QCOMPARE(boxes[0].title, TApplication::Title());
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes[0].buttonCount, 1);
            // Plain text keeps Qt from rendering a file name that looks like markup; the box must
            // show its characters as they are.
            QCOMPARE(boxes[0].format, Qt::PlainText);
            QCOMPARE(form->windowTitle(), "Quelvar - " + QFileInfo(target).fileName());
            QCOMPARE(currentFileName(), target);
            QCOMPARE(Lines(result().AllStrings), before);
            QCOMPARE(Lines(result().CreditLines), QStringList({"Written by Joe"}));
            verifyIdle();
        }
    }

    // A zip shows its members' lines, labelled by member, and tells after
    // them which member it could not read; View > Look Inside Archives off
    // scans the zip's own bytes. The caption names the zip throughout.
    void looksInsideArchives()
    {
        write("a.txt", "Written by Ann\n");
        // The literal is split because a hex escape takes in all hex digits that follow: without
        // the gap, the C of Cracked would become part of the first byte.
        write("b.txt", "\x01" "Cracked by Bob\x02");
        write("c.txt", "secret words\n");
        const QString zip = path("t.zip");
        // The zip program adds to an archive that already exists, so an old one would bring its
        // members into the expected lists.
        QFile::remove(zip);
        // Needs a zip program on the search path; without it the QVERIFY below fails. Running
        // inside the folder keeps directory names out of the member names.
        const auto run = [this](const QStringList& arguments) {
            QProcess tool;
            tool.setWorkingDirectory(dir.path());
            tool.start("zip", arguments);
            return tool.waitForFinished() && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        };
        QVERIFY(run({"-q", "t.zip", "a.txt", "b.txt"}));
        // A second run, because the password applies to all members added in one run and a.txt and
        // b.txt must stay readable.
        QVERIFY(run({"-q", "-P", "secret", "t.zip", "c.txt"}));
        auto* look = form->findChild<QAction*>("LookInsideArchives1");
        QVERIFY(look);
        QCOMPARE(look->text(), QString("&Look Inside Archives"));
        QVERIFY(look->isCheckable());
        QVERIFY(look->isChecked());

        drop({zip});
        QCOMPARE(Lines(result().AllStrings), QStringList({"Written by Ann", "Cracked by Bob"}));
        QCOMPARE(Lines(result().CreditLines), QStringList({"Written by Ann", "Cracked by Bob"}));
        // The encrypted member gives no source of its own, only the message checked below.
        QCOMPARE(result().Sources.size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(result().Sources[0].Name), QString("t.zip/a.txt"));
        QCOMPARE(QString::fromStdString(result().Sources[1].Name), QString("t.zip/b.txt"));
        // FirstLine and FirstCredit index the joined lists: a.txt fills entry 0 of both, so b.txt
        // begins at 1. Its line's offset of 1 is counted within the member, past its leading
        // control byte, not within the zip.
        QCOMPARE(result().Sources[1].FirstLine, std::size_t{1});
        QCOMPARE(result().Sources[1].FirstCredit, std::size_t{1});
        QCOMPARE(result().Offset(1), std::uint64_t{1});
        QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Cannot read \"t.zip/c.txt\". It is encrypted."));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(form->windowTitle(), QString("Quelvar - t.zip"));

        // Switching the option rescans the current file by itself, which is why a wait follows and
        // no refresh.
        look->trigger();
        waitForScan();
        QVERIFY(!look->isChecked());
        // The member function result() does not get in the way here, since a name before :: is
        // looked up only among namespaces and types. The expected lines come from a direct run
        // over the zip's bytes with 5, the value in the field, because the compressed bytes differ
        // with the zip program.
        result::ScanResult raw;
        harvest::ExtractRuns(QFile::encodeName(zip).toStdString(), 5, raw);
        QCOMPARE(Lines(result().AllStrings), Lines(raw.AllStrings));
        QVERIFY(result().Sources.empty());
        QCOMPARE(catcher->take().size(), 0);
        QCOMPARE(form->windowTitle(), QString("Quelvar - t.zip"));

        // It stays off for the next file, and on again for the next scan.
        drop({zip});
        QVERIFY(result().Sources.empty());
        look->trigger();
        waitForScan();
        QCOMPARE(result().Sources.size(), std::size_t{2});
        // The complaint about the encrypted member comes back with each scan that looks inside.
        QCOMPARE(catcher->take().size(), 1);
        verifyIdle();
    }

    // A snapshot's inflated memory is a source of its own below the file:
    // its lines follow the file's own, with their own offsets, and the
    // gutter labels both.
    void derivedSourcesInThePanes()
    {
        zxtest::Bytes page(16384, 0);
        const zxtest::Bytes note = zxtest::Text("1.0 by Nick of GDC");
        // The page is zeros apart from this note, so it is the one run in the memory and its
        // offset there is known to be 100.
        std::copy(note.begin(), note.end(), page.begin() + 100);
        const zxtest::Bytes szx =
            zxtest::Szx(1, {zxtest::SzxCreator("Spectaculator", 1, 2), zxtest::SzxRamPage(0, page, true)});
        write("demo.szx", QByteArray(reinterpret_cast<const char*>(szx.data()), qsizetype(szx.size())));
        drop({path("demo.szx")});
        QCOMPARE(result().Sources.size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(result().Sources[0].Name), QString("demo.szx"));
        QCOMPARE(QString::fromStdString(result().Sources[1].Name), QString("demo.szx/RAM bank 0"));
        // The number of lines found in the file's own bytes is not fixed here, so the place where
        // the memory's lines begin is taken from its source.
        const std::size_t line = result().Sources[1].FirstLine;
        QCOMPARE(QString::fromStdString(std::string(result().AllStrings[line])), QString("1.0 by Nick of GDC"));
        QCOMPARE(Lines(result().CreditLines), QStringList({"1.0 by Nick of GDC"}));

        Memo1->setOffsetsVisible(true);
        // Offsets are shown in hexadecimal and parsed back, so padding does not matter. The note
        // is at 100 within the memory page, while the first line's 8 counts from the start of the
        // file.
        QCOMPARE(Memo1->offsetText(line).toULongLong(nullptr, 16), 100ull);
        QCOMPARE(Memo1->offsetText(0).toULongLong(nullptr, 16), 8ull);
        // The label column's tooltip names each line's source.
        auto* gutter = Memo1->findChild<QWidget*>(QStringLiteral("LineViewGutter"));
        QVERIFY(gutter && gutter->isVisible());
        // Sends the tooltip request directly to the gutter, at a point 3 pixels inside the line's
        // row, and reads back what Qt then shows. This avoids moving a real mouse and waiting for
        // the hover delay.
        const auto tipAt = [&](std::size_t at) {
            const QPoint point(3, Memo1->pointForPosition({at, 0}).y() + 3);
            QHelpEvent help(QEvent::ToolTip, point, gutter->mapToGlobal(point));
            QApplication::sendEvent(gutter, &help);
            return QToolTip::text();
        };
        QCOMPARE(tipAt(0), QString("demo.szx"));
        QCOMPARE(tipAt(line), QString("demo.szx/RAM bank 0"));
        QToolTip::hideText();
        Memo1->setOffsetsVisible(false);
        verifyIdle();
    }

    void emptyFileEmptiesPanes()
    {
        drop({path("runs.bin")});
        QVERIFY(!result().AllStrings.empty());
        drop({path("empty.bin")});
        QCOMPARE(form->windowTitle(), QString("Quelvar - empty.bin"));
        // A scan that succeeds but finds nothing must clear the panes, in contrast to a failed
        // one, which keeps the previous lists.
        QVERIFY(result().AllStrings.empty());
        QVERIFY(result().CreditLines.empty());
        verifyIdle();
    }

    // However far the panes were scrolled, a scan shows their first lines
    // with the caret at the start and nothing selected.
    void scanShowsFirstLines()
    {
        drop({path("many.bin")});
        QCOMPARE(result().AllStrings.size(), std::size_t{2000});
        QCOMPARE(result().CreditLines.size(), std::size_t{2000});
        for (LineView* memo : {Memo1, Memo2}) {
            memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
            memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->maximum());
            memo->selectAll();
            // Makes sure the panes really were scrolled; otherwise the checks for zero after the
            // refresh would prove nothing.
            QVERIFY(memo->verticalScrollBar()->value() > 0);
            QVERIFY(memo->horizontalScrollBar()->value() > 0);
        }
        refresh();
        for (LineView* memo : {Memo1, Memo2}) {
            QCOMPARE(memo->verticalScrollBar()->value(), 0);
            QCOMPARE(memo->horizontalScrollBar()->value(), 0);
            QVERIFY(!memo->hasSelection());
        }
        verifyIdle();
    }

    void dragAcceptance_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local files") << "files" << true;
        QTest::newRow("text") << "text" << false;
        QTest::newRow("remote URL") << "remote" << false;
    }
    void dragAcceptance()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QMimeData data;
        if (kind == "files")
            data.setUrls({QUrl::fromLocalFile(path("runs.bin")), QUrl::fromLocalFile(path("other.bin"))});
        else if (kind == "text")
            data.setText(path("runs.bin"));
        else
            data.setUrls({QUrl("https://example.org/runs.bin")});
        // The point lies over Memo1 but is given in the window's coordinates, as the events go to
        // the window itself.
        const QPoint at = Memo1->mapTo(form.get(), Memo1->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // Checked apart from the enter event, because the platform asks again as the drag moves
        // and the two answers must agree.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &move);
        QCOMPARE(move.isAccepted(), accepted);
        if (accepted)
            QCOMPARE(move.dropAction(), Qt::CopyAction);
        // The drag leaves, so that no later drop goes to this window.
        QDragLeaveEvent leave;
        QApplication::sendEvent(form.get(), &leave);
    }

    // Only the first file of a drop is scanned, and only after the drop has
    // been finished and its handler has returned.
    void dropScansFirstFileLater()
    {
        drop({path("runs.bin")});
        QCOMPARE(result().AllStrings.size(), std::size_t{3});

        deliverDrop({path("other.bin"), path("runs.bin"), path("folder")});
        // The drop handler has already stored the new name, yet the caption still shows the old
        // file: it changes only when the queued scan starts.
        QCOMPARE(currentFileName(), path("other.bin"));
        QCOMPARE(form->windowTitle(), QString("Quelvar - runs.bin"));

        waitForScan();
        QCOMPARE(form->windowTitle(), QString("Quelvar - other.bin"));
        QCOMPARE(Lines(result().AllStrings), QStringList({"second file text"}));
        QVERIFY(result().CreditLines.empty());
        verifyIdle();
    }

    // A drop whose list is gone by a second read still scans the file it
    // named. A drop that names no file leaves CurrentFileName as it was and
    // scans that again; with no file yet, it is a Refresh without a file.
    void dropWithoutLastingData()
    {
        // Written by hand in the form drag sources use: slashes stay, other special bytes are
        // percent-encoded, and the line ends in a carriage return and a line feed.
        const QByteArray list = "file://" + QFile::encodeName(path("other.bin")).toPercentEncoding("/") + "\r\n";
        // Read when the drag enters, then once more by the drop.
        VanishingData twice(list, 2);
        deliverDrop(twice);
        waitForScan();
        QCOMPARE(currentFileName(), path("other.bin"));
        QCOMPARE(Lines(result().AllStrings), QStringList({"second file text"}));

        // Gone by the drop.
        VanishingData once(list, 1);
        // Gives the window a current file, so that the drop whose list is gone has something to
        // fall back on.
        drop({path("runs.bin")});
        deliverDrop(once);
        waitForScan();
        QCOMPARE(currentFileName(), path("runs.bin"));
        QCOMPARE(form->windowTitle(), QString("Quelvar - runs.bin"));
        QCOMPARE(Lines(result().AllStrings), QStringList({"hello", "goodbye", "Written by Joe"}));
        verifyIdle();

        // From here on the control pointers refer to the window just destroyed, so the rest of
        // this test uses form alone and does not call verifyIdle. The next init sets them again.
        form = std::make_unique<TForm1>();
        form->show();
        VanishingData onceMore(list, 1);
        deliverDrop(onceMore);
        waitForScan();
        const QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Select input file first."));
        QCOMPARE(form->windowTitle(), QString("Quelvar"));
        QVERIFY(form->Session().CurrentFileName().empty());
    }

    // A name that is not UTF-8 reaches the file with its bytes, from the
    // command line's entry and from a drop's URI list; captions and
    // messages show the bytes that are no text, control characters and
    // direction marks escaped, as member names are.
    void namesThatAreNotText()
    {
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        // Kept as a filesystem path, which holds raw bytes on this platform. The bytes FF and FE
        // never occur in UTF-8, so a trip through QString could not be relied on to bring them
        // back.
        const std::filesystem::path bad = folder + "/bad\xff\xfe.bin";
        {
            std::ofstream out(bad, std::ios::binary);
            out << std::string_view("\0Written by Joe\0", 16);
        }
        const QString shownName = QString("bad\\xFF\\xFE.bin");

        form->OpenFile(bad);
        QCOMPARE(form->Session().CurrentFileName(), bad);
        waitForScan();
        QCOMPARE(form->windowTitle(), "Quelvar - " + shownName);
        QCOMPARE(Lines(result().AllStrings), QStringList({"Written by Joe"}));

        // Moves to another file in between; without it the checks after the next drop would pass
        // on what OpenFile had left behind.
        drop({path("runs.bin")});
        QMimeData data;
        data.setData("text/uri-list",
                     "file://" + QByteArray::fromStdString(bad.native()).toPercentEncoding("/") + "\r\n");
        deliverDrop(data);
        waitForScan();
        QCOMPARE(form->Session().CurrentFileName(), bad);
        QCOMPARE(form->windowTitle(), "Quelvar - " + shownName);
        QCOMPARE(Lines(result().AllStrings), QStringList({"Written by Joe"}));
        verifyIdle();

        // This file is never created. The resulting message has to show the odd byte escaped, in
        // the same form as the caption does.
        form->OpenFile(folder + "/gone\xff.bin");
        waitForScan();
        const QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, "Cannot open file \"" + dir.path() + "/gone\\xFF.bin\". " + SystemText(ENOENT) + ".");
        std::filesystem::remove(bad);

        // Holds an escape character and the right-to-left override U+202E, either of which could
        // garble a caption. Both must show as escapes, while the harmless [2J after the first
        // stays as it is. The literal is split so that the b is not read into the hex escape.
        const std::filesystem::path hidden = folder + "/a\x1b[2J\xe2\x80\xae" "b.bin";
        std::ofstream(hidden, std::ios::binary) << std::string_view("\0Written by Joe\0", 16);
        form->OpenFile(hidden);
        waitForScan();
        QCOMPARE(form->windowTitle(), QString("Quelvar - a\\x1B[2J\\u{202E}b.bin"));
        std::filesystem::remove(hidden);
    }

    // A long scan: the panes are hidden while it runs; after 300 ms its
    // progress and Stop show; the window answers meanwhile; Esc or Stop end
    // it with what it found, marked incomplete until the next scan.
    void cancelLongScan_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("Stop button") << false;
    }
    void cancelLongScan()
    {
        QFETCH(bool, escape);
        // An ordinary scan first, so that the idle place of Panel1 is known and old results are
        // present that the stopped scan must replace.
        drop({path("runs.bin")});
        const QRect panel1Idle = Panel1->geometry();
        deliverDrop({path("huge.bin")});
        QCoreApplication::processEvents();
        QVERIFY(form->Session().isScanning());
        QVERIFY(!Panel2->isVisible());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(Stop1->isEnabled());
        // Relies on being reached within the 300 ms delay, so nothing slow may be put between the
        // start of the scan and this check.
        QVERIFY(!ProgressBar1->isVisible());
        QCOMPARE(form->windowTitle(), QString("Quelvar - huge.bin"));

        QTRY_VERIFY(ProgressBar1->isVisible() && StopButton1->isVisible());
        QVERIFY(StopButton1->geometry().right() < Panel3->width());
        // The Tolerance row stays under the toolbar while the panes are hidden.
        QCOMPARE(Panel1->geometry(), panel1Idle);
        // A value above 0 shows that the bar is advancing and not merely visible. The condition is
        // polled because reports arrive while the scan runs.
        QTRY_VERIFY(ProgressBar1->maximum() == 1000 && ProgressBar1->value() > 0);
        // Opening a box in the middle of the scan shows that the window still handles commands and
        // that the scan survives it.
        HelpContents1->trigger();
        QCOMPARE(catcher->take().size(), 1);
        QVERIFY(form->Session().isScanning());
        // The box took the activation. Without getting it back there may be no focus widget to
        // send Esc to.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(StopButton1, Qt::LeftButton);
        waitForScan();
        QCOMPARE(form->windowTitle(), QString("Quelvar - huge.bin (incomplete)"));
        // The text is in the first bytes of the file, so it was found long before the stop and
        // must be kept.
        QCOMPARE(Lines(result().AllStrings), QStringList({"Cracked by Somebody"}));
        QCOMPARE(Lines(result().CreditLines), QStringList({"Cracked by Somebody"}));
        QCOMPARE(currentFileName(), path("huge.bin"));
        verifyIdle();

        // A complete scan afterwards has to lose the incomplete mark.
        drop({path("runs.bin")});
        QCOMPARE(form->windowTitle(), QString("Quelvar - runs.bin"));
        verifyIdle();
    }

    // A drop while a scan runs replaces it: only the new scan's lists show.
    // When the new scan cannot start (a bad Tolerance), the running one is
    // dropped all the same and the panes keep what they showed before it.
    void newRequestReplacesRunningScan_data()
    {
        QTest::addColumn<QString>("tolerance");
        QTest::newRow("new scan") << "5";
        QTest::newRow("new scan with a bad Tolerance") << "x";
    }
    void newRequestReplacesRunningScan()
    {
        QFETCH(QString, tolerance);
        drop({path("runs.bin")});
        deliverDrop({path("huge.bin")});
        QCoreApplication::processEvents();
        QVERIFY(form->Session().isScanning());
        // Changed while the first scan runs, so the value is first read for the scan that the next
        // drop asks for.
        LabeledEdit1->setText(tolerance);
        drop({path("other.bin")});
        QCOMPARE(currentFileName(), path("other.bin"));
        QCOMPARE(form->windowTitle(), QString("Quelvar - other.bin"));
        const QList<ShownBox> boxes = catcher->take();
        if (tolerance == "5") {
            QCOMPARE(boxes.size(), 0);
            QCOMPARE(Lines(result().AllStrings), QStringList({"second file text"}));
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, QString("'x' is not a valid integer value."));
            // These are the lines of runs.bin from before the huge scan: the dropped scan must
            // leave none of its own behind.
            QCOMPARE(Lines(result().AllStrings), QStringList({"hello", "goodbye", "Written by Joe"}));
        }
        QTest::qWait(50); // a late report of the dropped scan would come now
        QCOMPARE(form->windowTitle(), QString("Quelvar - other.bin"));
        verifyIdle();
    }

    // Closing the window during a scan stops it; nothing is left behind.
    void closeWhileScanning()
    {
        // The scan has to be running when the window closes, so this uses deliverDrop and lets the
        // queued start through with processEvents.
        deliverDrop({path("huge.bin")});
        QCoreApplication::processEvents();
        QVERIFY(form->Session().isScanning());
        FileExit1->trigger();
        QVERIFY(!form->isVisible());
        // Destroying the window must end the scan and give back the busy cursor. The cleanup that
        // follows resets an already empty pointer, which does nothing.
        form.reset();
        QVERIFY(!QApplication::overrideCursor());
    }
};

// The application object must exist before any window, and windows are made only in init. Passing
// the arguments on lets a single test or data row be chosen on the command line; the exit code is
// the number of failures.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestForm1 test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_form1.moc"
