// LineView showing a scan's lists: offsets, source labels, filtered views,
// marked matches, jumps from a credit line. Offscreen platform.
#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

using Position = LineView::Position;
using List = LineView::List;
using Rows = std::vector<std::size_t>;
// QTest data columns and QFETCH keep their values in a QVariant, which needs these types declared
// to Qt's meta-type system.
Q_DECLARE_METATYPE(LineView::Position)
Q_DECLARE_METATYPE(Rows)

char* toString(const LineView::Position& p)
{
    // QCOMPARE calls this when a comparison fails and frees the result with delete[], so the
    // string must be one that QTest::toString allocated.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.line).arg(p.column));
}

namespace {

// One list entry for fill(). The meaning of `tag` depends on the list: an offset in AllStrings,
// but the index of an AllStrings line in CreditLines.
struct Line {
    std::string text;
    std::uint64_t tag;
};

// Offsets grow down the list, as they do within one source; credit lines
// point back at AllStrings lines 0, 2 and 5.
const std::vector<Line> kAll = {
    {"Copyright (c) 1984 Ultimate", 0x10},
    {"LOADING", 0x2a},
    {"by A. N. Author", 0x1f00},
    {"GAME OVER", 0x2c00},
    {"PRESS ANY KEY", 0x3005},
    {"Version 1.2", 0x39c4},
    {"HIGH SCORE", 0xfff0},
};
// The tags are line indices: "by A. N. Author" has tag 2, so its offset is that of kAll[2],
// 0x1f00.
const std::vector<Line> kCredits = {
    {"Copyright (c) 1984 Ultimate", 0},
    {"by A. N. Author", 2},
    {"Version 1.2", 5},
};

void fill(harvest::LineList& list, const std::vector<Line>& lines)
{
    list.clear();
    for (const Line& line : lines)
        list.push_back(line.text, line.tag);
}

std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5), '~'));
    return lines;
}

// Takes `y` and `height` as image pixels although callers pass widget coordinates, which agree at
// a device pixel ratio of 1.
QImage band(const QImage& image, int y, int height)
{
    return image.copy(0, y, image.width(), height);
}

} // namespace

// Each test opens a Window, adds panes to it, fills or changes its lists and then checks the pane
// through its public calls, the clipboard or its painted pixels. A list changed behind a pane's
// back has to be followed by linesChanged(). The helpers that show a pane return null or false if
// the window never appears, so callers check that before going on.
class LineViewFeaturesTest : public QObject {
    Q_OBJECT

private:
    // One or two panes between two edit boxes, over one result.
    struct Window {
        // Owns the layout, the edit boxes and the panes as child widgets, so resetting `window`
        // deletes them all and the raw pointers need no delete.
        QWidget top;
        QVBoxLayout* layout;
        // Tests give this box the focus when a pane must be painted without it.
        QLineEdit* after;
        result::ScanResult result;
        harvest::LineList list;
    };
    std::unique_ptr<Window> window;

    // Replaces any earlier window, so pointers to its panes are dead afterwards. The lists are
    // filled here, but nothing is shown until exposed().
    void open()
    {
        window = std::make_unique<Window>();
        window->layout = new QVBoxLayout(&window->top);
        window->layout->addWidget(new QLineEdit);
        window->after = new QLineEdit;
        window->layout->addWidget(window->after);
        fill(window->result.AllStrings, kAll);
        fill(window->result.CreditLines, kCredits);
        window->top.resize(360, 420);
    }

    LineView* addPane()
    {
        auto* view = new LineView;
        view->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        // Index count - 1 is just before the last edit box, so panes stack in the order they are
        // added: the first goes in at 1, the second at 2.
        window->layout->insertWidget(window->layout->count() - 1, view);
        return view;
    }

    // Activates the window too, since key and focus tests need it, and returns false if it is not
    // exposed before QTest's timeout.
    bool exposed()
    {
        window->top.show();
        window->top.activateWindow();
        return QTest::qWaitForWindowExposed(&window->top);
    }

