// LineView's input: the caret and the selection, and how keys, the mouse and
// the context menu move them.
#include "lineview/lineview_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

using Position = LineView::Position;

namespace {

// Tests explicit ASCII ranges, so the result doesn't depend on the locale. A byte of a multi-byte
// UTF-8 character fails all of them and so separates words.
bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

} // namespace

// Brings a row and column inside the text now shown; the row comes first, since the column's limit
// is that row's length. A column equal to the length is valid: the caret then stands after the
// last character. With 3 rows, {7, 40} becomes row 2, at column 40 or that row's end if it is
// shorter.
LineView::Position LineView::Private::clamped(Position position) const
{
    const std::size_t n = count();
    if (n == 0)
        return {};
    position.line = std::min(position.line, n - 1);
    position.column = std::min(position.column, line(position.line).size());
    return position;
}

// The empty case is handled apart because n - 1 would wrap round to a huge row.
LineView::Position LineView::Private::endOfText() const
{
    const std::size_t n = count();
    return n == 0 ? Position{} : Position{n - 1, line(n - 1).size()};
}

// Shows the caret at once and begins a fresh interval, so it doesn't vanish just after a move.
// cursorFlashTime() covers a whole on-and-off cycle, hence the half: 1000 ms toggles every 500.
// With a time of zero or less, or without focus, the caret stays steady.
void LineView::Private::restartBlinking()
{
    caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0 && q->hasFocus())
        blinkTimer.start(flash / 2, q);
    else
        blinkTimer.stop();
}

// Moves the caret to a place given in rows, not list lines. The selection is whatever lies between
// anchor and caret, so extending it means leaving the anchor alone, and a plain move drops it by
// bringing the anchor along.
void LineView::Private::moveCaret(Position position, bool extend, bool keepGoal)
{
    // Read before the caret changes: the signal below must go out both when a selection disappears
    // and when one exists now, but not for a bare caret move.
    const bool hadSelection = caret != anchor;
    caret = clamped(position);
    if (!extend)
        anchor = caret;
    // A negative goalX means no goal; the next vertical move then measures a new one from the
    // caret.
    if (!keepGoal)
        goalX = -1;
    restartBlinking();
    ensureCaretVisible();
    q->viewport()->update();
    if (stripWidth > 0)
        thumbnails->update();
    updateAccessibility();
    if (hadSelection || caret != anchor)
        emit q->selectionChanged();
}

// Leaves the anchor at `from` and the caret at `to`, so a later extending move pulls the `to` end.
// It emits selectionChanged even if the selection is the same as before.
void LineView::Private::select(Position from, Position to)
{
    anchor = clamped(from);
    caret = clamped(to);
    goalX = -1;
    restartBlinking();
    ensureCaretVisible();
    q->viewport()->update();
    if (stripWidth > 0)
        thumbnails->update();
    updateAccessibility();
    emit q->selectionChanged();
}

// Finds one end of the word that `at` is in; callers ask twice, once for each end. In "foo_1 bar",
// column 2 gives 0 for the start and 5, just past the word, for the end.
LineView::Position LineView::Private::wordAround(Position at, bool toEnd) const
{
    const std::string_view text = line(at.line);
    std::size_t column = at.column;
    if (toEnd) {
        while (column < text.size() && isWordChar(text[column]))
            ++column;
    } else {
        while (column > 0 && isWordChar(text[column - 1]))
            --column;
    }
    return {at.line, column};
}

// Skips the rest of the current word, then whatever separates it from the next: in "ab, cd" column
// 1 leads to 4. Without a further word it stops at the row's end, and only from there does it go
// on to the next row. At the end of the last row it stays put.
LineView::Position LineView::Private::nextWord(Position at) const
{
    const std::string_view text = line(at.line);
    if (at.column >= text.size())
        return at.line + 1 < count() ? Position{at.line + 1, 0} : at;
    std::size_t column = at.column;
    while (column < text.size() && isWordChar(text[column]))
        ++column;
    while (column < text.size() && !isWordChar(text[column]))
        ++column;
    return {at.line, column};
}

