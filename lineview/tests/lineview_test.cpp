// LineView driven by key and mouse events on the offscreen platform.
#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using Position = LineView::Position;
// Puts Position into Qt's meta-type system, which the data tables need:
// QTest::addColumn<Position>() and QFETCH pass their values through it.
Q_DECLARE_METATYPE(LineView::Position)

char* toString(const LineView::Position& p)
{
    // QCOMPARE prints this text for a mismatch and then deletes the array, so it has to come from
    // QTest::toString() and not from a local buffer.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.line).arg(p.column));
}

namespace {

const std::vector<std::string> kText = {
    "alpha beta_gamma 42",
    "",
    "x",
    "The quick brown fox",
    "end.",
};

// Refills the same list object, so a view that was given its address still points at it. The view
// is not told: the caller has to follow up with setLines() or linesChanged().
void fill(harvest::LineList& list, const std::vector<std::string>& lines)
{
    list.clear();
    for (const auto& line : lines)
        list.push_back(line);
}

std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        lines.push_back(i % 7 == 3 ? std::string() : "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), '~'));
    return lines;
}

// Builds the text that a selection of the whole list should give: breaks between lines but none
// after the last.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Testing the index and not whether `all` is empty keeps the break after a leading empty
        // line: {"", "x"} gives "\nx".
        if (i > 0)
            all += '\n';
        all += lines[i];
    }
    return all;
}

// The font the pane paints with: its own font without kerning or shaping.
QFont paintFont(const QWidget& widget)
{
    // Without kerning and shaping a character's advance does not depend on its neighbours, so
    // widths measured with this font can be compared with the view's distances between places.
    QFont font = widget.font();
    font.setKerning(false);
    // The flag is added to the strategy the font already has, so other preferences survive. The |
    // yields an integer, hence the cast back to the enum.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

} // namespace

// Qt Test runs each private slot without arguments as a test, once per row of the slot with the
// same name plus "_data" if there is one. The tests share only `window`, which show() fills and
// cleanup() empties, so each row starts with a new view.
class LineViewTest : public QObject {
    Q_OBJECT

private:
    // A window with an edit box before the pane and one after it.
    struct Window {
        QWidget top;
        // The three pointers own nothing. Adding the widgets to the layout of `top` makes them its
        // children, and it deletes them.
        QLineEdit* before;
        LineView* view;
        QLineEdit* after;
        // The view is given this list's address, so a test can change the lines here and then call
        // linesChanged().
        harvest::LineList list;
    };
    std::unique_ptr<Window> window;

    // Builds a new window around `lines` and gives the pane the focus. It returns null if the
    // window does not appear in time, so callers check the result before using it. The monospace
    // default makes equal columns lie at equal x, which the rows for Up and Down rely on.
    LineView* show(const std::vector<std::string>& lines, const QString& family = QStringLiteral("DejaVu Sans Mono"))
    {
        window = std::make_unique<Window>();
        auto* layout = new QVBoxLayout(&window->top);
        window->before = new QLineEdit;
        window->view = new LineView;
        window->after = new QLineEdit;
        // The order of adding also sets the Tab order that tabMovesFocusOn() walks: before, view,
        // after.
        layout->addWidget(window->before);
        layout->addWidget(window->view);
        layout->addWidget(window->after);
        window->view->setFont(QFont(family, 10));
        fill(window->list, lines);
        window->view->setLines(&window->list);
        window->view->moveCaretToStart();
        // Small enough that hundreds of lines must scroll, yet high enough for the five lines of
        // kText with free space below, where clickDragAndShiftClick() clicks.
        window->top.resize(320, 240);
        window->top.show();
        // hasFocus() is true only in the active window, so setFocus() further down would not be
        // enough by itself.
        window->top.activateWindow();
        // Points and page sizes depend on the final layout, so no test may ask for them before the
        // window is exposed.
        if (!QTest::qWaitForWindowExposed(&window->top))
            return nullptr;
        window->view->setFocus();
        return window->view;
    }

    // The viewport point in the middle of the character at `at`.
    static QPoint charCentre(const LineView* view, Position at)
    {
        // Takes the places on both sides of the character and goes halfway between them. With
        // places at x 8 and 16, a top at y 20 and the next line at y 34, the point is (12, 27).
        const QPoint left = view->pointForPosition(at);
        // For a place at the line end this asks for a column past the last one: the double-click
        // row at {0, 19} asks for column 20 of a 19-character line.
        const QPoint right = view->pointForPosition({at.line, at.column + 1});
        // The line height is the distance to the next line's top. On the last line that means
        // asking for a line number equal to the number of lines, which pointForPosition() has to
        // answer as well.
        const int height = view->pointForPosition({at.line + 1, 0}).y() - left.y();
        return {(left.x() + right.x()) / 2, left.y() + height / 2};
    }

