// A read-only text pane that shows a harvest::LineList in place.
//
// The pane paints only the lines in view, straight from the list, and never
// copies it. It has a caret and a selection (mouse and keyboard), copies the
// selection to the clipboard, and scrolls both ways without wrapping.
//
// The vertical scroll bar counts lines (its value is the first line in view),
// so that lists of tens of millions of lines stay within its int range; the
// horizontal one counts pixels, or for a line wider than about a billion
// pixels steps of a few pixels each: the pane keeps horizontal places in 64
// bits, so the end of any line can be reached.
#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <memory>

namespace harvest {
class LineList;
}

class LineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place between two characters: `column` characters into line `line`.
    struct Position {
        std::size_t line = 0;
        std::size_t column = 0;
        friend bool operator==(const Position&, const Position&) = default;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    explicit LineView(QWidget* parent = nullptr);
    ~LineView() override;

    // The list to show; not owned, may be null (an empty pane). The list may
    // change afterwards only between this call and linesChanged().
    void setLines(const harvest::LineList* lines);
    const harvest::LineList* lines() const;

    // The shown list was cleared or grew: measures it again (one cheap pass)
    // and keeps caret and selection inside it.
    void linesChanged();

    // Caret at the very start, nothing selected, first lines in view.
    void moveCaretToStart();

    // The selected text, lines joined by '\n'; empty when nothing is selected.
    QString selectedText() const;
    bool hasSelection() const;

    Position caretPosition() const;
    // The selection's ends in text order; both equal the caret when nothing
    // is selected.
    Position selectionStart() const;
    Position selectionEnd() const;
    // Moves the caret to `position` (kept inside the text) and scrolls it
    // into view; with `extendSelection` the selection's other end stays put.
    void setCaretPosition(Position position, bool extendSelection = false);

    // The first line in view (the vertical scroll bar's value).
    std::size_t firstVisibleLine() const;
    // Lines that fit wholly in the viewport (at least one).
    int linesPerPage() const;
    // Width in pixels of the longest line, as the horizontal scroll bar sees it.
    qreal longestLineWidth() const;

    // Viewport coordinates of the top-left corner of the place `position`.
    QPoint pointForPosition(Position position) const;
    // The place nearest to the viewport point `point`.
    Position positionAt(QPoint point) const;

public slots:
    void copy();
    void selectAll();

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