// Skips separators backwards first, then the word before them, to land on a word's start: in "ab,
// cd" column 6 leads to 4, and 4 leads to 0. From column 0 it goes to the end of the previous row,
// or stays put on the first.
LineView::Position LineView::Private::previousWord(Position at) const
{
    if (at.column == 0)
        return at.line > 0 ? Position{at.line - 1, line(at.line - 1).size()} : at;
    const std::string_view text = line(at.line);
    std::size_t column = at.column;
    while (column > 0 && !isWordChar(text[column - 1]))
        --column;
    while (column > 0 && isWordChar(text[column - 1]))
        --column;
    return {at.line, column};
}

// Asks for the AllStrings line that credit or structure row `row` leads
// to; a beep says there is none.
void LineView::Private::requestAllStringsLine(std::size_t row)
{
    // The row is checked here as well as by callers, because the menu's action runs with a row
    // taken when the menu was built.
    if (!result || list == List::AllStrings || row >= count())
        return;
    if (const std::optional<std::size_t> line = allStringsLineOf(lineOf(row)))
        emit q->showInAllStringsRequested(*line);
    else
        QApplication::beep();
}

// Gives the place `lines` rows from the caret, negative for up, without moving anything. The
// caller must have set goalX first. Going up from the first row leads to the start of the text,
// and down from the last row to its end.
LineView::Position LineView::Private::verticalMove(std::ptrdiff_t lines) const
{
    const std::size_t n = count();
    if (n == 0)
        return {};
    if (lines < 0 && caret.line == 0)
        return {0, 0};
    if (lines > 0 && caret.line + 1 >= n)
        return endOfText();
    // Compared before subtracting, since an unsigned row would wrap below zero: 20 rows up from
    // row 5 gives row 0.
    std::size_t target;
    if (lines < 0)
        target = caret.line > static_cast<std::size_t>(-lines) ? caret.line - static_cast<std::size_t>(-lines) : 0;
    else
        target = std::min(n - 1, caret.line + static_cast<std::size_t>(lines));
    // Takes the place between characters nearest to goalX in the target row, not the same column
    // number, as characters may differ in width.
    return {target, columnAtX(target, goalX, true)};
}

