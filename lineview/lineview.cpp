#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// Room between the viewport's edges and the text.
constexpr int kMarginX = 3;
constexpr int kMarginY = 1;
// On long lines the x of every kCheckpointStep-th character is kept, so that
// finding a column on a line of hundreds of megabytes does not walk it whole.
constexpr std::size_t kCheckpointStep = 4096;
constexpr std::size_t kCheckpointLines = 16;
constexpr int kAutoScrollInterval = 50;

bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

int clampToInt(qreal value)
{
    if (!(value > 0))
        return 0;
    if (value >= static_cast<qreal>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::ceil(value));
}

} // namespace

struct LineView::Private {
    explicit Private(LineView* view) : q(view) {}

    LineView* q;
    const harvest::LineList* lines = nullptr;

    // Measuring: the list is 7-bit ASCII, so one advance per character code
    // gives every width as a sum, without laying out any text.
    QFont paintFont;
    std::array<qreal, 128> advance{};
    qreal maxAdvance = 1;
    bool fixedPitch = false;
    int lineHeight = 1;
    int ascent = 0;
    qreal longest = 0;

    struct Checkpoints {
        std::size_t line;
        std::vector<qreal> x; // x[k] is the x of column k * kCheckpointStep
    };
    mutable std::vector<Checkpoints> checkpoints;

    Position caret;
    Position anchor;
    qreal goalX = -1; // the x that Up and Down keep; below 0 when unset

    QBasicTimer blinkTimer;
    bool caretShown = true;

    bool dragging = false;
    QPoint dragPoint;
    QBasicTimer autoScrollTimer;
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;

    std::size_t count() const { return lines ? lines->size() : 0; }
    std::string_view line(std::size_t index) const
    {
        return index < count() ? (*lines)[index] : std::string_view();
    }
    qreal advanceOf(char c) const { return advance[static_cast<unsigned char>(c) & 0x7F]; }

    qreal widthOf(std::string_view text) const
    {
        if (fixedPitch)
            return static_cast<qreal>(text.size()) * maxAdvance;
        qreal width = 0;
        for (char c : text)
            width += advanceOf(c);
        return width;
    }

