#include "findbar.h"

#include "common/latesttask.h"
#include "common/memory.h"
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "search/search.h"
#include "session/messages.h"
#include "session/scansession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Lines longer than this have only the part in view searched for marks,
// plain text only: a regular expression may need the whole line.
constexpr std::size_t LongLine = std::size_t{1} << 20;

// The longest text to find, in characters. Longer text would take seconds
// to lay out at every change of the field.
constexpr qsizetype MaxFindText = qsizetype{1} << 20;

// Refuses a change that would make the text longer than `limit` whole, and
// calls `refused`: the line edit's own maximum length would cut a pasted text
// silently.
class LengthLimit : public QValidator {
public:
    LengthLimit(qsizetype limit, std::function<void()> refused, QObject* parent)
        : QValidator(parent)
        , limit_(limit)
        , refused_(std::move(refused))
    {
    }

    State validate(QString& text, int&) const override
    {
        if (text.size() <= limit_)
            return Acceptable;
        refused_();
        return Invalid;
    }

private:
    qsizetype limit_;
    std::function<void()> refused_;
};

} // namespace

struct FindBar::Private {
    FindBar* q = nullptr;
    QPointer<LineView> pane;
    QLineEdit* text = nullptr;
    QCheckBox* matchCase = nullptr;
    QCheckBox* regularExpression = nullptr;
    QCheckBox* matchingLinesOnly = nullptr;
    QCheckBox* creditsOnly = nullptr;
    QLabel* status = nullptr;

    // The query as typed, and once the worker has walked the list, its
    // matches: all of them, and those of the lines in view (the credit lines
    // only, or all).
    std::shared_ptr<const search::Matcher> matcher;
    std::shared_ptr<const search::MatchIndex> allMatches;
    std::shared_ptr<const search::MatchIndex> index;
    // The credit lines of a Structure pane, found when first wanted.
    std::shared_ptr<const std::vector<std::size_t>> creditLines;
    std::optional<search::Match> current;
    // Where the search for the first match starts as the query changes: the
    // selection when the bar opened, then the current match.
    LineView::Position anchor;

    common::LatestTask worker;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t generation = 0; // of the search whose result is wanted
    bool searching = false;
    // Why the last search found no index: the index would not fit in memory,
    // or another error.
    std::exception_ptr failure;
    // A change of the text was refused for its length.
    bool refusedTooLong = false;
    // Between linesChanging() and linesChanged() the lists may go at any
    // moment: nothing may read them.
    bool suspended = false;

    void stopSearch();
    void startSearch();
    void searchDone(std::uint64_t searchGeneration, std::shared_ptr<const search::MatchIndex> found,
                    std::exception_ptr error);
    void forgetMatches();
    void applyFilter();
    bool showsCreditsOnly() const;
    const std::shared_ptr<const std::vector<std::size_t>>& credits();
    void restrictMatches();
    void show(std::optional<search::Match> match);
    void showStatus();
    bool currentIsSelected() const;
};

void FindBar::Private::stopSearch()
{
    if (cancel)
        cancel->store(true, std::memory_order_relaxed);
    worker.wait();
    searching = false;
    failure = nullptr;
    ++generation;
}

void FindBar::Private::forgetMatches()
{
    stopSearch();
    allMatches.reset();
    index.reset();
    current.reset();
    creditLines.reset();
    if (pane) {
        pane->setHighlighter({});
        pane->clearCurrentMatch();
        pane->setVisibleRows(nullptr);
    }
}

void FindBar::Private::startSearch()
{
    refusedTooLong = false;
    stopSearch();
    allMatches.reset();
    index.reset();
    current.reset();
    if (!pane)
        return;
    pane->clearCurrentMatch();
    matcher = std::make_shared<const search::Matcher>(search::Query{
        text->text().toStdString(), matchCase->isChecked(), regularExpression->isChecked()});
    if (matcher->matchesNothing() || suspended) {
        pane->setHighlighter({});
        applyFilter();
        showStatus();
        return;
    }

    // Marks come from the matcher alone, so they show at once, before the
    // list has been walked.
    const bool plain = !matcher->query().RegularExpression;
    pane->setHighlighter([matcher = matcher, plain](std::size_t, std::string_view line, LineView::Range shown,
                                                    std::vector<LineView::Range>& ranges) {
        if (line.size() <= LongLine) {
            matcher->matchesIn(line, ranges);
        } else if (plain) {
            // The part in view and a text's length either side, so that a
            // match reaching into view is found whole.
            const std::size_t reach = matcher->query().Text.size();
            const std::size_t base = shown.begin > reach ? shown.begin - reach : 0;
            const std::size_t first = ranges.size();
            matcher->matchesIn(line.substr(base, std::min(line.size(), shown.end + reach) - base), ranges);
            for (auto range = ranges.begin() + first; range != ranges.end(); ++range) {
                range->begin += base;
                range->end += base;
            }
        } else {
            // Only the matches in view are kept: an expression such as "x*"
            // matches at every place of a line.
            matcher->matchesIn(line, ranges, shown.begin, shown.end);
        }
    });

    const harvest::LineList* lines = pane->lines();
    if (!lines) {
        showStatus();
        return;
    }
    searching = true;
    showStatus();
    cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t searchGeneration = generation;
    // The index may take what the lists could still take.
    const std::uint64_t budget = common::ListMemoryBudget();
    // The work has ended before the bar goes (stopSearch waits for it), so
    // `q` outlives it; the result comes back through the event loop.
    // Nothing leaves the thread.
    worker.run([q = q, lines, matcher = matcher, cancel = cancel, searchGeneration, budget] {
        std::shared_ptr<search::MatchIndex> found;
        std::exception_ptr error;
        try {
            found = std::make_shared<search::MatchIndex>();
            const search::SearchEnd end = search::IndexMatches(*lines, *matcher, *found, cancel.get(), budget);
            if (end == search::SearchEnd::Cancelled)
                return;
            if (end == search::SearchEnd::MemoryLimit)
                throw std::bad_alloc();
        } catch (...) {
            found.reset();
            error = std::current_exception();
        }
        try {
            QMetaObject::invokeMethod(
                q, [q, searchGeneration, found, error] { q->d->searchDone(searchGeneration, found, error); },
                Qt::QueuedConnection);
        } catch (...) {
            // Not even the news fits in memory: the bar says "Searching..."
            // until the query or the lists change.
        }
    });
}

