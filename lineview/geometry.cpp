// LineView's geometry: character advances, the x of a column and the column
// at an x, the longest line, and both scroll bars.
//
// Horizontal places are doubles, not ints: a line of 400 million characters
// is billions of pixels wide. Only the horizontal scroll bar is an int, and
// past kBarLimit it moves the view by barScale pixels a unit.
#include "lineview/lineview_p.h"

#include <QFontMetricsF>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>


void LineView::Private::updateMetrics()
{
    paintFont = q->font();
    // Without kerning and shaping a line's glyphs sit exactly at the sums of
    // the advances below, so painting a piece of a line lines up.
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
    lowAdvance.clear();
    wideAdvance.clear();
    checkpoints.clear();
}

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

// The advance of the character that starts at byte `i` (not ASCII), or none
// for a byte inside a character. A broken sequence shows as U+FFFD, as
// QString::fromUtf8 paints it.
qreal LineView::Private::wideAdvanceAt(std::string_view text, std::size_t i) const
{
    const auto byte = static_cast<unsigned char>(text[i]);
    if (isContinuation(byte))
        return 0;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    char32_t code = byte & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || !isContinuation(static_cast<unsigned char>(text[i + k]))) {
            code = 0xFFFD;
            break;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (byte < 0xC2 || byte > 0xF4 || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < kLowAdvanceCodes) {
        if (lowAdvance.empty())
            lowAdvance.assign(kLowAdvanceCodes, -1);
        if (lowAdvance[code] >= 0)
            return lowAdvance[code];
    } else if (const auto known = wideAdvance.find(code); known != wideAdvance.end()) {
        return known->second;
    }
    const qreal width = QFontMetricsF(paintFont, q->viewport()).horizontalAdvance(QString::fromUcs4(&code, 1));
    if (code < kLowAdvanceCodes)
        lowAdvance[code] = width;
    else
        wideAdvance.emplace(code, width);
    return width;
}

std::size_t LineView::Private::charStart(std::string_view text, std::size_t column) const
{
    column = std::min(column, text.size());
    if (utf8)
        while (column > 0 && column < text.size() && isContinuation(static_cast<unsigned char>(text[column])))
            --column;
    return column;
}

std::size_t LineView::Private::charEnd(std::string_view text, std::size_t column) const
{
    column = std::min(column, text.size());
    if (utf8)
        while (column < text.size() && isContinuation(static_cast<unsigned char>(text[column])))
            ++column;
    return column;
}

std::size_t LineView::Private::nextColumn(std::string_view text, std::size_t column) const
{
    return column < text.size() ? charEnd(text, column + 1) : text.size();
}

std::size_t LineView::Private::previousColumn(std::string_view text, std::size_t column) const
{
    return column > 0 ? charStart(text, std::min(column, text.size()) - 1) : 0;
}

// One pass over the lengths of the rows shown; only a line that could be the
// longest so far has its characters summed. The whole list's longest is kept,
// so that leaving a filtered view costs nothing.
void LineView::Private::measure()
{
    if (!rows && longestAll >= 0) {
        longest = longestAll;
        return;
    }
    qreal widest = 0;
    auto consider = [&](std::size_t at, std::string_view text) {
        if (static_cast<qreal>(text.size()) * maxAdvance <= widest)
            return;
        // A long line keeps its marks from this walk, for the first paint.
        const bool marks = !uniformWidth() && text.size() >= 2 * kCheckpointStep;
        widest = std::max(widest, marks ? checkpointsOf(at, text).width : widthOf(text));
    };
    const std::size_t n = listSize();
    if (rows) {
        for (std::size_t at : *rows)
            if (at < n)
                consider(at, (*lines)[at]);
    } else if (lines) {
        std::size_t at = 0;
        for (std::string_view text : *lines)
            consider(at++, text);
    }
    longest = widest;
    if (!rows)
        longestAll = longest;
}

std::size_t LineView::Private::rowAtOrAfter(std::size_t line) const
{
    if (!rows)
        return line;
    return static_cast<std::size_t>(std::lower_bound(rows->begin(), rows->end(), line) - rows->begin());
}

qreal LineView::Private::widthOf(std::string_view text) const
{
    if (uniformWidth())
        return static_cast<qreal>(text.size()) * maxAdvance;
    qreal width = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        width += advanceAt(text, i);
    return width;
}

// The marks of list line `line`, whose text is `text`.
const LineView::Private::Checkpoints& LineView::Private::checkpointsOf(std::size_t line, std::string_view text) const
{
    for (const auto& entry : checkpoints)
        if (entry.line == line)
            return entry;
    // Every long line in view keeps its marks, so that a paint never walks
    // a line whole again.
    const std::size_t keep = std::max(kCheckpointLines, 2 * static_cast<std::size_t>(linesPerPage()));
    if (checkpoints.size() >= keep)
        checkpoints.erase(checkpoints.begin());
    std::vector<qreal> x;
    x.reserve(text.size() / kCheckpointStep + 1);
    qreal sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % kCheckpointStep == 0)
            x.push_back(sum);
        sum += advanceAt(text, i);
    }
    checkpoints.push_back({line, std::move(x), sum});
    return checkpoints.back();
}

// x of `column` on row `row`, from the start of its line.
qreal LineView::Private::xOfColumn(std::size_t row, std::size_t column) const
{
    const std::string_view text = line(row);
    column = std::min(column, text.size());
    if (uniformWidth())
        return static_cast<qreal>(column) * maxAdvance;
    std::size_t from = 0;
    qreal x = 0;
    if (column >= 2 * kCheckpointStep) {
        from = column / kCheckpointStep * kCheckpointStep;
        x = checkpointsOf(lineOf(row), text).x[column / kCheckpointStep];
    }
    return x + widthOf(text.substr(from, column - from));
}

