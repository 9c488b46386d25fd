// LineView's thumbnails: on a Structure pane whose result has pictures, a
// strip right of the viewport shows each picture beside the line that names
// it, at half its size, or smaller where the next picture's line is nearer
// than that (so that thumbnails never overlap and stay beside their lines)
// or the pane is lower. A thumbnail starts at its line's top, or higher
// where that keeps it whole in view.
// Only the thumbnails in view are drawn, each once until the lists change.
// Panes without pictures have no strip and never come here while painting.
#include "lineview/lineview_p.h"

#include "lineview/screenimage.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

LineView::Thumbnails::Thumbnails(LineView* view) : QWidget(view), view(view)
{
    setObjectName(QStringLiteral("LineViewThumbnails"));
    setAccessibleName(LineView::tr("Pictures"));
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    hide();
}

void LineView::Thumbnails::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    view->d->paintThumbnails(painter, rect());
}

// A click on a thumbnail puts the caret on its line and asks for the picture.
void LineView::Thumbnails::mousePressEvent(QMouseEvent* event)
{
    Private& d = *view->d;
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<Private::PlacedThumbnail> hit = d.thumbnailAt(event->position().toPoint());
    if (!hit)
        return;
    view->setFocus(Qt::MouseFocusReason);
    d.moveCaret({d.rowAtOrAfter(hit->line), 0}, false);
    emit view->pictureRequested(hit->line);
}

void LineView::Thumbnails::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(view->d->thumbnailAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LineView::Thumbnails::wheelEvent(QWheelEvent* event)
{
    QCoreApplication::sendEvent(view->viewport(), event);
}

// The pane's menu, for the thumbnail's line: the scroll area takes a mouse's
// context menu only from its viewport.
void LineView::Thumbnails::contextMenuEvent(QContextMenuEvent* event)
{
    QCoreApplication::sendEvent(view->viewport(), event);
}

// A thumbnail's tooltip names the picture.
bool LineView::Thumbnails::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const Private& d = *view->d;
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<Private::PlacedThumbnail> hit = d.thumbnailAt(help->pos())) {
        const std::string& name = d.result->Structure.Pictures[hit->picture].Name;
        QToolTip::showText(help->globalPos(), LineView::tr("%1: click to view").arg(QString::fromStdString(name)), this);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void LineView::Private::measurePictures()
{
    thumbnailImages.assign(showsPictures() ? result->Structure.Pictures.size() : 0, QImage());
}

void LineView::Private::updateStrip()
{
    stripWidth = showsPictures() ? kThumbnailWidth + 2 * kThumbnailGap + 1 : 0;
    layOutSides();
    thumbnails->update();
}

std::vector<LineView::Private::PlacedThumbnail> LineView::Private::placeThumbnails() const
{
    std::vector<PlacedThumbnail> placed;
    const std::size_t n = count();
    if (!showsPictures() || n == 0)
        return placed;
    const std::vector<result::StructurePicture>& pictures = result->Structure.Pictures;
    const int height = q->viewport()->height();
    const std::size_t first = firstVisible();
    // Rows above the view whose thumbnails may still reach into it, and the
    // last row in view.
    const auto reach = static_cast<std::size_t>((kThumbnailHeight + kThumbnailGap) / lineHeight + 1);
    const std::size_t from = first - std::min(first, reach);
    const std::size_t last = std::min(n - 1, first + static_cast<std::size_t>(height / lineHeight) + 1);

    // The pictures shown on those rows, and the next one shown after them:
    // it may make the last one smaller.
    struct Shown {
        std::size_t picture;
        std::size_t line;
        std::size_t row;
    };
    std::vector<Shown> shown;
    auto at = std::lower_bound(pictures.begin(), pictures.end(), lineOf(from),
                               [](const result::StructurePicture& picture, std::size_t line) { return picture.Line < line; });
    for (; at != pictures.end(); ++at) {
        const std::size_t row = rowAtOrAfter(at->Line);
        if (row >= n)
            break;
        if (lineOf(row) != at->Line)
            continue; // filtered out
        shown.push_back({static_cast<std::size_t>(at - pictures.begin()), at->Line, row});
        if (row > last)
            break;
    }

    // A pane lower than a thumbnail shows smaller ones, whole.
    const int tallest = std::min(kThumbnailHeight, height - kMarginY - kThumbnailGap);
    int previousBottom = INT_MIN / 2;
    for (std::size_t i = 0; i < shown.size() && shown[i].row <= last; ++i) {
        const qint64 top = kMarginY + (static_cast<qint64>(shown[i].row) - static_cast<qint64>(first)) * lineHeight;
        qint64 room = tallest;
        if (i + 1 < shown.size())
            room = std::min<qint64>(room, static_cast<qint64>(shown[i + 1].row - shown[i].row) * lineHeight - kThumbnailGap);
        const int h = static_cast<int>(std::max<qint64>(room, std::max(1, lineHeight - kThumbnailGap)));
        const int w = h * kThumbnailWidth / kThumbnailHeight;
        int y = static_cast<int>(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2));
        // A thumbnail whose line is wholly in view but which would run past
        // the bottom is lifted to show whole, still beside its line, as far
        // as the one above it allows.
        if (y >= 0 && y + lineHeight <= height && y + h > height - kThumbnailGap)
            y = std::max(height - kThumbnailGap - h, previousBottom + kThumbnailGap);
        previousBottom = y + h;
        // Centred across the strip, whatever its size.
        const QRect rect(1 + (stripWidth - 1 - w) / 2, y, w, h);
        if (rect.bottom() >= 0 && rect.top() < height)
            placed.push_back({shown[i].picture, shown[i].line, rect});
    }
    return placed;
}

