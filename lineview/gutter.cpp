// LineView's gutter: each line's offset in hexadecimal and, when a scan read
// several sources, a label with the source's name at the first line of each
// source (and at the top of the view, so the source in view is always
// named), with a thin rule across the pane where one source gives way to the
// next; on a Structure pane, a mark beside each credit line, and beside
// each line of 16-bit text a "w", right of the offset. The gutter is a
// widget of its own left of the viewport, so the text's geometry, selecting
// and copying never see it.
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

// The label column's tooltip gives a source's whole name; a credit mark's
// says what it marks.
bool LineView::Gutter::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const Private& d = *view->d;
    const auto* help = static_cast<QHelpEvent*>(event);
    const qint64 offset = (help->pos().y() - Private::kMarginY) / d.lineHeight;
    const qint64 row = static_cast<qint64>(d.firstVisible()) + offset;
    const bool onRow = row >= 0 && static_cast<std::size_t>(row) < d.count();
    const std::size_t line = onRow ? d.lineOf(static_cast<std::size_t>(row)) : 0;
    if (d.showsSources() && help->pos().x() < d.labelsWidth && onRow) {
        QToolTip::showText(help->globalPos(), d.sourceName(line), this);
    } else if (d.creditsWidth > 0 && help->pos().x() >= d.labelsWidth + d.offsetsWidth && onRow && d.isCredit(line)) {
        QToolTip::showText(help->globalPos(), LineView::tr("Credit line"), this);
    } else if (const auto wide = d.creditsWidth > 0 && help->pos().x() >= d.labelsWidth + d.offsetsWidth && onRow
                                     ? d.wideEncoding(line)
                                     : std::nullopt) {
        QToolTip::showText(help->globalPos(),
                           *wide == harvest::Encoding::Utf16Be ? LineView::tr("16-bit text, big-endian")
                                                               : LineView::tr("16-bit text, little-endian"),
                           this);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

std::uint64_t LineView::Private::offsetOf(std::size_t line) const
{
    return result ? result->OffsetOf(list, line) : 0;
}

QString LineView::Private::offsetText(std::size_t line) const
{
    if (!hasOffsets())
        return {};
    return QString::number(offsetOf(line), 16).rightJustified(offsetDigits, QLatin1Char('0'));
}

// The source that list line `line` comes from; nullopt for the scanned
// file's own lines.
std::optional<std::size_t> LineView::Private::sourceOf(std::size_t line) const
{
    return result->SourceOf(list, line);
}

QString LineView::Private::sourceName(std::size_t line) const
{
    const std::optional<std::size_t> source = sourceOf(line);
    return source ? QString::fromStdString(result->Sources[*source].Name) : QString();
}

bool LineView::Private::isCredit(std::size_t line) const
{
    return list == List::Structure && result && line < result->Structure.Credit.size() && result->Structure.IsCredit(line);
}

std::optional<harvest::Encoding> LineView::Private::wideEncoding(std::size_t line) const
{
    if (!marksWide || line >= listSize())
        return std::nullopt;
    const std::optional<harvest::Encoding> encoding = result->EncodingOf(list, line);
    return encoding == harvest::Encoding::SevenBit ? std::nullopt : encoding;
}

std::optional<std::size_t> LineView::Private::allStringsLineOf(std::size_t line) const
{
    return result ? result->AllStringsLineOf(list, line) : std::nullopt;
}

void LineView::Private::measureGutter()
{
    // AllStrings offsets only grow within a source, so their largest is at
    // the end of one; structure lines are few, and looked at each.
    largestOffset = 0;
    marksCredits = false;
    marksWide = false;
    if (!result)
        return;
    marksWide = list != List::Structure && !result->Encodings.empty();
    const auto& all = result->AllStrings;
    result::ForEachSource(*result, [&](const result::SourceLines& source) {
        if (source.AllStrings.End > source.AllStrings.First)
            largestOffset = std::max(largestOffset, all.tag(source.AllStrings.End - 1));
    });
    if (list == List::Structure) {
        const result::StructureList& structure = result->Structure;
        for (std::size_t i = 0; i < structure.size(); ++i)
            largestOffset = std::max(largestOffset, structure.Offset(i));
        marksCredits = std::find(structure.Credit.begin(), structure.Credit.end(), 1) != structure.Credit.end();
    }
}

bool LineView::Private::startsSource(std::size_t row) const
{
    if (!showsSources() || row >= count())
        return false;
    return row == 0 || sourceOf(lineOf(row)) != sourceOf(lineOf(row - 1));
}

// Sizes the gutter's columns and makes room for them left of the viewport.
void LineView::Private::updateGutter()
{
    offsetDigits = 1;
    while (offsetDigits < 16 && (largestOffset >> (4 * offsetDigits)) != 0)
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

    creditsWidth = 0;
    if (marksCredits || marksWide) {
        const QFontMetricsF metrics(paintFont, q->viewport());
        const QChar mark(marksCredits ? kCreditMark : kWideMark);
        creditsWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(mark))) + 2 * kGutterPadding;
    }

    const int columns = offsetsWidth + labelsWidth + creditsWidth;
    gutterWidth = columns > 0 ? columns + 1 : 0;
    layOutSides();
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
            const QString name = sourceName(at);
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
        if (creditsWidth > 0 && (isCredit(at) || wideEncoding(at))) {
            painter.setPen(colours.color(group, QPalette::WindowText));
            painter.drawText(QPointF(labelsWidth + offsetsWidth + kGutterPadding, top + ascent),
                             QString(QChar(isCredit(at) ? kCreditMark : kWideMark)));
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