// Handles copying, selecting all and Enter first, then looks the key up in a table of moves,
// computes the target from the caret and passes it to moveCaret. A key that matches nothing is
// left unaccepted.
void LineView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // The keypad's Enter carries KeypadModifier, so that one is let through; with any other
    // modifier, Enter is not taken here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && d->list != List::AllStrings && d->result
        && d->count() > 0 && !(event->modifiers() & ~Qt::KeypadModifier)) {
        d->activateRow(d->clamped(d->caret).line);
        return;
    }

    // Pairs the standard key that moves the caret with the one that moves it and extends the
    // selection. Qt maps both to the platform's own shortcuts.
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        int kind;
    };
    enum { Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, LineStart, LineEnd, TextStart, TextEnd };
    static constexpr Move moves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, LineStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, LineEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, TextStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TextEnd},
    };
    for (const Move& move : moves) {
        // The selecting key is tested first, so `extend` also tells which of the pair matched.
        const bool extend = event->matches(move.select);
        if (!extend && !event->matches(move.move))
            continue;
        // Caret and anchor are clamped before use, because line() is called with the caret's row
        // below.
        const Position caret = d->clamped(d->caret);
        const Position start = std::min(caret, d->clamped(d->anchor));
        const Position end = std::max(caret, d->clamped(d->anchor));
        // Only Left and Right use this; the other moves start from the caret even when a selection
        // is dropped.
        const bool collapse = !extend && start != end;
        const std::string_view line = d->line(caret.line);
        Position target = caret;
        bool vertical = false;
        switch (move.kind) {
        case Left:
            // With a selection, Left and Right first go to its ends.
            if (collapse)
                target = start;
            else if (caret.column > 0)
                target.column = d->previousColumn(line, caret.column);
            else if (caret.line > 0)
                target = {caret.line - 1, d->line(caret.line - 1).size()};
            break;
        case Right:
            if (collapse)
                target = end;
            else if (caret.column < line.size())
                target.column = d->nextColumn(line, caret.column);
            else if (caret.line + 1 < d->count())
                target = {caret.line + 1, 0};
            break;
        case WordLeft:
            target = d->previousWord(caret);
            break;
        case WordRight:
            target = d->nextWord(caret);
            break;
        case Up:
        case Down:
        case PageUp:
        case PageDown: {
            // Passed on to moveCaret as keepGoal, so a run of vertical moves shares one goalX. It
            // is measured only at the first of them: going from a long row through a short one to
            // another long row brings the caret back to about its old x.
            vertical = true;
            if (d->goalX < 0)
                d->goalX = d->xOfColumn(caret.line, caret.column);
            const std::ptrdiff_t page = d->linesPerPage();
            const std::ptrdiff_t step = move.kind == Up ? -1 : move.kind == Down ? 1 : move.kind == PageUp ? -page : page;
            if (move.kind == PageUp || move.kind == PageDown) {
                // The view moves by a page along with the caret.
                QScrollBar* bar = verticalScrollBar();
                // The sum is taken in 64 bits and clamped before it is narrowed to the bar's int,
                // so a large step can't overflow.
                bar->setValue(static_cast<int>(std::clamp<qint64>(qint64{bar->value()} + step, 0, bar->maximum())));
            }
            target = d->verticalMove(step);
            break;
        }
        case LineStart:
            target.column = 0;
            break;
        case LineEnd:
            target.column = line.size();
            break;
        case TextStart:
            target = {};
            break;
        case TextEnd:
            target = d->endOfText();
            break;
        }
        d->moveCaret(target, extend, vertical);
        return;
    }
    // Everything else, Tab included, goes on to the parent.
    event->ignore();
}

// Places the caret, or extends the selection with Shift, and starts a drag. It also recognises the
// third click, which Qt delivers as an ordinary press.
void LineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position at = d->rowPositionAt(point);
    // The press counts as a third click only if it comes soon enough after the double click and
    // close enough to it. Invalidating the timer lets each double click lead to one such selection
    // at most.
    if (d->sinceDoubleClick.isValid()
        && d->sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - d->doubleClickPoint).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        // A third click selects the whole line, with its line break.
        d->sinceDoubleClick.invalidate();
        // The break belongs to the selection when it ends at the start of the next row. The last
        // row has none after it, so there the selection ends at the row's end.
        const Position lineEnd = at.line + 1 < d->count() ? Position{at.line + 1, 0} : Position{at.line, d->line(at.line).size()};
        d->select({at.line, 0}, lineEnd);
        d->dragging = true;
        d->dragPoint = point;
        return;
    }
    d->moveCaret(at, event->modifiers() & Qt::ShiftModifier);
    d->dragging = true;
    d->dragPoint = point;
}

// Extends the selection to the pointer while the left button is held. Outside the viewport a timer
// takes over, since no move events arrive while the pointer is still. A running timer is not
// restarted, as each movement would then put off its next tick.
void LineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!d->dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    d->dragPoint = event->position().toPoint();
    d->moveCaret(d->rowPositionAt(d->dragPoint), true);
    if (viewport()->rect().contains(d->dragPoint))
        d->autoScrollTimer.stop();
    else if (!d->autoScrollTimer.isActive())
        d->autoScrollTimer.start(Private::kAutoScrollInterval, this);
}

void LineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        d->dragging = false;
        d->autoScrollTimer.stop();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Selects the word under the pointer, or a single character if it is not a word's. The anchor
