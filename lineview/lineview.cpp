// LineView's interface: what it shows and how (list, offsets, filtered view,
// marked matches), the caret and selection as others see them, copying, and
// the events that concern the whole pane.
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
    // Both side widgets must exist before updateGutter runs, since its layOutSides sets the
    // geometry of each.
    d->gutter = new Gutter(this);
    d->thumbnails = new Thumbnails(this);
    Private::installAccessibility();
    d->updateMetrics();
    d->updateGutter();
    d->updateScrollBars();
}

// Defined here, where Private is a complete type, as destroying the unique_ptr requires.
LineView::~LineView() = default;

void LineView::Private::updateAll()
{
    q->viewport()->update();
    gutter->update();
    if (stripWidth > 0)
        thumbnails->update();
}

// Reserves margins for the gutter and the thumbnail strip, then places both beside the viewport.
// New margins can resize the viewport, which leads back here through resizeEvent and updateGutter;
// comparing first ends that loop.
void LineView::Private::layOutSides()
{
    const QMargins margins(gutterWidth, 0, stripWidth, 0);
    if (q->viewportMargins() != margins)
        q->setViewportMargins(margins);
    // Read after the margins are set, since they decide where the viewport lies. QRect::right() is
    // the last column inside, hence the + 1 for the strip.
    const QRect port = q->viewport()->geometry();
    gutter->setGeometry(port.left() - gutterWidth, port.top(), gutterWidth, port.height());
    gutter->setVisible(gutterWidth > 0);
    thumbnails->setGeometry(port.right() + 1, port.top(), stripWidth, port.height());
    thumbnails->setVisible(stripWidth > 0);
}

// Shows a bare list, without a scan result, so measureGutter finds no offsets or marks. Only the
// pointer is kept: the list must outlive its use here.
void LineView::setLines(const harvest::LineList* lines)
{
    d->result = nullptr;
    d->list = List::AllStrings;
    d->utf8 = false;
    d->lines = lines;
    d->rows.reset();
    d->hasCurrentMatch = false;
    linesChanged();
    d->updateAccessibility(true);
}

// Shows one of a result's lists; a null result leaves the pane without lines. The result is kept
// by pointer and must stay alive as long as it is shown.
void LineView::setLines(const result::ScanResult* result, List list)
{
    d->result = result;
    d->list = list;
    d->utf8 = list == List::Structure;
    d->lines = !result                     ? nullptr
               : list == List::AllStrings  ? &result->AllStrings
               : list == List::CreditLines ? &result->CreditLines
                                           : &result->Structure.Lines;
    // The filter and the current match refer to lines of the former list, so they are dropped
    // before linesChanged measures the new one.
    d->rows.reset();
    d->hasCurrentMatch = false;
    linesChanged();
    d->updateAccessibility(true);
}

const harvest::LineList* LineView::lines() const
{
    return d->lines;
}

const result::ScanResult* LineView::result() const
{
    return d->result;
}

LineView::List LineView::list() const
{
    return d->list;
}

// Measures everything again after the lines have changed. Cached values are discarded first, and
// the measuring comes before updateGutter, which sizes its columns from the largest offset and
// marks found there. Caret and anchor stay where they are unless the text has become too short for
// them.
void LineView::linesChanged()
{
    d->checkpoints.clear();
    d->longestAll = -1;
    d->measure();
    d->measureGutter();
    d->measurePictures();
    // Taken before clamping, which may bring caret and anchor together and so end the selection.
    const bool hadSelection = d->caret != d->anchor;
    d->caret = d->clamped(d->caret);
    d->anchor = d->clamped(d->anchor);
    d->updateStrip();
    d->updateGutter();
    d->updateScrollBars();
    d->updateAll();
    if (hadSelection)
        emit selectionChanged();
}

// Scrolls to the top left itself and sets the caret directly, so the view ends at the origin.
void LineView::moveCaretToStart()
{
    const bool hadSelection = d->caret != d->anchor;
    d->caret = d->anchor = Position{};
    d->goalX = -1;
    verticalScrollBar()->setValue(0);
    d->setScrollX(0);
    d->restartBlinking();
    viewport()->update();
    d->updateAccessibility();
    if (hadSelection)
        emit selectionChanged();
}

// Showing or hiding offsets changes the gutter's width and with it the viewport's, so the scroll
// bars are updated after the gutter.
void LineView::setOffsetsVisible(bool visible)
{
    if (visible == d->offsetsVisible)
        return;
    d->offsetsVisible = visible;
    d->updateGutter();
    d->updateScrollBars();
    d->updateAll();
}