    // The viewport point on the place `at`, halfway down its line.
    static QPoint placePoint(const LineView* view, Position at)
    {
        // The x is that of the gap between two characters, so a click there should put the caret
        // exactly at this column. Half the height keeps the point away from the neighbouring
        // lines.
        const QPoint left = view->pointForPosition(at);
        const int height = view->pointForPosition({at.line + 1, 0}).y() - left.y();
        return {left.x(), left.y() + height / 2};
    }

    static void select(LineView* view, Position anchor, Position caret)
    {
        // The first call drops any old selection and sets the fixed end; the second passes true to
        // keep that end while the caret moves on. The anchor may lie after the caret.
        view->setCaretPosition(anchor);
        view->setCaretPosition(caret, true);
    }

    // Opens the context menu, reads the enabled state of its actions and
    // triggers the one named `trigger` (or none).
    static QMap<QString, bool> contextMenu(LineView* view, const QString& trigger)
    {
        // Stays empty if no menu opens. Callers therefore read it with value() and a default
        // opposite to what they expect, so that a missing action fails the test.
        QMap<QString, bool> enabled;
        // The timer has to be set before the event is sent, because sendEvent() does not return
        // while the menu is open. The function fires inside the menu's event loop, when the locals
        // it captures by reference still exist.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // All states are read before anything is triggered, since an action such as Select All
            // can change what is enabled.
            for (QAction* action : menu->actions())
                enabled[action->text()] = action->isEnabled();
            for (QAction* action : menu->actions())
                if (action->text() == trigger)
                    action->trigger();
            // Triggering an action from code does not close the menu. Without this the menu's
            // event loop would go on and sendEvent() would not come back.
            menu->close();
        });
        const QPoint at = view->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        return enabled;
    }

