// The find bar under the panes: finds text in one pane as the user types.
//
// It searches the pane's list on a worker thread, started afresh at every
// change of the query, so the window keeps answering however long the list.
// Every match in view is marked, the current one is selected, and "N of M"
// says where it stands; next and previous go round the list. "Matching lines
// only" turns the pane into a view of the lines that hold a match. On a
// Structure pane, "Credits only" shows the credit lines alone and finds in
// them alone. An invalid regular expression shows its error in the bar, and
// so does a search whose matches would take more memory than the scan's
// budget leaves; the window goes on either way.
#pragma once

#include <QWidget>

#include <memory>

class LineView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);
    ~FindBar() override;

    // Shows the bar for `pane`, the focus in its text field with the text
    // selected. Another pane than before starts its search afresh.
    void open(LineView* pane);
    // Hides the bar; the current match stays selected in the pane, which
    // gets the focus and shows every line again.
    void close();
    // The pane searched; null before the first open().
    LineView* pane() const;

    // The next match after the current one, or after the caret; the
    // previous one before it. Both go on from the other end of the list.
    void findNext();
    void findPrevious();
    // Turns "Matching lines only" and "Credits only" off: the pane shows
    // every line.
    void showAllLines();

    // The pane's lines may change from now on (a scan starts): stops the
    // search, lets go of its matches and of the filtered view, and starts
    // none until linesChanged().
    void linesChanging();
    // The pane's lines are settled again: searches them if the bar is open.
    void linesChanged();

    // What the bar says: "N of M", "No matches", the expression's error,
    // that the matches would need more memory than there is, or nothing.
    QString status() const;
    // True while a search runs.
    bool isSearching() const;

signals:
    // A search ran to its end and its matches are shown.
    void searchFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