    const std::vector<qreal>& checkpointsOf(std::size_t index, std::string_view text) const
    {
        for (const auto& entry : checkpoints)
            if (entry.line == index)
                return entry.x;
        if (checkpoints.size() >= kCheckpointLines)
            checkpoints.erase(checkpoints.begin());
        std::vector<qreal> x;
        x.reserve(text.size() / kCheckpointStep + 1);
        qreal sum = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i % kCheckpointStep == 0)
                x.push_back(sum);
            sum += advanceOf(text[i]);
        }
        checkpoints.push_back({index, std::move(x)});
        return checkpoints.back().x;
    }

    // x of `column` on line `index`, from the start of the line.
    qreal xOfColumn(std::size_t index, std::size_t column) const
    {
        const std::string_view text = line(index);
        column = std::min(column, text.size());
        if (fixedPitch)
            return static_cast<qreal>(column) * maxAdvance;
        std::size_t from = 0;
        qreal x = 0;
        if (column >= 2 * kCheckpointStep) {
            from = column / kCheckpointStep * kCheckpointStep;
            x = checkpointsOf(index, text)[column / kCheckpointStep];
        }
        return x + widthOf(text.substr(from, column - from));
    }

    // The column at `x` on line `index`: the place nearest to it, or with
    // `nearest` false the character that covers it.
    std::size_t columnAtX(std::size_t index, qreal x, bool nearest) const
    {
        const std::string_view text = line(index);
        if (!(x > 0) || text.empty())
            return 0;
        if (fixedPitch) {
            const qreal at = x / maxAdvance;
            const qreal column = nearest ? std::floor(at + 0.5) : std::floor(at);
            return column >= static_cast<qreal>(text.size()) ? text.size() : static_cast<std::size_t>(column);
        }
        std::size_t from = 0;
        qreal sum = 0;
        if (text.size() >= 2 * kCheckpointStep) {
            const auto& marks = checkpointsOf(index, text);
            const auto after = std::upper_bound(marks.begin(), marks.end(), x);
            const auto k = static_cast<std::size_t>(after - marks.begin()) - 1;
            from = k * kCheckpointStep;
            sum = marks[k];
        }
        for (std::size_t i = from; i < text.size(); ++i) {
            const qreal w = advanceOf(text[i]);
            if (x < sum + w)
                return nearest && x >= sum + w / 2 ? i + 1 : i;
            sum += w;
        }
        return text.size();
    }

    Position clamped(Position position) const
    {
        const std::size_t n = count();
        if (n == 0)
            return {};
        position.line = std::min(position.line, n - 1);
        position.column = std::min(position.column, line(position.line).size());
        return position;
    }

    Position endOfText() const
    {
        const std::size_t n = count();
        return n == 0 ? Position{} : Position{n - 1, line(n - 1).size()};
    }

    void updateMetrics()
    {
        paintFont = q->font();
        // Without kerning and shaping a line's glyphs sit exactly at the sums
        // of the advances below, so painting a piece of a line lines up.
        paintFont.setKerning(false);
        paintFont.setStyleStrategy(QFont::StyleStrategy(paintFont.styleStrategy() | QFont::PreferNoShaping));
        const QFontMetricsF metrics(paintFont, q->viewport());
        const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
        maxAdvance = 0;
        fixedPitch = true;
        for (int c = 0; c < 128; ++c) {
            advance[c] = c >= 0x20 && c < 0x7F ? metrics.horizontalAdvance(QLatin1Char(static_cast<char>(c))) : space;
            if (c >= 0x20 && c < 0x7F) {
                fixedPitch = fixedPitch && advance[c] == space;
                maxAdvance = std::max(maxAdvance, advance[c]);
            }
        }
        if (!(maxAdvance > 0)) {
            maxAdvance = 1;
            fixedPitch = true;
            advance.fill(1);
        }
        lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
        ascent = static_cast<int>(std::ceil(metrics.ascent()));
        checkpoints.clear();
    }

    // One pass over the line lengths; only a line that could be the longest
    // so far has its characters summed.
    void measure()
    {
        checkpoints.clear();
        longest = 0;
        if (!lines)
            return;
        for (std::string_view text : *lines) {
            if (static_cast<qreal>(text.size()) * maxAdvance <= longest)
                continue;
            longest = std::max(longest, widthOf(text));
        }
    }

    int linesPerPage() const
    {
        return std::max(1, (q->viewport()->height() - 2 * kMarginY) / lineHeight);
    }

    void updateScrollBars()
    {
        const int page = linesPerPage();
        const std::size_t n = count();
        const std::size_t lastTop = n > static_cast<std::size_t>(page) ? n - static_cast<std::size_t>(page) : 0;
        QScrollBar* vertical = q->verticalScrollBar();
        vertical->setSingleStep(1);
        vertical->setPageStep(page);
        vertical->setRange(0, static_cast<int>(std::min<std::size_t>(lastTop, INT_MAX)));

        const int width = q->viewport()->width();
        QScrollBar* horizontal = q->horizontalScrollBar();
        horizontal->setSingleStep(std::max(1, static_cast<int>(std::ceil(advance['x'] * 2))));
        horizontal->setPageStep(std::max(1, width));
        const qreal content = longest + 2 * kMarginX + 1;
        horizontal->setRange(0, clampToInt(content - width));
    }

    std::size_t firstVisible() const { return static_cast<std::size_t>(q->verticalScrollBar()->value()); }

    void ensureCaretVisible()
    {
        const std::size_t first = firstVisible();
        const auto page = static_cast<std::size_t>(linesPerPage());
        QScrollBar* vertical = q->verticalScrollBar();
        if (caret.line < first)
            vertical->setValue(static_cast<int>(std::min<std::size_t>(caret.line, INT_MAX)));
        else if (caret.line >= first + page)
            vertical->setValue(static_cast<int>(std::min<std::size_t>(caret.line - page + 1, INT_MAX)));

        QScrollBar* horizontal = q->horizontalScrollBar();
        const qreal x = kMarginX + xOfColumn(caret.line, caret.column);
        const int width = q->viewport()->width();
        const int left = horizontal->value();
        if (x < left + kMarginX)
            horizontal->setValue(clampToInt(x - kMarginX - width / 4));
        else if (x + 1 > left + width - kMarginX)
            horizontal->setValue(clampToInt(x + 1 - width + kMarginX + width / 4));
    }

    void restartBlinking()
    {
        caretShown = true;
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0 && q->hasFocus())
            blinkTimer.start(flash / 2, q);
        else
            blinkTimer.stop();
    }

    void moveCaret(Position position, bool extend, bool keepGoal = false)
    {
        const bool hadSelection = caret != anchor;
        caret = clamped(position);
        if (!extend)
            anchor = caret;
        if (!keepGoal)
            goalX = -1;
        restartBlinking();
        ensureCaretVisible();
        q->viewport()->update();
        if (hadSelection || caret != anchor)
            emit q->selectionChanged();
    }

    void select(Position from, Position to)
    {
        anchor = clamped(from);
        caret = clamped(to);
        goalX = -1;
        restartBlinking();
        ensureCaretVisible();
        q->viewport()->update();
        emit q->selectionChanged();
    }

    Position wordAround(Position at, bool toEnd) const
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

    Position nextWord(Position at) const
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

    Position previousWord(Position at) const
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

    Position verticalMove(std::ptrdiff_t lines) const
    {
        const std::size_t n = count();
        if (n == 0)
            return {};
        if (lines < 0 && caret.line == 0)
            return {0, 0};
        if (lines > 0 && caret.line + 1 >= n)
            return endOfText();
        std::size_t target;
        if (lines < 0)
            target = caret.line > static_cast<std::size_t>(-lines) ? caret.line - static_cast<std::size_t>(-lines) : 0;
        else
            target = std::min(n - 1, caret.line + static_cast<std::size_t>(lines));
        return {target, columnAtX(target, goalX, true)};
    }
};