private slots:
    // Qt Test calls this after every test row, also when a check has returned early, so no window
    // outlives its row.
    void cleanup() { window.reset(); }

    void keyboard_data()
    {
        QTest::addColumn<Position>("start");
        // A QKeySequence holds at most four key presses, which limits what one row can do.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<Position>("caret");
        QTest::addColumn<Position>("anchor");

        const auto shift = Qt::ShiftModifier;
        const auto ctrl = Qt::ControlModifier;
        QTest::newRow("right at line end goes to the next line") << Position{0, 19} << QKeySequence(Qt::Key_Right) << Position{1, 0} << Position{1, 0};
        // Two steps: from {2, 0} to the empty line at {1, 0}, then over its break to {0, 19}.
        QTest::newRow("left over an empty line") << Position{2, 0} << QKeySequence(Qt::Key_Left, Qt::Key_Left) << Position{0, 19} << Position{0, 19};
        QTest::newRow("right at the end of the text stays") << Position{4, 4} << QKeySequence(Qt::Key_Right) << Position{4, 4} << Position{4, 4};
        QTest::newRow("left at the start stays") << Position{0, 0} << QKeySequence(Qt::Key_Left) << Position{0, 0} << Position{0, 0};
        QTest::newRow("end, then home") << Position{3, 5} << QKeySequence(Qt::Key_End) << Position{3, 19} << Position{3, 19};
        QTest::newRow("home") << Position{3, 5} << QKeySequence(Qt::Key_Home) << Position{3, 0} << Position{3, 0};
        QTest::newRow("ctrl+end") << Position{0, 3} << QKeySequence(ctrl | Qt::Key_End) << Position{4, 4} << Position{4, 4};
        QTest::newRow("ctrl+home") << Position{3, 3} << QKeySequence(ctrl | Qt::Key_Home) << Position{0, 0} << Position{0, 0};
        QTest::newRow("down keeps the column over short lines") << Position{0, 10} << QKeySequence(Qt::Key_Down, Qt::Key_Down, Qt::Key_Down) << Position{3, 10} << Position{3, 10};
        QTest::newRow("up keeps the column over short lines") << Position{3, 12} << QKeySequence(Qt::Key_Up, Qt::Key_Up, Qt::Key_Up) << Position{0, 12} << Position{0, 12};
        QTest::newRow("up on the first line goes to its start") << Position{0, 7} << QKeySequence(Qt::Key_Up) << Position{0, 0} << Position{0, 0};
        QTest::newRow("down on the last line goes to its end") << Position{4, 1} << QKeySequence(Qt::Key_Down) << Position{4, 4} << Position{4, 4};
        QTest::newRow("shift+right extends") << Position{0, 0} << QKeySequence(shift | Qt::Key_Right, shift | Qt::Key_Right, shift | Qt::Key_Right) << Position{0, 3} << Position{0, 0};
        QTest::newRow("shift+down extends over lines") << Position{0, 2} << QKeySequence(shift | Qt::Key_Down) << Position{1, 0} << Position{0, 2};
        // The line break counts as one step: {3, 1} to {3, 0}, then to {2, 1}.
        QTest::newRow("shift+left extends backwards over a line break") << Position{3, 1} << QKeySequence(shift | Qt::Key_Left, shift | Qt::Key_Left) << Position{2, 1} << Position{3, 1};
        QTest::newRow("shift+ctrl+end selects to the end") << Position{3, 4} << QKeySequence(shift | ctrl | Qt::Key_End) << Position{4, 4} << Position{3, 4};
        QTest::newRow("shift+home selects to the line start") << Position{3, 4} << QKeySequence(shift | Qt::Key_Home) << Position{3, 0} << Position{3, 4};
        // Right with a selection from 1 to 3 stops at 3 and does not step on to 4. The plain key
        // is wrapped because the constructor takes either all QKeyCombination or all int
        // arguments.
        QTest::newRow("right collapses a selection to its end") << Position{0, 1} << QKeySequence(shift | Qt::Key_Right, shift | Qt::Key_Right, QKeyCombination(Qt::Key_Right)) << Position{0, 3} << Position{0, 3};
        // Shift+End selects columns 1 to 19. Left then goes to 1, the selection's start, and not
        // to 18.
        QTest::newRow("left collapses a selection to its start") << Position{0, 1} << QKeySequence(shift | Qt::Key_End, QKeyCombination(Qt::Key_Left)) << Position{0, 1} << Position{0, 1};
        // The stops are the word starts 6 and 17. The underscore belongs to the word, so there is
        // none inside "beta_gamma".
        QTest::newRow("ctrl+right goes word by word") << Position{0, 0} << QKeySequence(ctrl | Qt::Key_Right, ctrl | Qt::Key_Right) << Position{0, 17} << Position{0, 17};
        QTest::newRow("ctrl+right at line end goes to the next line") << Position{0, 19} << QKeySequence(ctrl | Qt::Key_Right) << Position{1, 0} << Position{1, 0};
        // Column 12 is inside "brown": the first press goes to its start at 10, the second to the
        // start of "quick" at 4.
        QTest::newRow("ctrl+left goes to the word start") << Position{3, 12} << QKeySequence(ctrl | Qt::Key_Left, ctrl | Qt::Key_Left) << Position{3, 4} << Position{3, 4};
    }

    void keyboard()
    {
        QFETCH(Position, start);
        QFETCH(QKeySequence, keys);
        QFETCH(Position, caret);
        QFETCH(Position, anchor);
        LineView* view = show(kText);
        QVERIFY(view);
        view->setCaretPosition(start);
        QTest::keySequence(view, keys);
        QCOMPARE(view->caretPosition(), caret);
        // The view reports its selection in text order and not which end is the anchor, so the
        // expected pair is sorted first. Without a selection both ends equal the caret.
        QCOMPARE(std::min(caret, anchor), view->selectionStart());
        QCOMPARE(std::max(caret, anchor), view->selectionEnd());
        QCOMPARE(view->hasSelection(), caret != anchor);
    }

    void pageKeysMoveCaretAndViewByAPage()
    {
        LineView* view = show(numberedLines(500));
        QVERIFY(view);
        const auto page = static_cast<std::size_t>(view->linesPerPage());
        // Guards the checks below: with a tiny page the caret could move by a page without showing
        // much about scrolling.
        QVERIFY(page > 2);
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(view->caretPosition().line, page);
        QCOMPARE(view->firstVisibleLine(), page);
        QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
        QCOMPARE(view->caretPosition().line, 2 * page);
        // The anchor is where the caret stood before Shift was held, one page down.
        QCOMPARE(view->selectionStart(), (Position{page, 0}));
        // With pages of 12 lines the caret goes from 24 to 12 to 0. Without Shift, Page Up drops
        // the selection but still counts from the caret.
        QTest::keyClick(view, Qt::Key_PageUp);
        QTest::keyClick(view, Qt::Key_PageUp);
        QCOMPARE(view->caretPosition(), (Position{0, 0}));
        QCOMPARE(view->firstVisibleLine(), std::size_t{0});

        // Ctrl+End brings the last line into view, wholly.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view->caretPosition().line, std::size_t{499});
        QCOMPARE(view->firstVisibleLine(), 500 - page);
    }

    void tabMovesFocusOn()
    {
        LineView* view = show(kText);
        QVERIFY(view);
        window->before->setFocus();
        QTest::keyClick(window->before, Qt::Key_Tab);
        QVERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(window->after->hasFocus());
        QTest::keyClick(window->after, Qt::Key_Backtab);
        QVERIFY(view->hasFocus());

        // A click gives it the focus too.
        window->before->setFocus();
        // The click goes to the viewport, the child that receives mouse events, while the focus is
        // checked on the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, placePoint(view, {2, 1}));
        QVERIFY(view->hasFocus());
        QCOMPARE(view->caretPosition(), (Position{2, 1}));
    }

    void clickDragAndShiftClick()
    {
        LineView* view = show(kText);
        QVERIFY(view);
        QWidget* port = view->viewport();

        QTest::mouseClick(port, Qt::LeftButton, {}, placePoint(view, {3, 4}));
        QCOMPARE(view->caretPosition(), (Position{3, 4}));
        QVERIFY(!view->hasSelection());

        // Beyond a line's end the caret goes to the end; below the last line,
        // to the last line.
        QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(port->width() - 5, placePoint(view, {2, 0}).y()));
        QCOMPARE(view->caretPosition(), (Position{2, 1}));
        // Below the text the x still counts: the caret takes column 2 of the last line, not the
        // end of the text.
        QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(placePoint(view, {4, 2}).x(), port->height() - 3));
        QCOMPARE(view->caretPosition(), (Position{4, 2}));

        // Dragging upwards selects from the press to the pointer.
        QTest::mousePress(port, Qt::LeftButton, {}, placePoint(view, {3, 10}));
        QTest::mouseMove(port, placePoint(view, {2, 0}));
        QTest::mouseMove(port, placePoint(view, {0, 2}));
        QTest::mouseRelease(port, Qt::LeftButton, {}, placePoint(view, {0, 2}));
        QCOMPARE(view->selectionStart(), (Position{0, 2}));
        QCOMPARE(view->selectionEnd(), (Position{3, 10}));
        QCOMPARE(view->caretPosition(), (Position{0, 2}));

        // Shift+click moves the caret and keeps the selection's other end.
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, placePoint(view, {4, 3}));
        // The anchor is still the press at {3, 10}. The caret jumps from above it to below it, so
        // the anchor turns from the selection's end into its start.
        QCOMPARE(view->selectionStart(), (Position{3, 10}));
        QCOMPARE(view->selectionEnd(), (Position{4, 3}));
        QCOMPARE(view->selectedText(), QStringLiteral("brown fox\nend"));
    }

    void doubleClickSelectsWord_data()
    {
        QTest::addColumn<Position>("at");
        QTest::addColumn<Position>("start");
        QTest::addColumn<Position>("end");
        QTest::newRow("word with an underscore") << Position{0, 8} << Position{0, 6} << Position{0, 16};
        QTest::newRow("first letter of a word") << Position{0, 0} << Position{0, 0} << Position{0, 5};
        QTest::newRow("digits at the line end") << Position{0, 18} << Position{0, 17} << Position{0, 19};
        QTest::newRow("a space selects itself") << Position{3, 3} << Position{3, 3} << Position{3, 4};
        QTest::newRow("punctuation selects itself") << Position{4, 3} << Position{4, 3} << Position{4, 4};
        // The point lies behind "42", where there is no character to select, so the word before it
        // is taken.
        QTest::newRow("past the line end: the last word") << Position{0, 19} << Position{0, 17} << Position{0, 19};
    }

    void doubleClickSelectsWord()
    {
        QFETCH(Position, at);
        QFETCH(Position, start);
        QFETCH(Position, end);
        // In a proportional font a column cannot be had by dividing x by one character width, so
        // this also checks how points map to places.
        LineView* view = show(kText, QStringLiteral("DejaVu Sans"));
        QVERIFY(view);
        const QPoint point = charCentre(view, at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        // mouseDClick() sends the double click without a release. This one ends it, so the view is
        // not left with the button held down.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(view->selectionStart(), start);
        QCOMPARE(view->selectionEnd(), end);
    }

    void tripleClickSelectsLine_data()
    {
        QTest::addColumn<Position>("at");
        QTest::addColumn<QString>("text");
        // The selection runs to the start of the next line and so contains the break. The last
        // line has no break to take.
        QTest::newRow("a line with its break") << Position{3, 5} << QStringLiteral("The quick brown fox\n");
        QTest::newRow("the last line") << Position{4, 1} << QStringLiteral("end.");
    }

    void tripleClickSelectsLine()
    {
        QFETCH(Position, at);
        QFETCH(QString, text);
        LineView* view = show(kText);
        QVERIFY(view);
        const QPoint point = charCentre(view, at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);
        // The third press at the same point, right after the double click, is what makes it a
        // triple click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(view->selectedText(), text);
    }

    void dragPastTheEdgeScrolls()
    {
        LineView* view = show(numberedLines(500));
        QVERIFY(view);
        QWidget* port = view->viewport();
        const auto page = static_cast<std::size_t>(view->linesPerPage());
        QTest::mousePress(port, Qt::LeftButton, {}, placePoint(view, {0, 2}));
        // Only this one move is sent, so any scrolling beyond it has to come from the view itself
        // while the pointer rests below the edge.
        QTest::mouseMove(port, QPoint(port->width() / 2, port->height() + 30));
        // QTRY_VERIFY keeps the event loop running until the condition holds or its time is up.
        QTRY_VERIFY(view->firstVisibleLine() > 10);
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() / 2, port->height() + 30));
        const std::size_t first = view->firstVisibleLine();
        QCOMPARE(view->selectionStart(), (Position{0, 2}));
        QVERIFY(view->selectionEnd().line >= first + page - 1);
        // Releasing the button stops the scrolling.
        QTest::qWait(200);
        QCOMPARE(view->firstVisibleLine(), first);
    }

    void wheelScrolls()
    {
        LineView* view = show(numberedLines(500));
        QVERIFY(view);
        const QPointF at = view->viewport()->rect().center();
        // An angle delta of -120 is one notch of a common wheel, turned down. The pixel delta is
        // empty, so the view has to go by the angle and scroll the number of lines set for one
        // notch.
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(view->firstVisibleLine(), static_cast<std::size_t>(QApplication::wheelScrollLines()));
        // Scrolling by wheel moves only the view, so the caret may end up out of sight.
        QCOMPARE(view->caretPosition(), (Position{0, 0}));
    }

    void copy_data()
    {
        QTest::addColumn<Position>("anchor");
        QTest::addColumn<Position>("caret");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside a line") << Position{0, 6} << Position{0, 10} << QStringLiteral("beta");
        QTest::newRow("selected backwards") << Position{0, 10} << Position{0, 6} << QStringLiteral("beta");
        // "42", its break, the empty line's own break, then "x": an empty line adds a break and
        // nothing else.
        QTest::newRow("over an empty line") << Position{0, 17} << Position{2, 1} << QStringLiteral("42\n\nx");
        // An end at column 0 takes the break before it but no character of that line.
        QTest::newRow("up to the next line's start") << Position{3, 0} << Position{4, 0} << QStringLiteral("The quick brown fox\n");
        QTest::newRow("an empty line with its break") << Position{1, 0} << Position{2, 0} << QStringLiteral("\n");
        QTest::newRow("everything") << Position{0, 0} << Position{4, 4} << QString::fromStdString(joined(kText));
    }

    void copy()
    {
        QFETCH(Position, anchor);
        QFETCH(Position, caret);
        QFETCH(QString, text);
        LineView* view = show(kText);
        QVERIFY(view);
        select(view, anchor, caret);
        QCOMPARE(view->selectedText(), text);
        // Two rows expect "beta". Without this text in between, the second could pass on what the
        // first left in the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), text);
    }

    void copyWithoutSelectionKeepsClipboard()
    {
        LineView* view = show(kText);
        QVERIFY(view);
        view->setCaretPosition({3, 2});
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(view->selectedText(), QString());
    }

    void selectAllCopiesEveryLine()
    {
        const auto lines = numberedLines(200000);
        LineView* view = show(lines);
        QVERIFY(view);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectionStart(), (Position{0, 0}));
        QCOMPARE(view->selectionEnd(), (Position{199999, lines.back().size()}));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // A plain condition, so that a mismatch does not put two texts of 200000 lines into the
        // report.
        QVERIFY(QApplication::clipboard()->text() == QString::fromStdString(joined(lines)));
    }

    // Shares its name with the helper that takes a view and an action name. Only this one has no
    // arguments, so only this one runs as a test.
    void contextMenu()
    {
        LineView* view = show(kText);
        QVERIFY(view);
        auto enabled = contextMenu(view, QStringLiteral("Select &All"));
        // Copy is disabled because nothing was selected when the menu opened, although the same
        // call then triggers Select All. The defaults make a missing action fail.
        QCOMPARE(enabled.value(QStringLiteral("&Copy"), true), false);
        QCOMPARE(enabled.value(QStringLiteral("Select &All"), false), true);
        QCOMPARE(view->selectedText(), QString::fromStdString(joined(kText)));

        view->setCaretPosition({3, 4});
        view->setCaretPosition({3, 9}, true);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        enabled = contextMenu(view, QStringLiteral("&Copy"));
        QCOMPARE(enabled.value(QStringLiteral("&Copy"), false), true);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("quick"));
    }

    // The viewport shows exactly the list's lines, also scrolled both ways.
    void paintsTheLines_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("firstLine");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("monospace, at the start") << QStringLiteral("DejaVu Sans Mono") << 0 << 0;
        QTest::newRow("proportional, at the start") << QStringLiteral("DejaVu Sans") << 0 << 0;
        QTest::newRow("proportional, scrolled") << QStringLiteral("DejaVu Sans") << 7 << 45;
        QTest::newRow("serif, scrolled far right") << QStringLiteral("DejaVu Serif") << 3 << 400;
    }

    void paintsTheLines()
    {
        QFETCH(QString, family);
        QFETCH(int, firstLine);
        QFETCH(int, scrolled);
        std::vector<std::string> lines = numberedLines(40);
        // Mixes narrow and wide letters with pairs such as "AV" that kerning would move together,
        // so a pane that painted with kerning would differ from the expected image.
        lines[5] = "Copyright (c) 1985 Some Software Ltd. All rights reserved. WAVE iiiii ;:,.";
        lines[8] = std::string(300, 'W') + " The End";
        LineView* view = show(lines, family);
        QVERIFY(view);
        window->after->setFocus(); // no caret
        view->verticalScrollBar()->setValue(firstLine);
        view->horizontalScrollBar()->setValue(scrolled);
        // A scroll bar limits its value to its range. If the lines were too short for this offset,
        // the row would otherwise test another one unnoticed.
        QCOMPARE(view->horizontalScrollBar()->value(), scrolled);
        // Both images need the same format, as images of different formats do not compare equal.
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        QImage expected(shown.size(), QImage::Format_RGB32);
        // The focus is in the other edit box, and a pane without the focus uses the Inactive
        // colours even if its window is active.
        expected.fill(view->palette().color(QPalette::Inactive, QPalette::Base));
        QPainter painter(&expected);
        const QFont font = paintFont(*view);
        painter.setFont(font);
        painter.setPen(view->palette().color(QPalette::Inactive, QPalette::Text));
        // The baseline lies at a whole pixel: an ascent of 9.3 puts it 10 pixels below the line's
        // top. The image matches only if the pane rounds the same way.
        const int ascent = static_cast<int>(std::ceil(QFontMetricsF(font).ascent()));
        for (std::size_t i = static_cast<std::size_t>(firstLine); i < lines.size(); ++i) {
            // The point already includes the scrolling: x falls as the pane scrolls right and is
            // negative for lines that start left of the edge. Lines below the image are clipped.
            const QPoint at = view->pointForPosition({i, 0});
            painter.drawText(QPointF(at.x(), at.y() + ascent), QString::fromStdString(lines[i]));
        }
        // Painting has to be finished before the image is compared.
        painter.end();
        QCOMPARE(shown, expected);
    }

    void inactiveSelectionStaysVisible()
    {
        LineView* view = show(kText);
        QVERIFY(view);
        // The first colour check needs the Active colours, which depend on the focus and so on an
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(&window->top));
        QPalette colours = view->palette();
        colours.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 0, 0));
        colours.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 200));
        view->setPalette(colours);
        select(view, {3, 0}, {3, 9});
        // A point inside the selection, above the glyphs.
        const QPoint inside = view->pointForPosition({3, 4}) + QPoint(1, 1);
        // Grabs the viewport anew on each call, so both checks see the colours of their own
        // moment.
        auto colourAt = [&] { return view->viewport()->grab().toImage().pixelColor(inside); };

        view->setFocus();
        QVERIFY(view->hasFocus());
        QCOMPARE(colourAt(), QColor(200, 0, 0));
        // The focus moves inside the same window, which stays active. The colour has to follow the
        // pane's own focus and not the window's state.
        window->after->setFocus();
        QVERIFY(!view->hasFocus());
        QCOMPARE(colourAt(), QColor(0, 0, 200));
    }

    // The widest line sets the horizontal range, not the one with the most
    // characters.
    void scrollsOutToTheWidestLine_data()
    {
        QTest::addColumn<bool>("wideFirst");
        // Both orders are tried so that a pane that measured only the first or only the last line
        // would fail one of them.
        QTest::newRow("wide line first") << true;
        QTest::newRow("wide line last") << false;
    }

    void scrollsOutToTheWidestLine()
    {
        QFETCH(bool, wideFirst);
        const std::string wide(60, 'W');
        const std::string narrow(100, 'i');
        std::vector<std::string> lines = {wideFirst ? wide : narrow, "", wideFirst ? narrow : wide};
        LineView* view = show(lines, QStringLiteral("DejaVu Sans"));
        QVERIFY(view);
        const QFontMetricsF metrics(paintFont(*view));
        // The test means something only if 60 W's are wider than 100 i's in the font in use, so
        // that is checked first.
        QVERIFY(metrics.horizontalAdvance(QString::fromStdString(wide)) > metrics.horizontalAdvance(QString::fromStdString(narrow)));
        QCOMPARE(view->longestLineWidth(), metrics.horizontalAdvance(QString::fromStdString(wide)));

        QScrollBar* bar = view->horizontalScrollBar();
        bar->setValue(bar->maximum());
        const std::size_t wideLine = wideFirst ? 0 : 2;
        const int end = view->pointForPosition({wideLine, wide.size()}).x();
        // Scrolled fully right, the end of the wide line has to be in view and less than 20 pixels
        // from the right edge: between 281 and 299 in a viewport 300 pixels wide.
        QVERIFY2(end > view->viewport()->width() - 20 && end < view->viewport()->width(), qPrintable(QString::number(end)));
    }

    // Places on a line of millions of characters map to points and back.
    void longLine_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("monospace") << QStringLiteral("DejaVu Sans Mono");
        QTest::newRow("proportional") << QStringLiteral("DejaVu Sans");
    }

    void longLine()
    {
        QFETCH(QString, family);
        std::string huge;
        const std::string pattern = "Wide and narrow: iiii WWWW 0123 ;;;; ";
        // The pattern has 37 characters, so the line ends at 81082 copies or 3000034 characters.
        // 37 does not divide 4096, so the columns tested below fall on different letters.
        while (huge.size() < 3000000)
            huge += pattern;
        LineView* view = show({"short", huge, "tail"}, family);
        QVERIFY(view);
        view->setCaretPosition({1, 0});
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->caretPosition(), (Position{1, huge.size()}));
        const QPoint caret = view->pointForPosition(view->caretPosition());
        // End has to scroll the pane too: the caret is then inside the viewport, not just at the
        // right column.
        QVERIFY(caret.x() >= 0 && caret.x() < view->viewport()->width());
        QVERIFY(!view->viewport()->grab().isNull());

        for (std::size_t column : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8193}, huge.size() / 2 + 1, huge.size() - 1, huge.size()}) {
            // Brings the column into view first, so that its point is a small viewport coordinate.
            view->setCaretPosition({1, column});
            // One pixel to the right is still nearer to this place than to the next one, and it
            // makes up for an x that was rounded down.
            const Position back = view->positionAt(placePoint(view, {1, column}) + QPoint(1, 0));
            QCOMPARE(back, (Position{1, column}));
        }
        // Distances along the line match the font's own measure, also where
        // the pane measures from a kept mark instead of the line start.
        const QFontMetricsF metrics(paintFont(*view));
        for (std::size_t column : {std::size_t{4096}, std::size_t{8192}, std::size_t{1200000}}) {
            // Measures 12 characters across each column, for 4096 from 4091 to 4103, so an error
            // in joining two measured stretches would show in the distance.
            const std::size_t from = column - 5;
            const std::size_t to = column + 7;
            const int distance = view->pointForPosition({1, to}).x() - view->pointForPosition({1, from}).x();
            const qreal expected = metrics.horizontalAdvance(QString::fromStdString(huge.substr(from, to - from)));
            // Both points are rounded to whole pixels, so their distance may be off by up to one.
            QVERIFY2(std::abs(distance - expected) <= 1, qPrintable(QStringLiteral("%1: %2 against %3").arg(column).arg(distance).arg(expected)));
        }
        // Up keeps the x even from far out on the long line.
        view->setCaretPosition({1, 3});
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->caretPosition(), (Position{0, 3}));
    }

    // A line wider than INT_MAX pixels: End brings its end into view and the
    // places there still map to points and back.
    void lineWiderThanAnIntReachesItsEnd_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("monospace") << QStringLiteral("DejaVu Sans Mono");
        QTest::newRow("proportional") << QStringLiteral("DejaVu Sans");
    }

    void lineWiderThanAnIntReachesItsEnd()
    {
        QFETCH(QString, family);
        LineView* view = show({"short"}, family);
        QVERIFY(view);
        {
            // The block frees this copy of 400 million characters before the view starts to
            // measure; the list has its own.
            const std::string pattern = "Wide and narrow: iiii WWWW 0123 ;;;; ";
            std::string huge = pattern;
            huge.reserve(400000000);
            // Doubles while twice the size is still below the target, and so stops at 310378496
            // characters. The remaining 89621504 then come from the front of the text in one step.
            while (huge.size() < 400000000 - huge.size())
                huge += huge;
            huge += huge.substr(0, 400000000 - huge.size());
            // Replaces as many characters as it inserts, so the length stays at 400000000.
            huge.replace(huge.size() - 7, 7, "THE END");
            window->list.push_back(huge);
            window->list.push_back("tail");
        }
        // The list was changed behind the view, which has to be told before it can measure the new
        // lines.
        view->linesChanged();
        // The average character has to be wider than about 5.4 pixels for this: 2147483647 /
        // 400000000. It makes sure the test really goes beyond an int.
        QVERIFY(view->longestLineWidth() > INT_MAX);
        const std::size_t size = window->list[1].size();

        view->setCaretPosition({1, 0});
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->caretPosition(), (Position{1, size}));
        QScrollBar* bar = view->horizontalScrollBar();
        // A scroll bar counts in ints, too few for one step per pixel here, but the end of the
        // line must still be its last step.
        QCOMPARE(bar->value(), bar->maximum());
        const QPoint caret = view->pointForPosition(view->caretPosition());
        QVERIFY2(caret.x() > 0 && caret.x() < view->viewport()->width(), qPrintable(QString::number(caret.x())));
        for (std::size_t column : {size - 7, size - 3, size - 1})
            QCOMPARE(view->positionAt(placePoint(view, {1, column}) + QPoint(1, 0)), (Position{1, column}));

        // "THE END" is painted left of the caret.
        const QImage shown = view->viewport()->grab().toImage();
        const QPoint start = view->pointForPosition({1, size - 7});
        const int height = view->pointForPosition({2, 0}).y() - start.y();
        const QColor base = view->palette().color(QPalette::Active, QPalette::Base);
        int ink = 0;
        // Stops before the caret's x, so the caret itself does not count as ink, and starts at 0
        // if the text begins left of the viewport.
        for (int x = std::max(0, start.x()); x < caret.x(); ++x)
            for (int y = start.y(); y < start.y() + height; ++y)
                ink += shown.pixelColor(x, y) != base;
        QVERIFY(ink > 20);

        // Back to the start, and down onto a short line at the same x.
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_Down);
        // The x of the far end is beyond everything on "tail", so the caret goes to its end at
        // column 4, and the pane has to scroll all the way back to show it.
        QCOMPARE(view->caretPosition(), (Position{2, 4}));
        QCOMPARE(bar->value(), 0);
    }

    // What the window does around a scan: refill the list in place, then
    // linesChanged() and moveCaretToStart().
    void stateAfterScan()
    {
        LineView* view = show(numberedLines(500));
        QVERIFY(view);
        // Leaves a selection over the last two lines, from {498, 12} to {499, 13}, and the pane
        // scrolled down. Both ends lie outside the five-line list that follows.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
        QVERIFY(view->hasSelection());
        QVERIFY(view->firstVisibleLine() > 0);

        // Created only now, so that it counts the signals of the refill and not those of the key
        // presses above.
        QSignalSpy changed(view, &LineView::selectionChanged);
        fill(window->list, kText);
        view->linesChanged();
        // Caret and selection are kept inside the shorter list.
        QVERIFY(view->caretPosition().line < kText.size());
        QVERIFY(view->selectionEnd().line < kText.size());
        (void)view->selectedText();
        // linesChanged() only has to keep the places valid; it is this call that drops the
        // selection and scrolls back to the start.
        view->moveCaretToStart();
        QCOMPARE(view->caretPosition(), (Position{0, 0}));
        QVERIFY(!view->hasSelection());
        QCOMPARE(view->selectedText(), QString());
        QCOMPARE(view->firstVisibleLine(), std::size_t{0});
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QVERIFY(!changed.isEmpty());
        // The shorter list scrolls no further than its own end.
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);

        // An emptied list, and no list at all.
        window->list.clear();
        view->linesChanged();
        QCOMPARE(view->caretPosition(), (Position{0, 0}));
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!view->hasSelection());
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(!view->viewport()->grab().isNull());
        // Without a list the view also has to drop the ranges and widths it worked out from the
        // old one.
        view->setLines(nullptr);
        QCOMPARE(view->lines(), nullptr);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!view->viewport()->grab().isNull());
    }
};

// Makes the main function with the QApplication that widgets need. The include after it brings in
// the meta-object code, which is needed here because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(LineViewTest)
#include "lineview_test.moc"
