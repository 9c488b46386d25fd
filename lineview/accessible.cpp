// What assistive technology sees of the pane: read-only text whose name is
// the pane's accessible name ("All strings" and the like, set by whoever
// places the pane) and whose text is the line the caret is on, with the
// part of the selection on that line. A screen reader thus reads the line
// the caret moves to, however long the list: the pane never joins its lines
// into one text. On a Structure pane, the description says when that line
// has a picture.
#include "lineview/lineview_p.h"

#include <QAccessibleWidget>
#include <QFontMetrics>

#include <algorithm>
#include <climits>

namespace {

// Presents the pane to Qt's accessibility layer as a read-only text holding just the line the
// caret is on. Offsets are ints counted from that line's start, and every query reads the line,
// caret and selection afresh from the pane, so an offset loses its meaning once the caret changes
// line. Requests to move the caret or select go through the pane's own setter. A factory
// registered once creates these objects, and LineView::Private compares the caret and selection
// with those last announced to decide which change events to send.
class LineViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LineViewAccessible(LineView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class at its own address, so the pointer must be
        // cast to that base before it becomes a void*; a plain `this` would point at the wrong
        // part of the object.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return text(0, characterCount());
        if (type == QAccessible::Description) {
            const LineView* pane = view();
            if (const result::StructurePicture* picture = pane->pictureOf(pane->caretPosition().line))
                return LineView::tr("Picture %1, Enter shows it").arg(QString::fromStdString(picture->Name));
        }
        return QAccessibleWidget::text(type);
    }

    // The text: the caret's line.
    int characterCount() const override
    {
        return static_cast<int>(std::min<std::size_t>(line().size(), INT_MAX));
    }

    QString text(int startOffset, int endOffset) const override
    {
        const std::string_view text = line();
        const std::size_t from = clampedOffset(startOffset);
        // A reversed range gives an empty string instead of a negative length: on a line of 10,
        // (7, 3) reads from 7 to 7.
        const std::size_t to = std::max(from, clampedOffset(endOffset));
        return QString::fromLatin1(text.data() + from, static_cast<qsizetype>(to - from));
    }

    int cursorPosition() const override { return toOffset(view()->caretPosition().column); }

    void setCursorPosition(int position) override
    {
        view()->setCaretPosition({view()->caretPosition().line, clampedOffset(position)});
    }

    int selectionCount() const override
    {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        return start < end ? 1 : 0;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const LineView* pane = view();
        if (selectionIndex != 0 || !pane->hasSelection())
            return;
        const std::size_t current = pane->caretPosition().line;
        const LineView::Position start = pane->selectionStart();
        const LineView::Position end = pane->selectionEnd();
        *startOffset = start.line < current ? 0 : toOffset(start.column);
        *endOffset = end.line > current ? characterCount() : toOffset(end.column);
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        LineView* pane = view();
        const std::size_t current = pane->caretPosition().line;
        // The order matters: the first call drops the old selection and sets the fixed end, the
        // second extends from there, leaving the caret at endOffset.
        pane->setCaretPosition({current, clampedOffset(startOffset)});
        pane->setCaretPosition({current, clampedOffset(endOffset)}, true);
    }

    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        // Setting the caret where it already stands, without extending, collapses the selection.
        if (selectionIndex == 0)
            view()->setCaretPosition(view()->caretPosition());
    }

    QRect characterRect(int offset) const override
    {
        const LineView* pane = view();
        const std::size_t current = pane->caretPosition().line;
        const std::size_t column = clampedOffset(offset);
        const QPoint from = pane->pointForPosition({current, column});
        const QPoint to = pane->pointForPosition({current, column + 1});
        // At least one pixel wide, so that an offset with no width of its own, such as the end of
        // the line, still has a rectangle.
        const QRect rect(from, QSize(std::max(1, to.x() - from.x()), pane->fontMetrics().height()));
        return QRect(pane->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const LineView* pane = view();
        const LineView::Position at = pane->positionAt(pane->viewport()->mapFromGlobal(point));
        // Offsets count within the caret's line only, so a point over another line has none.
        return at.line == pane->caretPosition().line ? toOffset(at.column) : -1;
    }

    void scrollToSubstring(int, int) override
    {
        view()->centreOnLine(view()->caretPosition().line);
    }

    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    LineView* view() const { return static_cast<LineView*>(widget()); }

    // Empty when there is no list, when the caret's line is past its end, or when that line is not
    // among the rows shown; every offset then clamps to 0.
    std::string_view line() const
    {
        const LineView* pane = view();
        const harvest::LineList* lines = pane->lines();
        const std::size_t current = pane->caretPosition().line;
        return lines && current < lines->size() && pane->rowOfLine(current) ? (*lines)[current] : std::string_view();
    }

    std::size_t clampedOffset(int offset) const
    {
        // Negative offsets are raised to 0 before the cast, since -1 as a size_t would be huge and
        // land at the line's end. On a line of 10, -3 gives 0 and 25 gives 10.
        return std::min<std::size_t>(static_cast<std::size_t>(std::max(offset, 0)), line().size());
    }
    static int toOffset(std::size_t column) { return static_cast<int>(std::min<std::size_t>(column, INT_MAX)); }
};

QAccessibleInterface* LineViewAccessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with the class names up an object's inheritance chain, so a subclass of LineView is
    // matched too; a null result lets other factories answer.
    if (className == QLatin1String("LineView") && object && object->isWidgetType())
        return new LineViewAccessible(static_cast<LineView*>(object));
    return nullptr;
}

} // namespace

void LineView::Private::installAccessibility()
{
    // A function-local static runs its initialiser once per process, so the factory is registered
    // once however many panes call this.
    static const bool installed = [] {
        QAccessible::installFactory(LineViewAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void LineView::Private::updateAccessibility(bool lineChanged)
{
    if (!QAccessible::isActive())
        return;
    // Compared as list lines, not rows, because spokenCaret holds a list line and the text
    // interface works in lines too.
    const Position at = toLine(clamped(caret));
    const Position from = toLine(clamped(std::min(caret, anchor)));
    const Position to = toLine(clamped(std::max(caret, anchor)));
    const auto offset = [](std::size_t column) { return static_cast<int>(std::min<std::size_t>(column, INT_MAX)); };
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(q);
    if (!pane || !pane->textInterface())
        return;
    // The new line's text is announced before the cursor, whose offset counts within that text.
    // `lineChanged` forces this even when the line number is the same.
    if (lineChanged || at.line != spokenCaret.line) {
        QAccessibleValueChangeEvent event(q, pane->text(QAccessible::Value));
        QAccessible::updateAccessibility(&event);
        if (showsPictures()) {
            QAccessibleEvent described(q, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }
    if (lineChanged || at != spokenCaret) {
        QAccessibleTextCursorEvent event(q, offset(at.column));
        QAccessible::updateAccessibility(&event);
    }
    const bool selected = from != to;
    // Also runs once after a selection has gone, so that clients hear of the empty range 0..0;
    // after that, spokenSelection is false and nothing more is sent.
    if (selected || spokenSelection) {
        int start = 0;
        int end = 0;
        pane->textInterface()->selection(0, &start, &end);
        QAccessibleTextSelectionEvent event(q, start, end);
        QAccessible::updateAccessibility(&event);
    }
    // Recorded only after the events, since the tests above need the previous values.
    spokenCaret = at;
    spokenSelection = selected;
}