void FindBar::Private::searchDone(std::uint64_t searchGeneration, std::shared_ptr<const search::MatchIndex> found,
                                  std::exception_ptr error)
{
    if (searchGeneration != generation || !pane)
        return;
    searching = false;
    if (error) {
        failure = error;
        showStatus();
        return;
    }
    allMatches = std::move(found);
    restrictMatches();
    applyFilter();
    show(index->firstFrom(*pane->lines(), *matcher, anchor));
    emit q->searchFinished();
}

void FindBar::Private::applyFilter()
{
    if (!pane)
        return;
    if (matchingLinesOnly->isChecked() && index && !matcher->matchesNothing())
        // Shares the index's vector of lines: no copy.
        pane->setVisibleRows(std::shared_ptr<const std::vector<std::size_t>>(index, &index->lines()));
    else if (showsCreditsOnly() && !suspended)
        pane->setVisibleRows(credits());
    else
        pane->setVisibleRows(nullptr);
}

bool FindBar::Private::showsCreditsOnly() const
{
    return pane && pane->list() == LineView::List::Structure && creditsOnly->isChecked();
}

const std::shared_ptr<const std::vector<std::size_t>>& FindBar::Private::credits()
{
    if (!creditLines) {
        auto lines = std::make_shared<std::vector<std::size_t>>();
        if (const result::ScanResult* result = pane->result()) {
            const std::vector<char>& credit = result->Structure.Credit;
            for (std::size_t line = 0; line < credit.size(); ++line)
                if (credit[line])
                    lines->push_back(line);
        }
        creditLines = std::move(lines);
    }
    return creditLines;
}

// The matches that count: with "Credits only", those of credit lines.
void FindBar::Private::restrictMatches()
{
    if (!allMatches || !showsCreditsOnly()) {
        index = allMatches;
        return;
    }
    const std::vector<std::size_t>& lines = *credits();
    index = std::make_shared<const search::MatchIndex>(allMatches->onlyLines(
        [&lines](std::size_t line) { return std::binary_search(lines.begin(), lines.end(), line); }));
}

void FindBar::Private::show(std::optional<search::Match> match)
{
    current = match;
    if (current && pane) {
        pane->selectRange(current->line, current->range);
        pane->setCurrentMatch(current->line, current->range);
        anchor = {current->line, current->range.begin};
    }
    showStatus();
}

void FindBar::Private::showStatus()
{
    QString text;
    bool error = false;
    if (refusedTooLong) {
        text = QStringLiteral("The text to find can be at most %1 characters long")
                   .arg(QLocale(QLocale::English).toString(MaxFindText));
        error = true;
    } else if (matcher && !matcher->isValid()) {
        text = QStringLiteral("Invalid regular expression: %1").arg(QString::fromStdString(matcher->error()));
        error = true;
    } else if (searching) {
        text = QStringLiteral("Searching...");
    } else if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            text = QStringLiteral("Not enough memory to find every match");
        } catch (...) {
            text = CurrentErrorText();
        }
        error = true;
    } else if (index && index->empty()) {
        text = QStringLiteral("No matches");
    } else if (index && current) {
        text = QStringLiteral("%1 of %2").arg(current->ordinal + 1).arg(index->count());
    } else if (index) {
        text = QStringLiteral("%1 matches").arg(index->count());
    }
    status->setText(text);
    QPalette palette = q->palette();
    if (error)
        palette.setColor(QPalette::WindowText, Qt::red);
    status->setPalette(palette);
}

