// What LineView's source files share: the shown list, its measures, the
// horizontal scroll position and the caret. Not part of the pane's interface.
#pragma once

#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

struct LineView::Private {
    // Room between the viewport's edges and the text.
    static constexpr int kMarginX = 3;
    static constexpr int kMarginY = 1;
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

    // geometry.cpp: measures, columns and scrolling.
    void updateMetrics();
    void measure();
    qreal widthOf(std::string_view text) const;
    const Checkpoints& checkpointsOf(std::size_t index, std::string_view text) const;
    qreal xOfColumn(std::size_t index, std::size_t column) const;
    std::size_t columnAtX(std::size_t index, qreal x, bool nearest) const;
    int textWidth() const;
    int linesPerPage() const;
    std::size_t firstVisible() const;
    void updateScrollBars();
    void setScrollX(double x);
    void horizontalBarMoved(int value);
    void ensureCaretVisible();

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
};
