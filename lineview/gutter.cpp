// LineView's gutter: each line's offset in hexadecimal and, when a scan read
// several sources, a label with the source's name at the first line of each
// source (and at the top of the view, so the source in view is always
// named), with a thin rule across the pane where one source gives way to the
// next. The gutter is a widget of its own left of the viewport, so the text's
// geometry, selecting and copying never see it.
#include "lineview/lineview_p.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

LineView::Gutter::Gutter(LineView* view) : QWidget(view), view(view)
{
    setObjectName(QStringLiteral("LineViewGutter"));
    setCursor(Qt::ArrowCursor);
}

void LineView::Gutter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    view->d->paintGutter(painter, rect());
}

// A click beside a line puts the caret at its start.
void LineView::Gutter::mousePressEvent(QMouseEvent* event)
{
    Private& d = *view->d;
    if (event->button() != Qt::LeftButton || d.count() == 0)
        return;
    const qint64 offset = static_cast<qint64>(std::floor(event->position().y() - Private::kMarginY)) / d.lineHeight;
    const auto row = static_cast<std::size_t>(std::max<qint64>(0, static_cast<qint64>(d.firstVisible()) + offset));
    view->setFocus(Qt::MouseFocusReason);
    d.moveCaret({std::min(row, d.count() - 1), 0}, event->modifiers() & Qt::ShiftModifier);
}

// The wheel scrolls the text beside the gutter too.
void LineView::Gutter::wheelEvent(QWheelEvent* event)
{
    QCoreApplication::sendEvent(view->viewport(), event);
}

