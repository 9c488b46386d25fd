// LineView's painting: the lines in view with their marked matches, the
// selection, the rules between sources and the caret. Only the columns in
// view are measured and drawn, however long a line is.
#include "lineview/lineview_p.h"

#include <QPainter>

#include <algorithm>

using Position = LineView::Position;

namespace {

// Matches are marked in fixed colours, as most programs do, so that they read
// the same in light and dark themes; the current one stands out from the rest.
const QColor kMatch(255, 226, 102);
const QColor kCurrentMatch(255, 150, 50);
const QColor kMatchText(0, 0, 0);

} // namespace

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
    const int width = area.width();
    const Position caret = d->clamped(d->caret);
    const Position start = std::min(caret, d->clamped(d->anchor));
    const Position end = std::max(caret, d->clamped(d->anchor));
    const bool selecting = start != end;
    const QColor text = colours.color(group, QPalette::Text);
    const QColor highlight = colours.color(group, QPalette::Highlight);
    const QColor highlightedText = colours.color(group, QPalette::HighlightedText);
    // What the pane shows of the text, in text coordinates.
    const qreal left = d->scrollX - Private::kMarginX;
    const qreal right = left + width;

    // Marked columns of one row, drawn over its plain text in their colours.
    struct Mark {
        QRectF rect;
        std::size_t from;
        std::size_t to;
        QColor foreground;
    };
    std::vector<Mark> marks;

    for (int r = 0;; ++r) {
        const std::size_t row = first + static_cast<std::size_t>(r);
        const int top = Private::kMarginY + r * d->lineHeight;
        if (row >= n || top >= area.height())
            break;
        const std::size_t at = d->lineOf(row);
        const std::string_view line = d->line(row);
        const std::size_t from = d->columnAtX(row, left, false);
        std::size_t to = d->nextColumn(line, d->columnAtX(row, right, false));
        to = std::max(from, to);
        const qreal x = d->xOfColumn(row, from) - left;

        marks.clear();
        // Columns [a, b) as a rectangle of the row, `extra` pixels wider.
        auto mark = [&](std::size_t a, std::size_t b, qreal extra, const QColor& background, const QColor& foreground) {
            const qreal x0 = std::clamp<qreal>(d->xOfColumn(row, a) - left, -1, width + 1);
            const qreal x1 = std::clamp<qreal>(d->xOfColumn(row, b) - left + extra, -1, width + 1);
            if (x1 <= x0)
                return;
            const QRectF rect(x0, top, x1 - x0, d->lineHeight);
            painter.fillRect(rect, background);
            marks.push_back({rect, a, b, foreground});
        };
        if (d->highlighter) {
            d->ranges.clear();
            d->highlighter(at, line, Range{from, to}, d->ranges);
            for (const Range& range : d->ranges)
                if (range.begin < range.end && range.end >= from && range.begin <= to)
                    mark(range.begin, range.end, 0, kMatch, kMatchText);
        }
        if (d->hasCurrentMatch && d->currentMatchLine == at && d->currentMatch.begin < d->currentMatch.end)
            mark(d->currentMatch.begin, d->currentMatch.end, 0, kCurrentMatch, kMatchText);
        if (selecting && row >= start.line && row <= end.line) {
            // The line break of a selected line shows as a selected space.
            mark(row == start.line ? start.column : 0, row == end.line ? end.column : line.size(),
                 row < end.line ? d->advanceOf(' ') : 0, highlight, highlightedText);
        }

        if (to > from) {
            painter.setPen(text);
            painter.drawText(QPointF(x, top + d->ascent), d->textOf(line.substr(from, to - from)));
        }
        // Each marked piece again in its own colour, with a character to
        // spare on each side for glyphs that reach past their advance.
        for (const Mark& piece : marks) {
            const std::size_t a = std::max(from, d->previousColumn(line, piece.from));
            const std::size_t b = std::min(to, d->nextColumn(line, piece.to));
            if (b <= a)
                continue;
            painter.save();
            painter.setClipRect(piece.rect);
            painter.setPen(piece.foreground);
            painter.drawText(QPointF(d->xOfColumn(row, a) - left, top + d->ascent), d->textOf(line.substr(a, b - a)));
            painter.restore();
        }
    }
    d->paintSourceRules(painter, width);

    if (hasFocus() && d->caretShown && n > 0) {
        const QPoint at = d->pointOf(caret);
        if (at.y() < area.height() && at.y() + d->lineHeight > 0)
            painter.fillRect(QRect(at.x(), at.y(), 1, d->lineHeight), text);
    }
}