    LineView* showResult(List list)
    {
        open();
        LineView* view = addPane();
        view->setLines(&window->result, list);
        return exposed() ? view : nullptr;
    }

    // Shows a bare list with no scan result behind it, so the pane has no offsets or sources to
    // draw on. The lines are copied into the window's list, which the pane then points to.
    LineView* showLines(const std::vector<std::string>& lines)
    {
        open();
        LineView* view = addPane();
        window->list.clear();
        for (const auto& line : lines)
            window->list.push_back(line);
        view->setLines(&window->list);
        return exposed() ? view : nullptr;
    }

    // Found by object name, and found even while hidden, so tests can ask whether it is visible.
    static QWidget* gutter(LineView* view) { return view->findChild<QWidget*>(QStringLiteral("LineViewGutter")); }

    // The gutter's pixels beside list line `line`.
    static QImage gutterBand(LineView* view, std::size_t line)
    {
        const int top = view->pointForPosition({line, 0}).y();
        const int height = view->pointForPosition({line + 1, 0}).y() - top;
        return band(gutter(view)->grab().toImage(), top, height);
    }

    // True as soon as one pixel differs from the background; an empty image has no ink.
    static bool hasInk(const QImage& image, const QColor& background)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background.rgb())
                    return true;
        return false;
    }

    // Opens the context menu at `at` (viewport coordinates), reads which of
    // its actions are enabled and triggers the one named `trigger`.
    static QMap<QString, bool> contextMenu(LineView* view, QPoint at, const QString& trigger)
    {
        QMap<QString, bool> enabled;
        // Has to be queued before the event is sent: an open menu runs its own event loop, and
        // sendEvent comes back only once the menu has closed. The timer fires inside that loop,
        // while the captured references are still alive.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // The states are read before anything is triggered, so the action's effect cannot
            // change them. The keys keep the "&" of the mnemonic, and callers must pass names in
            // the same form.
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    enabled[action->text()] = action->isEnabled();
            // Triggering a disabled action does nothing, which lets a test try one and then check
            // that the clipboard is unchanged.
            for (QAction* action : menu->actions())
                if (action->text() == trigger)
                    action->trigger();
            // trigger() does not close the menu by itself; without this its loop would go on and
            // the test would hang.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        return enabled;
    }

