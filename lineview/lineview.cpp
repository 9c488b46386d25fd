// LineView's interface: what it shows, the caret and selection as others
// see them, copying, and the events that concern the whole pane.
#include "lineview/lineview_p.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>


LineView::LineView(QWidget* parent) : QAbstractScrollArea(parent), d(std::make_unique<Private>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { d->horizontalBarMoved(value); });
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
    d->setScrollX(0);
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
    const qreal x = Private::kMarginX + d->xOfColumn(position.line, position.column) - d->scrollX;
    const qint64 y = Private::kMarginY + row * d->lineHeight;
    return {static_cast<int>(std::clamp<qreal>(std::floor(x), INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<qint64>(y, INT_MIN, INT_MAX))};
}

LineView::Position LineView::positionAt(QPoint point) const
{
    const std::size_t n = d->count();
    if (n == 0)
        return {};
    const qint64 row = static_cast<qint64>(std::floor(static_cast<qreal>(point.y() - Private::kMarginY) / d->lineHeight));
    const qint64 index = static_cast<qint64>(d->firstVisible()) + row;
    const std::size_t line = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), n - 1);
    const qreal x = point.x() - Private::kMarginX + d->scrollX;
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

void LineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->updateScrollBars();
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

void LineView::scrollContentsBy(int, int)
{
    viewport()->update();
}
