// What LineView's source files share: the shown list and its view rows, their
// measures, the horizontal scroll position, the gutter and the caret. Not
// part of the pane's interface.
//
// Inside the pane every Position names a row of the view; the public
// functions turn list lines into rows and back.
#pragma once

#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;

// The strip left of the viewport with the offsets and the source labels.
// It paints and takes clicks; LineView::Private decides what it shows.
class LineView::Gutter : public QWidget {
public:
    explicit Gutter(LineView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    LineView* view;
};

// The strip right of the viewport with the thumbnails of a Structure pane's
// pictures. It paints and takes clicks; LineView::Private places them.
class LineView::Thumbnails : public QWidget {
public:
    explicit Thumbnails(LineView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    LineView* view;
};

struct LineView::Private {
    // Room between the viewport's edges and the text.
    static constexpr int kMarginX = 3;
    static constexpr int kMarginY = 1;
    // Room on each side of a gutter column.
    static constexpr int kGutterPadding = 4;
    // What the gutter shows beside a credit line of a Structure pane, and
    // beside a line of 16-bit text.
    static constexpr char16_t kCreditMark = u'\u00A9';
    static constexpr char16_t kWideMark = u'w';
    // On long lines the x of every kCheckpointStep-th character is kept, so
    // that finding a column on a line of hundreds of megabytes does not walk
    // it whole. At least kCheckpointLines lines keep theirs.
    static constexpr std::size_t kCheckpointStep = 4096;
    static constexpr std::size_t kCheckpointLines = 16;
    static constexpr int kAutoScrollInterval = 50;
    // The horizontal scroll bar counts pixels up to this value and scaled
    // steps beyond it: its range is an int, a long line's width may not be.
    static constexpr int kBarLimit = 1 << 30;

    explicit Private(LineView* view) : q(view) {}

    LineView* q;
    Gutter* gutter = nullptr;
    Thumbnails* thumbnails = nullptr;

    // What is shown: a list, possibly of a result, possibly filtered.
    const harvest::LineList* lines = nullptr;
    const result::ScanResult* result = nullptr;
    List list = List::AllStrings;
    std::shared_ptr<const std::vector<std::size_t>> rows; // null: every line

    // Measuring: the lists of strings are 7-bit ASCII, so one advance per
    // character code gives every width as a sum, without laying out any
    // text. Structure lines are UTF-8 (`utf8`): a character's advance goes
    // to its first byte, measured once per character and kept in
    // `lowAdvance` (by code, below 0 while unknown) or beyond its reach in
    // `wideAdvance`, and the bytes after it have none.
    static constexpr char32_t kLowAdvanceCodes = 0x2600; // Latin-1, arrows, block graphics
    QFont paintFont;
    bool utf8 = false;
    std::array<qreal, 128> advance{};
    mutable std::vector<qreal> lowAdvance;
    mutable std::unordered_map<char32_t, qreal> wideAdvance;
    qreal maxAdvance = 1;
    bool fixedPitch = false;
    int lineHeight = 1;
    int ascent = 0;
    qreal longest = 0;     // of the rows shown
    qreal longestAll = -1; // of the whole list, kept for leaving a filtered view; below 0 when unknown

    struct Checkpoints {
        std::size_t line;     // a list line
        std::vector<qreal> x; // x[k] is the x of column k * kCheckpointStep
        qreal width;          // of the whole line
    };
    mutable std::vector<Checkpoints> checkpoints;

    // Pixels of text scrolled out at the left, always a whole number, and
    // its largest value. Kept in double: the widest line may pass INT_MAX
    // pixels. barScale is the pixels per unit of the horizontal scroll bar.
    double scrollX = 0;
    double maxScrollX = 0;
    double barScale = 1;
    bool syncingBar = false;