// The column at `x` on row `row`: the place nearest to it, or with `nearest`
// false the character that covers it.
std::size_t LineView::Private::columnAtX(std::size_t row, qreal x, bool nearest) const
{
    const std::string_view text = line(row);
    if (!(x > 0) || text.empty())
        return 0;
    if (uniformWidth()) {
        const qreal at = x / maxAdvance;
        const qreal column = nearest ? std::floor(at + 0.5) : std::floor(at);
        return column >= static_cast<qreal>(text.size()) ? text.size() : static_cast<std::size_t>(column);
    }
    std::size_t from = 0;
    qreal sum = 0;
    if (text.size() >= 2 * kCheckpointStep) {
        const auto& marks = checkpointsOf(lineOf(row), text).x;
        const auto after = std::upper_bound(marks.begin(), marks.end(), x);
        const auto k = static_cast<std::size_t>(after - marks.begin()) - 1;
        from = k * kCheckpointStep;
        sum = marks[k];
    }
    for (std::size_t i = from; i < text.size(); ++i) {
        const qreal w = advanceAt(text, i);
        if (x < sum + w)
            return nearest && x >= sum + w / 2 ? nextColumn(text, i) : i;
        sum += w;
    }
    return text.size();
}

int LineView::Private::textWidth() const
{
    return q->viewport()->width();
}

int LineView::Private::linesPerPage() const
{
    return std::max(1, (q->viewport()->height() - 2 * kMarginY) / lineHeight);
}

std::size_t LineView::Private::firstVisible() const
{
    return static_cast<std::size_t>(q->verticalScrollBar()->value());
}

void LineView::Private::updateScrollBars()
{
    const int page = linesPerPage();
    const std::size_t n = count();
    const std::size_t lastTop = n > static_cast<std::size_t>(page) ? n - static_cast<std::size_t>(page) : 0;
    QScrollBar* vertical = q->verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(page);
    vertical->setRange(0, static_cast<int>(std::min<std::size_t>(lastTop, INT_MAX)));

    const int width = textWidth();
    maxScrollX = std::max(0.0, std::ceil(longest + 2 * kMarginX + 1 - width));
    barScale = maxScrollX > kBarLimit ? maxScrollX / kBarLimit : 1.0;
    QScrollBar* horizontal = q->horizontalScrollBar();
    syncingBar = true;
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::ceil(advance['x'] * 2 / barScale))));
    horizontal->setPageStep(std::max(1, static_cast<int>(width / barScale)));
    horizontal->setRange(0, static_cast<int>(std::min<double>(maxScrollX, kBarLimit)));
    syncingBar = false;
    setScrollX(scrollX);
}

// Scrolls the text so that `x` pixels of it are out at the left (kept in
// range), and the scroll bar follows.
void LineView::Private::setScrollX(double x)
{
    const double to = std::clamp(std::ceil(x), 0.0, maxScrollX);
    const bool moved = to != scrollX;
    scrollX = to;
    QScrollBar* horizontal = q->horizontalScrollBar();
    syncingBar = true;
    horizontal->setValue(scrollX >= maxScrollX ? horizontal->maximum()
                                               : static_cast<int>(std::lround(scrollX / barScale)));
    syncingBar = false;
    if (moved)
        q->viewport()->update();
}

// The user moved the horizontal scroll bar.
void LineView::Private::horizontalBarMoved(int value)
{
    if (syncingBar)
        return;
    const QScrollBar* horizontal = q->horizontalScrollBar();
    scrollX = value >= horizontal->maximum() ? maxScrollX
                                             : std::min(maxScrollX, std::round(static_cast<double>(value) * barScale));
    q->viewport()->update();
}

void LineView::Private::setFirstVisible(std::size_t row)
{
    q->verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
}

// Scrolls as little as it takes to bring the place `at` into view.
void LineView::Private::ensureVisible(Position at)
{
    const std::size_t first = firstVisible();
    const auto page = static_cast<std::size_t>(linesPerPage());
    if (at.line < first)
        setFirstVisible(at.line);
    else if (at.line >= first + page)
        setFirstVisible(at.line - page + 1);

    const double x = kMarginX + xOfColumn(at.line, at.column);
    const double width = textWidth();
    if (x < scrollX + kMarginX)
        setScrollX(x - kMarginX - width / 4);
    else if (x + 1 > scrollX + width - kMarginX)
        setScrollX(x + 1 - width + kMarginX + width / 4);
}

QPoint LineView::Private::pointOf(Position at) const
{
    const qint64 row = static_cast<qint64>(std::min<std::size_t>(at.line, LLONG_MAX / 2)) - static_cast<qint64>(firstVisible());
    const double x = kMarginX + xOfColumn(at.line, at.column) - scrollX;
    const qint64 y = kMarginY + row * lineHeight;
    return {static_cast<int>(std::clamp<double>(std::floor(x), INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<qint64>(y, INT_MIN, INT_MAX))};
}

LineView::Position LineView::Private::rowPositionAt(QPoint point) const
{
    const std::size_t n = count();
    if (n == 0)
        return {};
    const auto offset = static_cast<qint64>(std::floor(static_cast<qreal>(point.y() - kMarginY) / lineHeight));
    const qint64 index = static_cast<qint64>(firstVisible()) + offset;
    const std::size_t row = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), n - 1);
    return {row, columnAtX(row, point.x() - kMarginX + scrollX, true)};
}