LineView::LineView(QWidget* parent) : QAbstractScrollArea(parent), d(std::make_unique<Private>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    d->updateMetrics();
    d->updateScrollBars();
}

LineView::~LineView() = default;

void LineView::setLines(const harvest::LineList* lines)
{
    d->lines = lines;
    linesChanged();
}

const harvest::LineList* LineView::lines() const
{
    return d->lines;
}

void LineView::linesChanged()
{
    d->measure();
    const bool hadSelection = d->caret != d->anchor;
    d->caret = d->clamped(d->caret);
    d->anchor = d->clamped(d->anchor);
    d->updateScrollBars();
    viewport()->update();
    if (hadSelection)
        emit selectionChanged();
}

void LineView::moveCaretToStart()
{
    const bool hadSelection = d->caret != d->anchor;
    d->caret = d->anchor = Position{};
    d->goalX = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    d->restartBlinking();
    viewport()->update();
    if (hadSelection)
        emit selectionChanged();
}

bool LineView::hasSelection() const
{
    return d->clamped(d->caret) != d->clamped(d->anchor);
}

QString LineView::selectedText() const
{
    const Position start = selectionStart();
    const Position end = selectionEnd();
    if (start == end)
        return {};
    // The size first, so that a selection of millions of lines is copied
    // into one allocation.
    qsizetype size = 0;
    for (std::size_t i = start.line; i <= end.line; ++i) {
        const std::size_t length = d->line(i).size();
        const std::size_t from = i == start.line ? start.column : 0;
        const std::size_t to = i == end.line ? end.column : length;
        size += static_cast<qsizetype>(to - from) + (i < end.line ? 1 : 0);
    }
    QString text;
    text.reserve(size);
    for (std::size_t i = start.line; i <= end.line; ++i) {
        const std::string_view line = d->line(i);
        const std::size_t from = i == start.line ? start.column : 0;
        const std::size_t to = i == end.line ? end.column : line.size();
        text.append(QLatin1StringView(line.data() + from, static_cast<qsizetype>(to - from)));
        if (i < end.line)
            text.append(QLatin1Char('\n'));
    }
    return text;
}