bool LineView::offsetsVisible() const
{
    return d->offsetsVisible;
}

// Checks the line against the list's size, which the private function it calls doesn't do.
QString LineView::offsetText(std::size_t line) const
{
    return line < d->listSize() ? d->offsetText(line) : QString();
}

// Changes which lines are shown while keeping the caret, the selection and the caret's height on
// screen. Row numbers mean other lines under a new filter, so caret and anchor are turned into
// list lines before the rows are replaced and back into rows afterwards.
void LineView::setVisibleRows(std::shared_ptr<const std::vector<std::size_t>> rows)
{
    // Caret and anchor as list lines, and where the caret sat in the view.
    const Position caret = d->clamped(d->caret);
    const Position anchor = d->clamped(d->anchor);
    const Position caretLine = d->toLine(caret);
    const Position anchorLine = d->toLine(anchor);
    const std::size_t first = d->firstVisible();
    const auto page = static_cast<std::size_t>(d->linesPerPage());
    const bool caretInView = caret.line >= first && caret.line < first + page;
    // How many rows below the top of the view the caret stood; the min keeps this from wrapping
    // when the caret is above the view.
    const std::size_t screenRow = caret.line - std::min(caret.line, first);

    d->rows = std::move(rows);
    d->measure();
    // A line that is not shown gives way to the start of the next one shown.
    auto toRow = [this](Position at) {
        const Position row = d->clamped(d->toRow(at));
        return d->count() > 0 && d->lineOf(row.line) == at.line ? row : Position{row.line, 0};
    };
    d->caret = toRow(caretLine);
    d->anchor = toRow(anchorLine);
    d->goalX = -1;
    d->updateScrollBars();
    // With the first row at 10 and the caret on row 12, the caret is 2 rows down; if its line
    // becomes row 5, the view now starts at row 3. A caret that was out of view has no height to
    // keep, so its line is centred instead.
    if (caretInView)
        d->setFirstVisible(d->caret.line - std::min(d->caret.line, screenRow));
    else
        centreOnLine(caretLine.line);
    d->ensureCaretVisible();
    d->updateAll();
    // The local caret and anchor still hold the old places, so this reports a selection that
    // existed before or exists now.
    if (caret != anchor || d->caret != d->anchor)
        emit selectionChanged();
}

const std::shared_ptr<const std::vector<std::size_t>>& LineView::visibleRows() const
{
    return d->rows;
}

std::size_t LineView::rowCount() const
{
    return d->count();
}

// A row past the end gives the list's size, which is no valid line.
std::size_t LineView::lineOfRow(std::size_t row) const
{
    return row < d->count() ? d->lineOf(row) : d->listSize();
}

// rowAtOrAfter settles for the next line shown when this one is filtered out, so the match has to
// be confirmed.
std::optional<std::size_t> LineView::rowOfLine(std::size_t line) const
{
    const std::size_t row = d->rowAtOrAfter(line);
    if (row < d->count() && d->lineOf(row) == line)
        return row;
    return std::nullopt;
}

void LineView::setHighlighter(Highlighter highlighter)
{
    d->highlighter = std::move(highlighter);
    viewport()->update();
}

void LineView::highlightsChanged()
{
    viewport()->update();
}

// Stored as a list line, not a row, so a change of filter doesn't move the match to another line.
void LineView::setCurrentMatch(std::size_t line, Range range)
{
    d->hasCurrentMatch = true;
    d->currentMatchLine = line;
    d->currentMatch = range;
    viewport()->update();
}

void LineView::clearCurrentMatch()
{
    d->hasCurrentMatch = false;
    viewport()->update();
}

// Selects part of a list line and returns false, changing nothing, if the line is filtered out.
// The caret goes to the range's end.
bool LineView::selectRange(std::size_t line, Range range)
{
    const std::optional<std::size_t> row = rowOfLine(line);
    if (!row)
        return false;
    d->select({*row, range.begin}, {*row, range.end});
    // The start of a range too wide for the view is what shows.
    d->ensureVisible(d->anchor);
    return true;
}

// Puts the line, or the next one shown, in the middle. With 21 rows to a page there are 10 above:
// row 50 makes row 40 the first, and row 4 makes it row 0.
void LineView::centreOnLine(std::size_t line)
{
    const std::size_t n = d->count();
    if (n == 0)
        return;
    const std::size_t row = std::min(d->rowAtOrAfter(line), n - 1);
    const auto above = static_cast<std::size_t>(d->linesPerPage() - 1) / 2;
    d->setFirstVisible(row - std::min(row, above));
}

