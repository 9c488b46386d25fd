// A read-only text pane that shows a harvest::LineList in place.
//
// The pane paints only the lines in view, straight from the list, and never
// copies it. It has a caret and a selection (mouse and keyboard), copies the
// selection to the clipboard, and scrolls both ways without wrapping.
//
// Shown as one list of a result::ScanResult, it can show each line's offset
// in a gutter at the left, and when the scan read several sources, a label
// at the first line of each source and a thin rule between sources. Neither
// is ever part of the text: selecting and copying see only the lines.
//
// The two lists of strings are 7-bit ASCII. A Structure pane shows the
// result's structure lines, which are UTF-8: its columns still count bytes,
// but the caret and the selection move over whole characters, and its
// gutter marks the credit lines.
//
// A Structure pane whose result has pictures (ZX loading screens) shows a
// thumbnail of each in a strip at its right, beside the line that names it;
// a click on one, or Enter on its line, asks for the picture. A pane
// without pictures has no strip and paints as it would without them.
//
// It can show a subset of its list (a filtered view) and mark ranges of the
// lines in view (found matches) that someone else looked for: the pane
// itself never searches.
//
// Rows and lines: a row is a place in the view, a line a place in the list.
// Without a filtered view they are the same. Every Position and line number
// in this interface is a list line, unless a name says row.
//
// The vertical scroll bar counts rows (its value is the first row in view),
// so that lists of tens of millions of lines stay within its int range; the
// horizontal one counts pixels, or for a line wider than about a billion
// pixels steps of a few pixels each: the pane keeps horizontal places in 64
// bits, so the end of any line can be reached.
#pragma once

#include "common/textplaces.h"

#include <QAbstractScrollArea>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "result/result.h"

class QAction;

class LineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Places in the list: a place between two characters (`column`
    // characters into line `line`) and the columns [begin, end) of one line.
    // A search's matches are told in the same types and come in unconverted.
    using Position = common::TextPosition;
    using Range = common::ColumnRange;

    // Which list of a ScanResult the pane shows.
    using List = result::List;

    // Asked while painting, once for each line in view and for no other:
    // appends to `ranges` the ranges of `text` (list line `line`) to mark as
    // matches. `shown` is the part of the line in view; ranges outside it
    // may be left out, which matters on lines of millions of characters.
    using Highlighter = std::function<void(std::size_t line, std::string_view text, Range shown, std::vector<Range>& ranges)>;

    explicit LineView(QWidget* parent = nullptr);
    ~LineView() override;

    // The list to show; not owned, may be null (an empty pane). The list may
    // change afterwards only between this call and linesChanged(). Such a
    // pane has no offsets and no sources.
    void setLines(const harvest::LineList* lines);
    // Shows `list` of `result` (not owned, may be null), with its offsets and
    // sources; the same rule for changes holds for the whole result. A credit
    // pane shows for each line the offset of its AllStrings line, and asks for
    // that line with showInAllStringsRequested(). A Structure pane shows each
    // line's own offset and asks for the first AllStrings line at or after it
    // in the same source (or beeps when that source has none). Both setLines
    // drop a filtered view and the current match.
    void setLines(const result::ScanResult* result, List list);
    const harvest::LineList* lines() const;
    // The result shown, or null when a bare list (or nothing) is shown.
    const result::ScanResult* result() const;
    List list() const;

    // The shown list was cleared or grew: measures it again (one cheap pass)
    // and keeps caret and selection inside it.
    void linesChanged();

    // Caret at the very start, nothing selected, first lines in view.
    void moveCaretToStart();

    // Shows or hides the offsets gutter (hidden at first). The offsets are
    // hexadecimal, as many digits as the largest offset of the result needs.
    void setOffsetsVisible(bool visible);
    bool offsetsVisible() const;
    // The offset of list line `line` as the gutter shows it; empty when the
    // pane has no offsets.
    QString offsetText(std::size_t line) const;

    // Shows only the list lines in `rows` (ascending, each below the list's
    // size), or with null every line. The pane shares the vector, never
    // copies it. The caret and the selection stay on their lines; a caret
    // on a line that is not shown goes to the next line shown. Costs one
    // pass over `rows` (none when going back to every line).
    void setVisibleRows(std::shared_ptr<const std::vector<std::size_t>> rows);
    const std::shared_ptr<const std::vector<std::size_t>>& visibleRows() const;
    // Rows in view, and the mapping between rows and list lines.
    std::size_t rowCount() const;
    std::size_t lineOfRow(std::size_t row) const;
    // The row that shows list line `line`, if it is shown.
    std::optional<std::size_t> rowOfLine(std::size_t line) const;

    // Marks the ranges the highlighter gives (none with an empty function).
    void setHighlighter(Highlighter highlighter);
    // The highlighter's answers changed: paints the lines in view again.
    void highlightsChanged();
    // The current match, drawn apart from the other matches; cleared by
    // clearCurrentMatch() and by setLines().
    void setCurrentMatch(std::size_t line, Range range);
    void clearCurrentMatch();

    // Selects `range` of list line `line` (the caret at its end) and scrolls
    // it into view, its start first. False, and nothing changes, when the
    // line is not shown.
    bool selectRange(std::size_t line, Range range);
    // Scrolls so that list line `line` (or the next one shown) is in the
    // middle of the view, as far as the list's ends allow.
    void centreOnLine(std::size_t line);
    // Selects the whole text of list line `line` and centres it: where a
    // jump lands. False when the line is not shown.
    bool showLine(std::size_t line);

    // The selected text, lines joined by '\n'; empty when nothing is selected.
    QString selectedText() const;
    // Every line the selection touches, whole, each as its offset, a tab and
    // its text, ended by '\n'; empty without a selection or without offsets.
    QString selectedTextWithOffsets() const;
    bool hasSelection() const;

    Position caretPosition() const;
    // The selection's ends in text order; both equal the caret when nothing
    // is selected.
    Position selectionStart() const;
    Position selectionEnd() const;
    // Moves the caret to `position` (kept inside the text) and scrolls it
    // into view; with `extendSelection` the selection's other end stays put.
    void setCaretPosition(Position position, bool extendSelection = false);

    // The list line of the first row in view.
    std::size_t firstVisibleLine() const;
    // Lines that fit wholly in the viewport (at least one).
    int linesPerPage() const;
    // Width in pixels of the longest line shown, as the horizontal scroll bar
    // sees it.
    qreal longestLineWidth() const;

    // The picture list line `line` names, on a Structure pane; else null.
    const result::StructurePicture* pictureOf(std::size_t line) const;
    // Where the thumbnail of list line `line`'s picture is drawn, in the
    // pane's own coordinates; empty when it is not in view.
    QRect thumbnailRect(std::size_t line) const;
    // The pane's height that shows a whole thumbnail; 0 without pictures.
    int pictureRoom() const;
    // Offered by the context menu, after its own, on a line that has a
    // picture; each action's data is set to that list line (a qulonglong)
    // before the menu shows. The actions are not owned.
    void setPictureActions(const QList<QAction*>& actions);

    // Viewport coordinates of the top-left corner of the place `position`.
    QPoint pointForPosition(Position position) const;
    // The place nearest to the viewport point `point`.
    Position positionAt(QPoint point) const;

public slots:
    void copy();
    // Copies selectedTextWithOffsets(), when there is something to copy.
    void copyWithOffsets();
    void selectAll();

signals:
    void selectionChanged();
    // On a credit or Structure pane, Enter or the context menu's "Show in
    // All Strings" asks to show AllStrings line `line`: the one a credit line
    // came from, or the one a structure line leads to.
    void showInAllStringsRequested(std::size_t line);
    // On a Structure pane, a click on a thumbnail or Enter on a line that
    // has a picture asks to show the picture of list line `line`; Enter on
    // such a line no longer leads to All Strings (the context menu does).
    void pictureRequested(std::size_t line);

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
    class Gutter;
    class Thumbnails;
    std::unique_ptr<Private> d;
};