// The label column's tooltip gives a source's whole name.
bool LineView::Gutter::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const Private& d = *view->d;
    const auto* help = static_cast<QHelpEvent*>(event);
    const qint64 offset = (help->pos().y() - Private::kMarginY) / d.lineHeight;
    const qint64 row = static_cast<qint64>(d.firstVisible()) + offset;
    if (d.showsSources() && help->pos().x() < d.labelsWidth && row >= 0 && static_cast<std::size_t>(row) < d.count()) {
        const auto& source = d.result->Sources[d.sourceOf(d.lineOf(static_cast<std::size_t>(row)))];
        QToolTip::showText(help->globalPos(), QString::fromStdString(source.Name), this);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

std::uint64_t LineView::Private::offsetOf(std::size_t line) const
{
    if (!result || line >= listSize())
        return 0;
    if (list == List::AllStrings)
        return result->Offset(line);
    const std::size_t at = result->AllStringsLine(line);
    return at < result->AllStrings.size() ? result->Offset(at) : 0;
}

QString LineView::Private::offsetText(std::size_t line) const
{
    if (!hasOffsets())
        return {};
    return QString::number(offsetOf(line), 16).rightJustified(offsetDigits, QLatin1Char('0'));
}

// The index in Sources of the source that list line `line` comes from.
std::size_t LineView::Private::sourceOf(std::size_t line) const
{
    const auto& sources = result->Sources;
    const bool credits = list == List::CreditLines;
    const auto after = std::upper_bound(sources.begin(), sources.end(), line, [credits](std::size_t at, const auto& source) {
        return at < (credits ? source.FirstCredit : source.FirstLine);
    });
    return after == sources.begin() ? 0 : static_cast<std::size_t>(after - sources.begin()) - 1;
}

bool LineView::Private::startsSource(std::size_t row) const
{
    if (!showsSources() || row >= count())
        return false;
    return row == 0 || sourceOf(lineOf(row)) != sourceOf(lineOf(row - 1));
}

// Sizes the gutter's columns and makes room for it left of the viewport.
void LineView::Private::updateGutter()
{
    // Offsets only grow within a source, so the largest is at the end of one.
    std::uint64_t largest = 0;
    if (result && !result->AllStrings.empty()) {
        const auto& all = result->AllStrings;
        for (std::size_t i = 0; i < result->Sources.size(); ++i) {
            const std::size_t end = i + 1 < result->Sources.size() ? result->Sources[i + 1].FirstLine : all.size();
            if (end > result->Sources[i].FirstLine && end <= all.size())
                largest = std::max(largest, all.tag(end - 1));
        }
        largest = std::max(largest, all.tag(all.size() - 1));
    }
    offsetDigits = 1;
    while (offsetDigits < 16 && (largest >> (4 * offsetDigits)) != 0)
        ++offsetDigits;
    qreal digit = 0;
    for (char c : std::string_view("0123456789abcdef"))
        digit = std::max(digit, advanceOf(c));
    offsetsWidth = offsetsVisible && hasOffsets() ? static_cast<int>(std::ceil(offsetDigits * digit)) + 2 * kGutterPadding : 0;

    labelsWidth = 0;
    if (showsSources()) {
        // Wide enough for the longest name, up to a quarter of the pane;
        // longer names are elided. Non-ASCII characters count as the widest.
        const qreal most = std::max(6 * maxAdvance, q->width() / 4.0);
        qreal widest = 0;
        for (const auto& source : result->Sources) {
            qreal width = 0;
            for (char c : source.Name) {
                const auto byte = static_cast<unsigned char>(c);
                width += byte < 0x80 ? advanceOf(c) : byte >= 0xC0 ? maxAdvance : 0;
            }
            widest = std::max(widest, width);
            if (widest >= most)
                break;
        }
        labelsWidth = static_cast<int>(std::ceil(std::min(widest, most))) + 2 * kGutterPadding;
    }

    const int width = offsetsWidth + labelsWidth > 0 ? offsetsWidth + labelsWidth + 1 : 0;
    if (width != gutterWidth) {
        gutterWidth = width;
        q->setViewportMargins(gutterWidth, 0, 0, 0);
    }
    const QRect port = q->viewport()->geometry();
    gutter->setGeometry(port.left() - gutterWidth, port.top(), gutterWidth, port.height());
    gutter->setVisible(gutterWidth > 0);
    gutter->update();
}

void LineView::Private::paintGutter(QPainter& painter, const QRect& area) const
{
    const QPalette::ColorGroup group = q->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette& colours = q->palette();
    painter.fillRect(area, colours.color(group, QPalette::Window));
    painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), colours.color(group, QPalette::Mid));
    painter.setFont(paintFont);
    const QFontMetricsF metrics(paintFont, q->viewport());

    const std::size_t n = count();
    const std::size_t first = firstVisible();
    for (int r = 0;; ++r) {
        const std::size_t row = first + static_cast<std::size_t>(r);
        const int top = kMarginY + r * lineHeight;
        if (row >= n || top >= area.height())
            break;
        const std::size_t at = lineOf(row);
        if (labelsWidth > 0 && (r == 0 || startsSource(row))) {
            const QString name = QString::fromStdString(result->Sources[sourceOf(at)].Name);
            painter.setPen(colours.color(group, QPalette::WindowText));
            painter.drawText(QPointF(kGutterPadding, top + ascent),
                             metrics.elidedText(name, Qt::ElideMiddle, labelsWidth - 2 * kGutterPadding));
        }
        if (offsetsWidth > 0) {
            const QString text = offsetText(at);
            qreal width = 0;
            for (QChar c : text)
                width += advanceOf(static_cast<char>(c.unicode()));
            painter.setPen(colours.color(group, QPalette::PlaceholderText));
            painter.drawText(QPointF(labelsWidth + offsetsWidth - kGutterPadding - width, top + ascent), text);
        }
    }
    paintSourceRules(painter, area.width() - 1);
}

// A thin rule above each row that starts a source, but the first row.
void LineView::Private::paintSourceRules(QPainter& painter, int width) const
{
    if (!showsSources())
        return;
    const QColor rule = q->palette().color(q->hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Mid);
    const std::size_t first = firstVisible();
    const int height = q->viewport()->height();
    for (int r = 0;; ++r) {
        const std::size_t row = first + static_cast<std::size_t>(r);
        const int top = kMarginY + r * lineHeight;
        if (row >= count() || top >= height)
            break;
        if (row > 0 && startsSource(row))
            painter.fillRect(QRect(0, top, width, 1), rule);
    }
}
