// A read-only text pane that shows a harvest::LineList in place.
//
// The pane paints only the lines in view, straight from the list, and never
// copies it. It has a caret and a selection (mouse and keyboard), copies the
// selection to the clipboard, and scrolls both ways without wrapping.
#pragma once

#include <QAbstractScrollArea>

namespace harvest {
class LineList;
}

class LineView : public QAbstractScrollArea {
    Q_OBJECT
public:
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

public slots:
    void copy();
    void selectAll();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