LineView::Position LineView::caretPosition() const
{
    return d->clamped(d->caret);
}

LineView::Position LineView::selectionStart() const
{
    return std::min(d->clamped(d->caret), d->clamped(d->anchor));
}

LineView::Position LineView::selectionEnd() const
{
    return std::max(d->clamped(d->caret), d->clamped(d->anchor));
}

void LineView::setCaretPosition(Position position, bool extendSelection)
{
    d->moveCaret(position, extendSelection);
}

std::size_t LineView::firstVisibleLine() const
{
    return d->firstVisible();
}

int LineView::linesPerPage() const
{
    return d->linesPerPage();
}

qreal LineView::longestLineWidth() const
{
    return d->longest;
}

QPoint LineView::pointForPosition(Position position) const
{
    const auto first = static_cast<qint64>(d->firstVisible());
    const qint64 row = static_cast<qint64>(std::min<std::size_t>(position.line, LLONG_MAX / 2)) - first;
    const qreal x = kMarginX + d->xOfColumn(position.line, position.column) - horizontalScrollBar()->value();
    const qint64 y = kMarginY + row * d->lineHeight;
    return {static_cast<int>(std::clamp<qreal>(std::floor(x), INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<qint64>(y, INT_MIN, INT_MAX))};
}

LineView::Position LineView::positionAt(QPoint point) const
{
    const std::size_t n = d->count();
    if (n == 0)
        return {};
    const qint64 row = static_cast<qint64>(std::floor(static_cast<qreal>(point.y() - kMarginY) / d->lineHeight));
    const qint64 index = static_cast<qint64>(d->firstVisible()) + row;
    const std::size_t line = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), n - 1);
    const qreal x = point.x() - kMarginX + horizontalScrollBar()->value();
    return {line, d->columnAtX(line, x, true)};
}

void LineView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LineView::selectAll()
{
    const bool had = d->caret == Position{} && d->anchor == d->endOfText();
    d->anchor = Position{};
    d->caret = d->endOfText();
    d->goalX = -1;
    viewport()->update();
    if (!had)
        emit selectionChanged();
}

void LineView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette& colours = palette();
    const QRect area = viewport()->rect();
    painter.fillRect(area, colours.color(group, QPalette::Base));
    painter.setFont(d->paintFont);

    const std::size_t n = d->count();
    const std::size_t first = d->firstVisible();
    const int scrolled = horizontalScrollBar()->value();
    const int width = area.width();
    const Position start = selectionStart();
    const Position end = selectionEnd();
    const bool selecting = start != end;
    const QColor text = colours.color(group, QPalette::Text);
    const QColor highlight = colours.color(group, QPalette::Highlight);
    const QColor highlightedText = colours.color(group, QPalette::HighlightedText);
    // What the pane shows of the text, in text coordinates.
    const qreal left = scrolled - kMarginX;
    const qreal right = left + width;

    for (int row = 0;; ++row) {
        const std::size_t index = first + static_cast<std::size_t>(row);
        const int top = kMarginY + row * d->lineHeight;
        if (index >= n || top >= area.height())
            break;
        const std::string_view line = d->line(index);
        const std::size_t from = d->columnAtX(index, left, false);
        std::size_t to = std::min(line.size(), d->columnAtX(index, right, false) + 1);
        to = std::max(from, to);
        const qreal x = d->xOfColumn(index, from) - left;

        QRectF selected;
        if (selecting && index >= start.line && index <= end.line) {
            const std::size_t selFrom = index == start.line ? start.column : 0;
            const std::size_t selTo = index == end.line ? end.column : line.size();
            qreal x0 = d->xOfColumn(index, selFrom) - left;
            qreal x1 = d->xOfColumn(index, selTo) - left;
            // The line break of a selected line shows as a selected space.
            if (index < end.line)
                x1 += d->advanceOf(' ');
            x0 = std::clamp<qreal>(x0, -1, width + 1);
            x1 = std::clamp<qreal>(x1, -1, width + 1);
            if (x1 > x0)
                selected = QRectF(x0, top, x1 - x0, d->lineHeight);
        }
        if (!selected.isEmpty())
            painter.fillRect(selected, highlight);
        if (to > from) {
            const QString visible = QString::fromLatin1(line.data() + from, static_cast<qsizetype>(to - from));
            const QPointF baseline(x, top + d->ascent);
            painter.setPen(text);
            painter.drawText(baseline, visible);
            if (!selected.isEmpty()) {
                painter.save();
                painter.setClipRect(selected);
                painter.setPen(highlightedText);
                painter.drawText(baseline, visible);
                painter.restore();
            }
        }
    }

    if (hasFocus() && d->caretShown && n > 0) {
        const QPoint at = pointForPosition(d->clamped(d->caret));
        if (at.y() < area.height() && at.y() + d->lineHeight > 0)
            painter.fillRect(QRect(at.x(), at.y(), 1, d->lineHeight), text);
    }
}

void LineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->updateScrollBars();
}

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
        const bool extend = event->matches(move.select);
        if (!extend && !event->matches(move.move))
            continue;
        const Position caret = d->clamped(d->caret);
        const Position start = selectionStart();
        const Position end = selectionEnd();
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
                target.column = caret.column - 1;
            else if (caret.line > 0)
                target = {caret.line - 1, d->line(caret.line - 1).size()};
            break;
        case Right:
            if (collapse)
                target = end;
            else if (caret.column < line.size())
                target.column = caret.column + 1;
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
            vertical = true;
            if (d->goalX < 0)
                d->goalX = d->xOfColumn(caret.line, caret.column);
            const std::ptrdiff_t page = d->linesPerPage();
            const std::ptrdiff_t step = move.kind == Up ? -1 : move.kind == Down ? 1 : move.kind == PageUp ? -page : page;
            if (move.kind == PageUp || move.kind == PageDown) {
                // The view moves by a page along with the caret.
                QScrollBar* bar = verticalScrollBar();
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

void LineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position at = positionAt(point);
    if (d->sinceDoubleClick.isValid()
        && d->sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - d->doubleClickPoint).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        // A third click selects the whole line, with its line break.
        d->sinceDoubleClick.invalidate();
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

void LineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!d->dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    d->dragPoint = event->position().toPoint();
    d->moveCaret(positionAt(d->dragPoint), true);
    if (viewport()->rect().contains(d->dragPoint))
        d->autoScrollTimer.stop();
    else if (!d->autoScrollTimer.isActive())
        d->autoScrollTimer.start(kAutoScrollInterval, this);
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

void LineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position at = positionAt(point);
    // The character under the pointer, not the nearest place between two.
    const qreal x = point.x() - kMarginX + horizontalScrollBar()->value();
    const std::string_view line = d->line(at.line);
    Position under{at.line, d->columnAtX(at.line, x, false)};
    if (under.column >= line.size() && !line.empty())
        under.column = line.size() - 1; // past the end: the last character
    if (under.column < line.size() && isWordChar(line[under.column]))
        d->select(d->wordAround(under, false), d->wordAround(under, true));
    else // not in a word: that one character
        d->select(under, {under.line, std::min(under.column + 1, line.size())});
    d->dragging = true;
    d->dragPoint = point;
    d->sinceDoubleClick.start();
    d->doubleClickPoint = point;
}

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
    menu.exec(event->globalPos());
}

void LineView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    d->restartBlinking();
    viewport()->update();
}

void LineView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    d->blinkTimer.stop();
    viewport()->update();
}

void LineView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        d->updateMetrics();
        d->measure();
        d->updateScrollBars();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange) {
        viewport()->update();
    }
}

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
        d->moveCaret(positionAt(d->dragPoint), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LineView::scrollContentsBy(int, int)
{
    viewport()->update();
}