bool FindBar::Private::currentIsSelected() const
{
    return current && pane->selectionStart() == LineView::Position{current->line, current->range.begin} &&
           pane->selectionEnd() == LineView::Position{current->line, current->range.end};
}

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->text = new QLineEdit(this);
    d->text->setObjectName(QStringLiteral("FindText"));
    d->text->setPlaceholderText(QStringLiteral("Find"));
    d->text->setAccessibleName(QStringLiteral("Find"));
    d->text->setClearButtonEnabled(true);
    // No silent cut at the line edit's maximum: too long a text is refused
    // whole, in words.
    d->text->setMaxLength(std::numeric_limits<int>::max());
    d->text->setValidator(new LengthLimit(
        MaxFindText,
        [this] {
            d->refusedTooLong = true;
            d->showStatus();
        },
        d->text));
    d->matchCase = new QCheckBox(QStringLiteral("Match &Case"), this);
    d->matchCase->setObjectName(QStringLiteral("MatchCase"));
    d->regularExpression = new QCheckBox(QStringLiteral("Regular E&xpression"), this);
    d->regularExpression->setObjectName(QStringLiteral("RegularExpression"));
    d->matchingLinesOnly = new QCheckBox(QStringLiteral("Matching &lines only"), this);
    d->matchingLinesOnly->setObjectName(QStringLiteral("MatchingLinesOnly"));
    d->creditsOnly = new QCheckBox(QStringLiteral("C&redits only"), this);
    d->creditsOnly->setObjectName(QStringLiteral("CreditsOnly"));
    d->creditsOnly->hide();
    d->status = new QLabel(this);
    d->status->setObjectName(QStringLiteral("FindStatus"));
    d->status->setTextFormat(Qt::PlainText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(d->text, 2);
    layout->addWidget(d->matchCase);
    layout->addWidget(d->regularExpression);
    layout->addWidget(d->matchingLinesOnly);
    layout->addWidget(d->creditsOnly);
    layout->addWidget(d->status, 1);

    connect(d->text, &QLineEdit::textChanged, this, [this] { d->startSearch(); });
    connect(d->matchCase, &QCheckBox::toggled, this, [this] { d->startSearch(); });
    connect(d->regularExpression, &QCheckBox::toggled, this, [this] { d->startSearch(); });
    connect(d->matchingLinesOnly, &QCheckBox::toggled, this, [this] { d->applyFilter(); });
    connect(d->creditsOnly, &QCheckBox::toggled, this, [this] {
        d->restrictMatches();
        d->applyFilter();
        // The current match may lie on a line no longer searched.
        if (d->index && d->pane)
            d->show(d->index->firstFrom(*d->pane->lines(), *d->matcher, d->anchor));
        else
            d->showStatus();
    });
    d->text->installEventFilter(this);
    // The window's tab order reaches the bar through its text field.
    setFocusProxy(d->text);
    hide();
}

FindBar::~FindBar()
{
    d->stopSearch();
}

void FindBar::open(LineView* pane)
{
    if (pane != d->pane) {
        d->forgetMatches();
        d->pane = pane;
        d->matcher.reset();
    }
    if (!d->pane)
        return;
    d->creditsOnly->setVisible(d->pane->list() == LineView::List::Structure);
    const bool wasHidden = isHidden();
    show();
    d->text->setFocus(Qt::ShortcutFocusReason);
    d->text->selectAll();
    if (wasHidden || !d->matcher) {
        d->anchor = d->pane->selectionStart();
        d->startSearch();
    }
}

void FindBar::close()
{
    d->forgetMatches();
    d->showStatus();
    hide();
    if (d->pane)
        d->pane->setFocus(Qt::OtherFocusReason);
}

LineView* FindBar::pane() const
{
    return d->pane;
}

void FindBar::findNext()
{
    if (!d->index || !d->pane)
        return;
    const search::Position from = d->currentIsSelected()
                                      ? search::Position{d->current->line, d->current->range.begin + 1}
                                      : d->pane->selectionEnd();
    d->show(d->index->firstFrom(*d->pane->lines(), *d->matcher, from));
}

void FindBar::findPrevious()
{
    if (!d->index || !d->pane)
        return;
    const search::Position before = d->currentIsSelected()
                                        ? search::Position{d->current->line, d->current->range.begin}
                                        : d->pane->selectionStart();
    d->show(d->index->lastBefore(*d->pane->lines(), *d->matcher, before));
}

void FindBar::showAllLines()
{
    d->matchingLinesOnly->setChecked(false);
    d->creditsOnly->setChecked(false);
}

void FindBar::linesChanging()
{
    d->suspended = true;
    d->forgetMatches();
    d->showStatus();
}

void FindBar::linesChanged()
{
    d->suspended = false;
    if (!isHidden() && d->pane) {
        d->anchor = {};
        d->startSearch();
    }
}

QString FindBar::status() const
{
    return d->status->text();
}

bool FindBar::isSearching() const
{
    return d->searching;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->text && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter || key->key() == Qt::Key_Escape) {
            // The bar's own keys, before any shortcut of the window.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (key->key() == Qt::Key_Escape)
                close();
            else if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