const QImage& LineView::Private::thumbnailImage(std::size_t picture) const
{
    QImage& image = thumbnailImages[picture];
    if (image.isNull()) {
        // The picture alone, without its border: the thumbnail's frame
        // stands for it.
        const result::StructurePicture& shown = result->Structure.Pictures[picture];
        image = ScreenImage(zx::RenderScreen(shown.Bytes, std::nullopt))
                    .scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void LineView::Private::paintThumbnails(QPainter& painter, const QRect& area) const
{
    const QPalette::ColorGroup group = q->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette& colours = q->palette();
    painter.fillRect(area, colours.color(group, QPalette::Window));
    painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), colours.color(group, QPalette::Mid));
    // The caret's line's thumbnail is framed as a selection: Enter opens it.
    const bool framesCaret = q->hasFocus() && count() > 0;
    const std::size_t caretLine = framesCaret ? lineOf(clamped(caret).line) : 0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const PlacedThumbnail& thumbnail : placeThumbnails()) {
        if (thumbnail.picture < thumbnailImages.size())
            painter.drawImage(thumbnail.rect, thumbnailImage(thumbnail.picture));
        const bool current = framesCaret && caretLine == thumbnail.line;
        painter.setPen(colours.color(group, current ? QPalette::Highlight : QPalette::Mid));
        painter.drawRect(thumbnail.rect.adjusted(-1, -1, 0, 0));
    }
}

std::optional<LineView::Private::PlacedThumbnail> LineView::Private::thumbnailAt(QPoint point) const
{
    for (const PlacedThumbnail& thumbnail : placeThumbnails())
        if (thumbnail.rect.contains(point))
            return thumbnail;
    return std::nullopt;
}

void LineView::Private::activateRow(std::size_t row)
{
    if (row >= count())
        return;
    const std::size_t line = lineOf(row);
    if (pictureOf(line))
        emit q->pictureRequested(line);
    else
        requestAllStringsLine(row);
}

const result::StructurePicture* LineView::pictureOf(std::size_t line) const
{
    return d->pictureOf(line);
}

QRect LineView::thumbnailRect(std::size_t line) const
{
    for (const Private::PlacedThumbnail& thumbnail : d->placeThumbnails())
        if (thumbnail.line == line)
            return thumbnail.rect.translated(d->thumbnails->pos());
    return {};
}

int LineView::pictureRoom() const
{
    if (!d->showsPictures())
        return 0;
    // From the style, not the viewport: the pane may not be laid out yet.
    return 2 * frameWidth() + horizontalScrollBar()->sizeHint().height() + Private::kMarginY
           + Private::kThumbnailHeight + Private::kThumbnailGap;
}

void LineView::setPictureActions(const QList<QAction*>& actions)
{
    d->pictureActions.clear();
    for (QAction* action : actions)
        d->pictureActions.append(action);
}