bool LineView::showLine(std::size_t line)
{
    const std::optional<std::size_t> row = rowOfLine(line);
    if (!row || !selectRange(line, {0, d->line(*row).size()}))
        return false;
    // Comes after selectRange, which scrolls only to make the selection visible; the centring must
    // have the last word.
    centreOnLine(line);
    return true;
}

bool LineView::hasSelection() const
{
    return d->clamped(d->caret) != d->clamped(d->anchor);
}

QString LineView::selectedText() const
{
    const Position start = std::min(d->clamped(d->caret), d->clamped(d->anchor));
    const Position end = std::max(d->clamped(d->caret), d->clamped(d->anchor));
    if (start == end)
        return {};
    // The size first, so that a selection of millions of lines is copied
    // into one allocation.
    qsizetype size = 0;
    // The end row adds no break. A selection from {2, 3} to {4, 1} takes row 2 from column 3, all
    // of row 3 and one byte of row 4, with two breaks.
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
        d->appendText(text, line.substr(from, to - from));
        if (i < end.line)
            text.append(QLatin1Char('\n'));
    }
    return text;
}

// Copies whole lines, even those only partly selected, each as its offset, a tab, the text and a
// line break. The result is empty without a selection or without offsets.
QString LineView::selectedTextWithOffsets() const
{
    const Position start = std::min(d->clamped(d->caret), d->clamped(d->anchor));
    const Position end = std::max(d->clamped(d->caret), d->clamped(d->anchor));
    if (start == end || !d->hasOffsets())
        return {};
    // A selection that ends at a line's very start took only the break
    // before it, not the line.
    const std::size_t last = end.column == 0 && end.line > start.line ? end.line - 1 : end.line;
    qsizetype size = 0;
    for (std::size_t i = start.line; i <= last; ++i)
        size += d->offsetDigits + 2 + static_cast<qsizetype>(d->line(i).size());
    QString text;
    text.reserve(size);
    for (std::size_t i = start.line; i <= last; ++i) {
        const std::string_view line = d->line(i);
        text.append(d->offsetText(d->lineOf(i)));
        text.append(QLatin1Char('\t'));
        d->appendText(text, line);
        text.append(QLatin1Char('\n'));
    }
    return text;
}

// Positions given out are in list lines while the caret is held in rows, so callers needn't know
// about the filter; toLine and toRow convert between the two.
LineView::Position LineView::caretPosition() const
{
    return d->toLine(d->clamped(d->caret));
}

LineView::Position LineView::selectionStart() const
{
    return d->toLine(std::min(d->clamped(d->caret), d->clamped(d->anchor)));
}

LineView::Position LineView::selectionEnd() const
{
    return d->toLine(std::max(d->clamped(d->caret), d->clamped(d->anchor)));
}

void LineView::setCaretPosition(Position position, bool extendSelection)
{
    d->moveCaret(d->toRow(position), extendSelection);
}

std::size_t LineView::firstVisibleLine() const
{
    return d->count() > 0 ? d->lineOf(std::min(d->firstVisible(), d->count() - 1)) : 0;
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
    return d->pointOf(d->toRow(position));
}

LineView::Position LineView::positionAt(QPoint point) const
{
    return d->toLine(d->rowPositionAt(point));
}

// Without a selection the clipboard keeps what it had.
void LineView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LineView::copyWithOffsets()
{
    const QString text = selectedTextWithOffsets();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Doesn't scroll: the caret goes to the end of the text, but the view stays where the user was
// reading.
void LineView::selectAll()
{
    const bool had = d->caret == Position{} && d->anchor == d->endOfText();
    d->anchor = Position{};
    d->caret = d->endOfText();
    d->goalX = -1;
    viewport()->update();
    d->updateAccessibility();
    if (!had)
        emit selectionChanged();
}

// The gutter is sized again because its label column may take up to a quarter of the pane's width.
void LineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->updateGutter();
    d->updateScrollBars();
}

void LineView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths measured in the old font are useless now, so the metrics come first, then the
        // longest line, the gutter and the scroll bars that depend on them.
        d->updateMetrics();
        d->longestAll = -1;
        d->measure();
        d->updateGutter();
        d->updateScrollBars();
        d->updateAll();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange) {
        d->updateAll();
    }
}

// Called by Qt when a scroll bar moves. The distances are ignored and everything is repainted, as
// the gutter and the thumbnails must follow the text.
void LineView::scrollContentsBy(int, int)
{
    d->updateAll();
}