private slots:
    // Runs after a failed test as well, so the next one starts without a window.
    void cleanup() { window.reset(); }

    // Each pane's gutter shows what the result holds: the line's own offset,
    // or for a credit line that of its AllStrings line; in a filtered view
    // each row keeps its line's offset.
    void offsetsGutter()
    {
        open();
        LineView* all = addPane();
        LineView* credits = addPane();
        all->setLines(&window->result, List::AllStrings);
        credits->setLines(&window->result, List::CreditLines);
        QVERIFY(exposed());
        // With the focus elsewhere both panes are in the same state, as comparing their pixels
        // requires.
        window->after->setFocus();
        QVERIFY(!gutter(all)->isVisible());
        // Measured without the gutter; the text must move right by exactly the gutter's width and
        // come back here when it is hidden.
        const int textLeft = all->viewport()->x();
        all->setOffsetsVisible(true);
        credits->setOffsetsVisible(true);
        QVERIFY(gutter(all)->isVisible());
        QCOMPARE(all->viewport()->x(), textLeft + gutter(all)->width());

        // Offsets are lower-case hex padded to four digits, so 0x10 reads "0010".
        for (std::size_t i = 0; i < kAll.size(); ++i)
            QCOMPARE(all->offsetText(i), QString::number(kAll[i].tag, 16).rightJustified(4, QLatin1Char('0')));
        QCOMPARE(gutter(credits)->width(), gutter(all)->width());
        for (std::size_t j = 0; j < kCredits.size(); ++j) {
            QCOMPARE(credits->offsetText(j), all->offsetText(kCredits[j].tag));
            QCOMPARE(gutterBand(credits, j), gutterBand(all, kCredits[j].tag));
        }
        // Guards the comparisons above, which would also pass if the gutter painted nothing.
        QVERIFY(gutterBand(all, 0) != gutterBand(all, 1));

        std::vector<QImage> unfiltered;
        for (std::size_t i = 0; i < kAll.size(); ++i)
            unfiltered.push_back(gutterBand(all, i));
        all->setVisibleRows(std::make_shared<Rows>(Rows{1, 3, 6}));
        for (std::size_t line : {1, 3, 6})
            QCOMPARE(gutterBand(all, line), unfiltered[line]);
        QCOMPARE(all->pointForPosition({6, 0}).y(), all->pointForPosition({1, 0}).y() + 2 * unfiltered[0].height());
        all->setVisibleRows(nullptr);

        // One more hex digit widens the gutter by one digit.
        const int width = gutter(all)->width();
        // The pane is not told of the push; linesChanged() makes it measure again. 0x10000 needs
        // five digits, and every offset is then padded to five.
        window->result.AllStrings.push_back("far out", 0x10000);
        all->linesChanged();
        QCOMPARE(all->offsetText(0), QStringLiteral("00010"));
        const qreal digit = QFontMetricsF(all->font()).horizontalAdvance(QLatin1Char('0'));
        // Widget widths are whole pixels while the digit's advance may be a fraction, hence the
        // tolerance of one.
        QVERIFY(std::abs(gutter(all)->width() - width - digit) <= 1);

        all->setOffsetsVisible(false);
        QVERIFY(!gutter(all)->isVisible());
        QCOMPARE(all->viewport()->x(), textLeft);

        // A bare list has no offsets to show.
        all->setLines(&window->result.AllStrings);
        all->setOffsetsVisible(true);
        QVERIFY(!gutter(all)->isVisible());
        QCOMPARE(all->offsetText(0), QString());
    }

    // Three sources, the last without credit lines: a label at the first line
    // of each and a rule between them, and neither ever in copied text.
    void sourceLabelsAndRules()
    {
        open();
        window->result.Sources = {{"tape.zip/SIDE A.TZX", 0, 0}, {"tape.zip/SIDE B.TZX", 4, 2}, {"tape.zip/EXTRA", 6, 3}};
        LineView* all = addPane();
        LineView* credits = addPane();
        all->setLines(&window->result, List::AllStrings);
        credits->setLines(&window->result, List::CreditLines);
        QVERIFY(exposed());
        window->after->setFocus();
        // Labels alone bring up the gutter; nobody asked for offsets here.
        QVERIFY(gutter(all)->isVisible());
        QVERIFY(gutter(credits)->isVisible());

        // The Inactive group, because the panes have no focus. The trailing underscore keeps the
        // name apart from the member `window`.
        const QColor window_ = all->palette().color(QPalette::Inactive, QPalette::Window);
        for (std::size_t line = 0; line < kAll.size(); ++line) {
            const bool starts = line == 0 || line == 4 || line == 6;
            // The crop leaves out the band's top pixel row and its last column, so a line drawn
            // along either edge does not pass for a label.
            QCOMPARE(hasInk(gutterBand(all, line).copy(0, 1, gutter(all)->width() - 1, 10), window_), starts);
        }
        // The rule: across the text, above the first line of each source
        // but the first.
        const QImage text = all->viewport()->grab().toImage();
        const QColor rule = all->palette().color(QPalette::Inactive, QPalette::Mid);
        // Close to the right edge and clear of these short lines' text, so the pixel shows either
        // the rule or the background.
        const int x = text.width() - 4;
        for (std::size_t line = 1; line < kAll.size(); ++line)
            QCOMPARE(text.pixel(x, all->pointForPosition({line, 0}).y()) == rule.rgb(), line == 4 || line == 6);
        // The credit pane has two sources in view; EXTRA has no credit line.
        QVERIFY(hasInk(gutterBand(credits, 2).copy(0, 1, gutter(credits)->width() - 1, 10), window_));
        QVERIFY(!hasInk(gutterBand(credits, 1).copy(0, 1, gutter(credits)->width() - 1, 10), window_));

        std::string joined;
        for (const Line& line : kAll)
            joined += line.text + "\n";
        all->setFocus();
        QTest::keyClick(all, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(all, Qt::Key_C, Qt::ControlModifier);
        // Plain copying puts line breaks between lines only, so the last one is dropped from the
        // expected text. Copying with offsets ends every line with one, which gives seven below.
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(joined.substr(0, joined.size() - 1)));
        all->copyWithOffsets();
        QVERIFY(!QApplication::clipboard()->text().contains(QStringLiteral("tape.zip")));
        QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), static_cast<qsizetype>(kAll.size()));

        // A click on a label puts the caret at its line's start; the wheel
        // over the gutter scrolls the text.
        QTest::mouseClick(gutter(all), Qt::LeftButton, {}, QPoint(5, all->pointForPosition({4, 0}).y() + 3));
        QCOMPARE(all->caretPosition(), (Position{4, 0}));
        // Seven lines fit in the pane; it needs more before the wheel can scroll it.
        for (int i = 0; i < 50; ++i)
            window->result.AllStrings.push_back("more", 0x10000 + i);
        all->linesChanged();
        // An angle delta of -120 is one notch towards the user. The pane is still at the top, so
        // the first visible line afterwards is the number of lines scrolled.
        QWheelEvent wheel(QPointF(5, 5), gutter(all)->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(gutter(all), &wheel);
        QCOMPARE(all->firstVisibleLine(), static_cast<std::size_t>(QApplication::wheelScrollLines()));

        // One source: no labels, no gutter.
        window->result.Sources.resize(1);
        all->linesChanged();
        QVERIFY(!gutter(all)->isVisible());
    }

    // An empty `rows` means no filter. Positions name list lines, not rows, also in the filtered
    // case.
    void copyWithOffsets_data()
    {
        QTest::addColumn<bool>("credits");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<Position>("anchor");
        QTest::addColumn<Position>("caret");
        QTest::addColumn<QString>("text");
        const Rows all;
        QTest::newRow("inside one line: the whole line") << false << all << Position{2, 3} << Position{2, 5} << QStringLiteral("1f00\tby A. N. Author\n");
        QTest::newRow("over lines, backwards") << false << all << Position{1, 4} << Position{0, 3}
                                               << QStringLiteral("0010\tCopyright (c) 1984 Ultimate\n002a\tLOADING\n");
        QTest::newRow("up to a line's start leaves it out") << false << all << Position{5, 0} << Position{6, 0} << QStringLiteral("39c4\tVersion 1.2\n");
        QTest::newRow("credit lines: their AllStrings offsets") << true << all << Position{1, 0} << Position{2, 2}
                                                                << QStringLiteral("1f00\tby A. N. Author\n39c4\tVersion 1.2\n");
        QTest::newRow("a filtered view: its lines only") << false << Rows{1, 4, 6} << Position{1, 0} << Position{6, 4}
                                                         << QStringLiteral("002a\tLOADING\n3005\tPRESS ANY KEY\nfff0\tHIGH SCORE\n");
    }

    void copyWithOffsets()
    {
        QFETCH(bool, credits);
        QFETCH(Rows, rows);
        QFETCH(Position, anchor);
        QFETCH(Position, caret);
        QFETCH(QString, text);
        LineView* view = showResult(credits ? List::CreditLines : List::AllStrings);
        QVERIFY(view);
        if (!rows.empty())
            view->setVisibleRows(std::make_shared<Rows>(rows));
        // The first call moves caret and anchor together; the second, with the extend flag, moves
        // only the caret.
        view->setCaretPosition(anchor);
        view->setCaretPosition(caret, true);
        QCOMPARE(view->selectedTextWithOffsets(), text);
        // A known text, so a menu item that copies nothing cannot pass on what an earlier test
        // left behind.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        const auto enabled = contextMenu(view, view->viewport()->rect().center(), QStringLiteral("Copy with &Offsets"));
        QVERIFY(enabled.value(QStringLiteral("Copy with &Offsets")));
        QCOMPARE(QApplication::clipboard()->text(), text);
    }

    void copyWithOffsetsNeedsOffsetsAndASelection()
    {
        LineView* view = showLines({"one", "two"});
        QVERIFY(view);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        view->selectAll();
        // The default of true makes a missing item fail the check: it must be there and disabled.
        // Here there is a selection, but a bare list has no offsets.
        QCOMPARE(contextMenu(view, {5, 5}, QStringLiteral("Copy with &Offsets")).value(QStringLiteral("Copy with &Offsets"), true), false);
        view->setLines(&window->result, List::AllStrings);
        // Now there are offsets but no selection.
        view->moveCaretToStart();
        QCOMPARE(contextMenu(view, {5, 5}, QStringLiteral("Copy with &Offsets")).value(QStringLiteral("Copy with &Offsets"), true), false);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // A filtered view shows its rows only; the caret stays on its line both
    // ways, and in the same place of the view.
    void filteredViewAndBack()
    {
        LineView* view = showLines(numberedLines(500));
        QVERIFY(view);
        view->setFocus();
        view->setCaretPosition({300, 4});
        // Puts the caret well inside the pane, so there is room to keep its height when the filter
        // changes the rows above it.
        view->centreOnLine(300);
        const int caretY = view->pointForPosition(view->caretPosition()).y();

        auto rows = std::make_shared<Rows>();
        for (std::size_t i = 0; i < 500; i += 10)
            rows->push_back(i);
        view->setVisibleRows(rows);
        QCOMPARE(view->rowCount(), std::size_t{50});
        QCOMPARE(view->lineOfRow(30), std::size_t{300});
        QCOMPARE(view->rowOfLine(300), std::optional<std::size_t>(30));
        QCOMPARE(view->rowOfLine(301), std::nullopt);
        QCOMPARE(view->caretPosition(), (Position{300, 4}));
        QCOMPARE(view->pointForPosition(view->caretPosition()).y(), caretY);

        // Keys and the mouse move over shown lines only.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->caretPosition(), (Position{310, 4}));
        QCOMPARE(view->selectedText(), QStringLiteral(" 300\nline"));
        // A point slightly inside the character's cell, so that rounding at its edge does not
        // matter.
        QCOMPARE(view->positionAt(view->pointForPosition({320, 2}) + QPoint(1, 2)), (Position{320, 2}));
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view->caretPosition(), (Position{490, 8}));
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->caretPosition(), (Position{480, 8}));
        // The scroll bar counts shown rows, not list lines: its largest value puts the last of the
        // 50 at the bottom of the page.
        QCOMPARE(view->verticalScrollBar()->maximum() + view->linesPerPage(), 50);

        view->setVisibleRows(nullptr);
        QCOMPARE(view->rowCount(), std::size_t{500});
        QCOMPARE(view->caretPosition(), (Position{480, 8}));
        const int y = view->pointForPosition(view->caretPosition()).y();
        QVERIFY(y >= 0 && y < view->viewport()->height());
    }

    // A caret on a line the filter hides goes to the start of the next line
    // shown (or of the last one).
    void caretOnAHiddenLine_data()
    {
        QTest::addColumn<Position>("caret");
        QTest::addColumn<Position>("shown");
        QTest::newRow("shown") << Position{7, 3} << Position{7, 3};
        QTest::newRow("hidden") << Position{8, 3} << Position{12, 0};
        QTest::newRow("after the last shown line") << Position{15, 2} << Position{12, 0};
    }

    void caretOnAHiddenLine()
    {
        QFETCH(Position, caret);
        QFETCH(Position, shown);
        LineView* view = showLines(numberedLines(20));
        QVERIFY(view);
        view->setCaretPosition(caret);
        view->setVisibleRows(std::make_shared<Rows>(Rows{3, 7, 12}));
        QCOMPARE(view->caretPosition(), shown);
        // The anchor must move along with the caret, or the jump would leave text selected.
        QVERIFY(!view->hasSelection());
    }

    // The highlighter is asked for exactly the lines in view, with the part
    // of each that is in view; matches and the current match are marked
    // apart from the rest of the text and from each other.
    void highlighterSeesTheLinesInViewOnly()
    {
        std::vector<std::string> lines = numberedLines(1000);
        // 5000 letters and ten more characters make 5010 columns, far wider than the pane.
        lines[505] = std::string(5000, 'x') + " far right";
        LineView* view = showLines(lines);
        QVERIFY(view);
        std::vector<std::size_t> asked;
        std::vector<LineView::Range> shown;
        view->setHighlighter([&](std::size_t line, std::string_view text, LineView::Range part, std::vector<LineView::Range>& ranges) {
            asked.push_back(line);
            shown.push_back(part);
            QCOMPARE(text, std::string_view(lines[line]));
            ranges.push_back({0, 4}); // "line"
        });
        // Works out the expected lines from the geometry alone. A row counts if its top lies
        // inside the viewport, which includes a last row cut off at the bottom; paintEvent stops
        // at the same limit.
        auto inView = [&] {
            std::vector<std::size_t> expected;
            for (std::size_t row = 0; row < view->rowCount(); ++row) {
                const int y = view->pointForPosition({view->lineOfRow(row), 0}).y();
                if (y + 1 > 0 && y < view->viewport()->height())
                    expected.push_back(view->lineOfRow(row));
            }
            return expected;
        };
        // grab() paints at once, so the records are complete when it returns. They are cleared
        // first because earlier paints have filled them too.
        auto paintedLines = [&] {
            asked.clear();
            shown.clear();
            (void)view->viewport()->grab();
            return asked;
        };
        QCOMPARE(paintedLines(), inView());
        view->centreOnLine(500);
        QCOMPARE(paintedLines(), inView());
        view->setVisibleRows(std::make_shared<Rows>(Rows{2, 505, 700, 701, 999}));
        QCOMPARE(paintedLines(), (std::vector<std::size_t>{2, 505, 700, 701, 999}));

        // Moving the caret this far out makes the pane scroll sideways.
        view->setCaretPosition({505, 5004});
        QVERIFY(view->horizontalScrollBar()->value() > 0);
        paintedLines();
        QVERIFY(shown[1].begin > 4000 && shown[1].end == 5010);

        // Colours: plain text, a match, the current match.
        view->horizontalScrollBar()->setValue(0);
        view->setCurrentMatch(700, {5, 8});
        window->after->setFocus();
        const QImage image = view->viewport()->grab().toImage();
        // One pixel in from the top left corner of a character's cell, where the background shows
        // rather than the glyph.
        auto colourAt = [&](Position at) { return image.pixel(view->pointForPosition(at) + QPoint(1, 1)); };
        const QRgb base = view->palette().color(QPalette::Inactive, QPalette::Base).rgb();
        const QRgb match = colourAt({700, 1});
        const QRgb current = colourAt({700, 6});
        QCOMPARE(colourAt({700, 4}), base);
        QVERIFY(match != base && current != base && current != match);
        QCOMPARE(colourAt({701, 1}), match);
        QCOMPARE(colourAt({701, 6}), base);
        view->clearCurrentMatch();
        view->setHighlighter({});
        QCOMPARE(view->viewport()->grab().toImage().pixel(view->pointForPosition({700, 6}) + QPoint(1, 1)), base);
    }

    // Where selectRange and centreOnLine leave the view.
    void selectAndCentre_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("where"); // "middle", "top" or "bottom"
        QTest::newRow("in the middle") << 500 << 2 << 6 << "middle";
        QTest::newRow("near the start") << 2 << 0 << 4 << "top";
        QTest::newRow("the last line") << 999 << 5 << 8 << "bottom";
        // Column 15000 is reachable only by scrolling sideways, which selectRange has to do
        // itself.
        QTest::newRow("far out on a long line") << 700 << 15000 << 15005 << "middle";
    }

    void selectAndCentre()
    {
        QFETCH(int, line);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, where);
        std::vector<std::string> lines = numberedLines(1000);
        lines[700] = std::string(20000, 'y');
        LineView* view = showLines(lines);
        QVERIFY(view);
        const auto at = static_cast<std::size_t>(line);
        QVERIFY(view->selectRange(at, {static_cast<std::size_t>(from), static_cast<std::size_t>(to)}));
        QCOMPARE(view->selectionStart(), (Position{at, static_cast<std::size_t>(from)}));
        QCOMPARE(view->selectionEnd(), (Position{at, static_cast<std::size_t>(to)}));
        QCOMPARE(view->selectedText(), QString::fromStdString(lines[at].substr(from, to - from)));
        // Both ends must be in view across the pane, not only the one with the caret.
        for (Position end : {view->selectionStart(), view->selectionEnd()}) {
            const QPoint point = view->pointForPosition(end);
            QVERIFY(point.x() >= 0 && point.x() < view->viewport()->width());
        }
        view->centreOnLine(at);
        const auto page = static_cast<std::size_t>(view->linesPerPage());
        const std::size_t first = view->firstVisibleLine();
        if (where == "middle")
            QCOMPARE(first, at - (page - 1) / 2);
        else if (where == "top")
            QCOMPARE(first, std::size_t{0});
        else
            QCOMPARE(first, lines.size() - page);
    }

    void showLine()
    {
        LineView* view = showLines(numberedLines(1000));
        QVERIFY(view);
        QVERIFY(view->showLine(640));
        // showLine selects the whole line and centres it; 640 divides by 5, so no tildes follow.
        QCOMPARE(view->selectedText(), QStringLiteral("line 640"));
        QCOMPARE(view->firstVisibleLine(), 640 - static_cast<std::size_t>(view->linesPerPage() - 1) / 2);
        view->setVisibleRows(std::make_shared<Rows>(Rows{1, 2, 3}));
        // A line hidden by the filter cannot be shown or selected, and both calls report that by
        // returning false.
        QVERIFY(!view->showLine(640));
        QVERIFY(!view->selectRange(640, {0, 2}));
        QVERIFY(view->showLine(2));
        QCOMPARE(view->selectedText(), QStringLiteral("line 2~~"));
    }

    // Structure lines are UTF-8: the caret steps over whole characters,
    // widths are those of the characters, copying gives the characters, and
    // the offsets are the structure lines' own.
    void structurePaneReadsUtf8()
    {
        open();
        auto& structure = window->result.Structure;
        structure.push_back("10 REM \u00a9 1984 \u00a35", 0x1234, "basic-line", true);
        structure.push_back("20 PRINT \"\u2580\u2584\"", 0x1240, "basic-line", false);
        LineView* view = addPane();
        view->setLines(&window->result, List::Structure);
        QVERIFY(exposed());
        // Compares addresses: the pane reads the structure's own list, not a copy.
        QCOMPARE(view->lines(), &structure.Lines);
        view->setOffsetsVisible(true);
        QCOMPARE(view->offsetText(1), QStringLiteral("1240"));

        view->setFocus();
        view->setCaretPosition({0, 7}); // before the copyright sign
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->caretPosition(), (Position{0, 9}));
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->caretPosition(), (Position{0, 7}));
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(view->selectedText(), QStringLiteral("5"));
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(view->selectedText(), QStringLiteral("\u00a35"));

        // The block graphics take their own widths, and a click between them
        // lands between them.
        const QFontMetricsF metrics(view->font());
        // The text before the first block is 10 bytes and each block takes three, so the
        // boundaries are columns 10, 13 and 16.
        const int x0 = view->pointForPosition({1, 10}).x();
        const int x1 = view->pointForPosition({1, 13}).x();
        const int x2 = view->pointForPosition({1, 16}).x();
        QVERIFY(std::abs(x1 - x0 - metrics.horizontalAdvance(QChar(0x2580))) <= 1);
        QVERIFY(std::abs(x2 - x1 - metrics.horizontalAdvance(QChar(0x2584))) <= 1);
        const int y = view->pointForPosition({1, 0}).y() + 3;
        // One pixel right of the boundary is nearer to it than to the next one, so the caret lands
        // at 13.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(x1 + 1, y));
        QCOMPARE(view->caretPosition(), (Position{1, 13}));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(x1 + 2, y));
        QCOMPARE(view->selectedText(), QStringLiteral("\u2584"));

        view->selectAll();
        view->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10 REM \u00a9 1984 \u00a35\n20 PRINT \"\u2580\u2584\""));
        view->copyWithOffsets();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("1234\t10 REM \u00a9 1984 \u00a35\n1240\t20 PRINT \"\u2580\u2584\"\n"));
    }

    // Enter on a credit line, or "Show in All Strings" on the line under
    // the pointer, asks for the AllStrings line it came from; an AllStrings
    // pane passes Enter on and has no such item.
    void creditLineAsksForItsAllStringsLine()
    {
        open();
        LineView* all = addPane();
        LineView* credits = addPane();
        all->setLines(&window->result, List::AllStrings);
        credits->setLines(&window->result, List::CreditLines);
        QVERIFY(exposed());
        QSignalSpy asked(credits, &LineView::showInAllStringsRequested);
        credits->setFocus();
        credits->setCaretPosition({1, 3});
        QTest::keyClick(credits, Qt::Key_Return);
        // The keypad's Enter is a separate key code from Return, so each is tried.
        QTest::keyClick(credits, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(asked.count(), 2);
        QCOMPARE(asked.at(0).at(0).value<std::size_t>(), std::size_t{2});
        QCOMPARE(asked.at(1).at(0).value<std::size_t>(), std::size_t{2});

        const QPoint onLine2 = credits->pointForPosition({2, 1}) + QPoint(0, 3);
        const auto enabled = contextMenu(credits, onLine2, QStringLiteral("&Show in All Strings"));
        QVERIFY(enabled.value(QStringLiteral("&Show in All Strings")));
        QCOMPARE(asked.count(), 3);
        QCOMPARE(asked.at(2).at(0).value<std::size_t>(), std::size_t{5});
        QCOMPARE(credits->caretPosition(), (Position{1, 3}));

        // The window's part of the jump.
        connect(credits, &LineView::showInAllStringsRequested, all, [all](std::size_t line) { all->showLine(line); });
        QTest::keyClick(credits, Qt::Key_Return);
        QCOMPARE(all->selectedText(), QStringLiteral("by A. N. Author"));

        QSignalSpy allAsked(all, &LineView::showInAllStringsRequested);
        all->setFocus();
        // Sent by hand rather than with keyClick, so the event can be examined afterwards. Key
        // events start out accepted, so the pane has to ignore it for a parent widget to get its
        // turn.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(all, &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(!contextMenu(all, {5, 5}, QString()).contains(QStringLiteral("&Show in All Strings")));
        QCOMPARE(allAsked.count(), 0);
    }
};

// Provides main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LineViewFeaturesTest)
#include "lineview_features_test.moc"