    // The gutter: its columns' widths in pixels (0 when not shown).
    bool offsetsVisible = false;
    int offsetDigits = 1;
    std::uint64_t largestOffset = 0; // of the result, measured with the list
    bool marksCredits = false;       // a Structure pane whose list holds credit lines
    bool marksWide = false;          // a pane of the two lists of a result holding 16-bit lines
    int offsetsWidth = 0;
    int labelsWidth = 0;
    int creditsWidth = 0;            // the marks' column: credit and 16-bit marks
    int gutterWidth = 0;

    Highlighter highlighter;
    std::vector<Range> ranges; // the highlighter's answer for one line, reused
    bool hasCurrentMatch = false;
    std::size_t currentMatchLine = 0;
    Range currentMatch;

    Position caret; // rows, not list lines
    Position anchor;
    qreal goalX = -1; // the x that Up and Down keep; below 0 when unset

    QBasicTimer blinkTimer;
    bool caretShown = true;

    bool dragging = false;
    QPoint dragPoint;
    QBasicTimer autoScrollTimer;
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;

    std::size_t listSize() const { return lines ? lines->size() : 0; }
    // Rows in view.
    std::size_t count() const { return rows ? rows->size() : listSize(); }
    // The list line of `row` (below count()).
    std::size_t lineOf(std::size_t row) const { return rows ? (*rows)[row] : row; }
    // The first row whose line is `line` or after it (count() when none).
    std::size_t rowAtOrAfter(std::size_t line) const;
    // The text of `row`; empty past the end.
    std::string_view line(std::size_t row) const
    {
        if (row >= count())
            return {};
        const std::size_t at = lineOf(row);
        return at < listSize() ? (*lines)[at] : std::string_view();
    }
    qreal advanceOf(char c) const { return advance[static_cast<unsigned char>(c) & 0x7F]; }
    // The advance of byte `i` of `text`, as the sums of widths count it.
    qreal advanceAt(std::string_view text, std::size_t i) const
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        return byte < 0x80 || !utf8 ? advanceOf(text[i]) : wideAdvanceAt(text, i);
    }
    qreal wideAdvanceAt(std::string_view text, std::size_t i) const;
    // Every column a place between two bytes and all of one width: widths
    // are products, not sums.
    bool uniformWidth() const { return fixedPitch && !utf8; }
    // Places between characters: `column` itself when it is one, else the
    // one before or after it.
    std::size_t charStart(std::string_view text, std::size_t column) const;
    std::size_t charEnd(std::string_view text, std::size_t column) const;
    // The place one character after or before `column`.
    std::size_t nextColumn(std::string_view text, std::size_t column) const;
    std::size_t previousColumn(std::string_view text, std::size_t column) const;
    // A piece of a line as text.
    QString textOf(std::string_view piece) const
    {
        const auto size = static_cast<qsizetype>(piece.size());
        return utf8 ? QString::fromUtf8(piece.data(), size) : QString::fromLatin1(piece.data(), size);
    }
    void appendText(QString& out, std::string_view piece) const
    {
        const auto size = static_cast<qsizetype>(piece.size());
        if (utf8)
            out.append(QString::fromUtf8(piece.data(), size));
        else
            out.append(QLatin1StringView(piece.data(), size));
    }

    // Between the list lines of the interface and the rows inside.
    Position toRow(Position position) const { return {rowAtOrAfter(position.line), position.column}; }
    Position toLine(Position position) const
    {
        return position.line < count() ? Position{lineOf(position.line), position.column} : position;
    }

    void updateAll();
    // Makes room for the gutter at the left and the thumbnails at the right
    // of the viewport, and places them there.
    void layOutSides();

    // geometry.cpp: measures, columns and scrolling.
    void updateMetrics();
    void measure();
    qreal widthOf(std::string_view text) const;
    const Checkpoints& checkpointsOf(std::size_t line, std::string_view text) const;
    qreal xOfColumn(std::size_t row, std::size_t column) const;
    std::size_t columnAtX(std::size_t row, qreal x, bool nearest) const;
    int textWidth() const;
    int linesPerPage() const;
    std::size_t firstVisible() const;
    void setFirstVisible(std::size_t row);
    void updateScrollBars();
    void setScrollX(double x);
    void horizontalBarMoved(int value);
    void ensureVisible(Position at);
    void ensureCaretVisible() { ensureVisible(caret); }
    // Viewport points and places of rows, as pointForPosition and positionAt.
    QPoint pointOf(Position at) const;
    Position rowPositionAt(QPoint point) const;

