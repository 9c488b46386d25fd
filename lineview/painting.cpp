// LineView's painting: the lines in view, the selection and the caret.
#include "lineview/lineview_p.h"

#include <QPainter>

#include <algorithm>

using Position = LineView::Position;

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
    const Position start = selectionStart();
    const Position end = selectionEnd();
    const bool selecting = start != end;
    const QColor text = colours.color(group, QPalette::Text);
    const QColor highlight = colours.color(group, QPalette::Highlight);
    const QColor highlightedText = colours.color(group, QPalette::HighlightedText);
    // What the pane shows of the text, in text coordinates.
    const qreal left = d->scrollX - Private::kMarginX;
    const qreal right = left + width;

    for (int row = 0;; ++row) {
        const std::size_t index = first + static_cast<std::size_t>(row);
        const int top = Private::kMarginY + row * d->lineHeight;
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