// stays at the selection's start, so dragging on extends from there.
void LineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position at = d->rowPositionAt(point);
    // The character under the pointer, not the nearest place between two.
    const qreal x = point.x() - Private::kMarginX + d->scrollX;
    const std::string_view line = d->line(at.line);
    Position under{at.line, d->columnAtX(at.line, x, false)};
    if (under.column >= line.size() && !line.empty())
        under.column = line.size() - 1; // past the end: the last character
    if (under.column < line.size() && isWordChar(line[under.column]))
        d->select(d->wordAround(under, false), d->wordAround(under, true));
    else // not in a word: that one character
        d->select(under, {under.line, d->nextColumn(line, under.column)});
    d->dragging = true;
    d->dragPoint = point;
    // Time and place are kept for mousePressEvent, which compares the next press with them.
    d->sinceDoubleClick.start();
    d->doubleClickPoint = point;
}

// Builds the menu afresh each time, so what is enabled matches the selection and list of the
// moment.
void LineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("LineViewMenu"));
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &LineView::copy);
    copyAction->setObjectName(QStringLiteral("copyAction"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* selectAllAction = menu.addAction(tr("Select &All"), this, &LineView::selectAll);
    selectAllAction->setObjectName(QStringLiteral("selectAllAction"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(d->count() > 0);
    QAction* copyOffsetsAction = menu.addAction(tr("Copy with &Offsets"), this, &LineView::copyWithOffsets);
    copyOffsetsAction->setObjectName(QStringLiteral("copyWithOffsetsAction"));
    copyOffsetsAction->setEnabled(hasSelection() && d->hasOffsets());
    if (d->list != List::AllStrings && d->result) {
        // The line under the pointer (or the thumbnail), or the caret's when
        // the keyboard opened the menu.
        std::size_t row = d->clamped(d->caret).line;
        if (event->reason() == QContextMenuEvent::Mouse && d->count() > 0) {
            const QPoint point = viewport()->mapFromGlobal(event->globalPos());
            const QPoint onStrip = d->thumbnails->mapFromGlobal(event->globalPos());
            // A thumbnail gives a list line, which has to be turned into a row; if that line is
            // filtered out, the next one shown is used.
            if (viewport()->rect().contains(point))
                row = d->rowPositionAt(point).line;
            else if (const auto thumbnail = d->stripWidth > 0 ? d->thumbnailAt(onStrip) : std::nullopt)
                row = d->rowAtOrAfter(thumbnail->line);
        }
        menu.addSeparator();
        // The row is captured by value, so the action keeps to the line the menu was opened on.
        QAction* showAction = menu.addAction(tr("&Show in All Strings"), this, [this, row] { d->requestAllStringsLine(row); });
        showAction->setObjectName(QStringLiteral("showInAllStringsAction"));
        showAction->setEnabled(d->count() > 0);
        if (row < d->count() && d->pictureOf(d->lineOf(row)) && !d->pictureActions.isEmpty()) {
            menu.addSeparator();
            for (QAction* action : std::as_const(d->pictureActions)) {
                if (!action)
                    continue;
                // The data is the list line, not the row, and is set anew at each opening because
                // the same actions are used again for other pictures. QMenu doesn't take ownership
                // of an action added this way, so they outlive this menu.
                action->setData(QVariant::fromValue<qulonglong>(d->lineOf(row)));
                menu.addAction(action);
            }
        }
    }
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

// The whole pane is repainted, not just the caret, because the colours of the gutter and its rules
// depend on focus.
void LineView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    d->restartBlinking();
    d->updateAll();
}

void LineView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    d->blinkTimer.stop();
    d->updateAll();
}

// Serves two timers: one toggles the caret, the other carries on a drag whose pointer has left the
// viewport.
void LineView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == d->blinkTimer.timerId()) {
        d->caretShown = !d->caretShown;
        viewport()->update();
    } else if (event->timerId() == d->autoScrollTimer.timerId()) {
        // The pointer is held outside the viewport: moving the caret towards
        // it scrolls the view, by more the further out it is.
        if (!d->dragging) {
            d->autoScrollTimer.stop();
            return;
        }
        // dragPoint is relative to the viewport, so after each scroll the same point lies over
        // other text and the selection keeps growing while the mouse is still.
        d->moveCaret(d->rowPositionAt(d->dragPoint), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