    // gutter.cpp: offsets, sources and credit marks.
    bool hasOffsets() const { return result != nullptr; }
    // The first line of `source` in the list shown.
    // Measures what the gutter needs of the list: its largest offset, and
    // whether it has credit lines to mark.
    void measureGutter();
    bool isCredit(std::size_t line) const;
    // The encoding of a line of the two lists, when it is 16-bit text.
    std::optional<harvest::Encoding> wideEncoding(std::size_t line) const;
    // The AllStrings line a credit or structure line leads to; none when
    // the line leads nowhere.
    std::optional<std::size_t> allStringsLineOf(std::size_t line) const;
    std::uint64_t offsetOf(std::size_t line) const;
    QString offsetText(std::size_t line) const;
    bool showsSources() const { return result && result->Sources.size() >= 2; }
    std::optional<std::size_t> sourceOf(std::size_t line) const;
    QString sourceName(std::size_t line) const;
    // True when `row` starts a source in view: its source differs from the
    // row above it.
    bool startsSource(std::size_t row) const;
    void updateGutter();
    void paintGutter(QPainter& painter, const QRect& area) const;
    void paintSourceRules(QPainter& painter, int width) const;

    // thumbnails.cpp: the pictures of a Structure pane. A thumbnail is the
    // picture at half its size, beside its line, or smaller where the next
    // picture's line comes sooner (so that none covers another) or the pane
    // is lower.
    static constexpr int kThumbnailWidth = 128;
    static constexpr int kThumbnailHeight = 96;
    static constexpr int kThumbnailGap = 3; // around each thumbnail
    int stripWidth = 0;
    // By picture, drawn when first in view; empty until then.
    mutable std::vector<QImage> thumbnailImages;
    QList<QPointer<QAction>> pictureActions;
    struct PlacedThumbnail {
        std::size_t picture; // index in Structure.Pictures
        std::size_t line;
        QRect rect; // in the strip
    };
    bool showsPictures() const
    {
        return result && list == List::Structure && !result->Structure.Pictures.empty();
    }
    const result::StructurePicture* pictureOf(std::size_t line) const
    {
        return showsPictures() ? result->Structure.PictureOf(line) : nullptr;
    }
    // Whether the list has changed pictures: drops the images drawn.
    void measurePictures();
    void updateStrip();
    // The thumbnails in view (or partly), in line order.
    std::vector<PlacedThumbnail> placeThumbnails() const;
    const QImage& thumbnailImage(std::size_t picture) const;
    void paintThumbnails(QPainter& painter, const QRect& area) const;
    // What a click on the strip at `point` reaches.
    std::optional<PlacedThumbnail> thumbnailAt(QPoint point) const;
    // Enter or a click: the picture of `row` when it has one, else its
    // AllStrings line.
    void activateRow(std::size_t row);

    // input.cpp: the caret, the selection and how they move.
    Position clamped(Position position) const;
    Position endOfText() const;
    void restartBlinking();
    void moveCaret(Position position, bool extend, bool keepGoal = false);
    void select(Position from, Position to);
    Position wordAround(Position at, bool toEnd) const;
    Position nextWord(Position at) const;
    Position previousWord(Position at) const;
    Position verticalMove(std::ptrdiff_t lines) const;
    void requestAllStringsLine(std::size_t row);

    // accessible.cpp: what assistive technology sees and is told.
    static void installAccessibility();
    // Tells of the caret and the selection where they changed since last
    // told, and of the caret's line when `lineChanged` or it is another.
    void updateAccessibility(bool lineChanged = false);
    Position spokenCaret; // list lines
    bool spokenSelection = false;
};
