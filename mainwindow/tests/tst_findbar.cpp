// The find bar on a pane: incremental search, match case, regular
// expressions, "N of M", next and previous round the list, marks on every
// match in view, the filtered view and back, errors in the bar, Esc.
#include "harvest/harvest.h"
#include "lineview/lineview.h"
#include "mainwindow/findbar.h"
#include "modalcatcher.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

const char* const kLines[] = {
    "Copyright 1984 ACME", // 0
    "nothing",             // 1
    "copyright copyright", // 2
    "PRESS ANY KEY",       // 3
    "COPYRIGHT (C) 1985",  // 4
    "the end",             // 5
};

} // namespace

class TestFindBar : public QObject {
    Q_OBJECT

    harvest::LineList list;
    std::unique_ptr<QWidget> window;
    LineView* pane = nullptr;
    FindBar* bar = nullptr;
    std::unique_ptr<ModalCatcher> catcher;

    QLineEdit* text() const { return bar->findChild<QLineEdit*>("FindText"); }
    QCheckBox* box(const char* name) const { return bar->findChild<QCheckBox*>(name); }

    // Types `query` into the bar as a user would and waits for its search.
    void type(const QString& query)
    {
        text()->selectAll();
        if (query.isEmpty())
            QTest::keyClick(text(), Qt::Key_Backspace);
        else
            QTest::keyClicks(text(), query);
        QTRY_VERIFY(!bar->isSearching());
    }

    QString selected() const { return pane->selectedText(); }
    std::size_t caretLine() const { return pane->caretPosition().line; }

private slots:
    void initTestCase()
    {
        for (const char* line : kLines)
            list.push_back(line);
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        pane = new LineView(window.get());
        pane->setLines(&list);
        bar = new FindBar(window.get());
        layout->addWidget(pane);
        layout->addWidget(bar);
        window->resize(500, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        catcher = std::make_unique<ModalCatcher>();
        bar->open(pane);
    }

    void cleanup()
    {
        QCOMPARE(catcher->boxes.size(), 0); // errors stay in the bar
        catcher.reset();
        window.reset();
    }

    void find_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("selected");
        QTest::newRow("plain, any case") << "copyright" << false << false << "1 of 4" << 0 << "Copyright";
        QTest::newRow("plain, match case") << "copyright" << true << false << "1 of 2" << 2 << "copyright";
        QTest::newRow("regex") << "[0-9]{4}" << false << true << "1 of 2" << 0 << "1984";
        QTest::newRow("regex, match case") << "C.P" << true << true << "1 of 1" << 4 << "COP";
        QTest::newRow("regex text as plain") << "(C)" << false << false << "1 of 1" << 4 << "(C)";
        QTest::newRow("no match") << "zebra" << false << false << "No matches" << 0 << "";
    }
    void find()
    {
        QFETCH(QString, query);
        QFETCH(bool, matchCase);
        QFETCH(bool, regex);
        QFETCH(QString, status);
        QFETCH(int, line);
        QFETCH(QString, selected);
        box("MatchCase")->setChecked(matchCase);
        box("RegularExpression")->setChecked(regex);
        type(query);
        QCOMPARE(bar->status(), status);
        QCOMPARE(caretLine(), std::size_t(line));
        QCOMPARE(this->selected(), selected);
        QVERIFY(text()->hasFocus());
    }

    // A pasted text is taken whole or refused whole, in words; never cut.
    void longPastedText_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("past the line edit's default maximum") << 40000 << true;
        QTest::newRow("at the limit") << (1 << 20) << true;
        QTest::newRow("one over") << (1 << 20) + 1 << false;
    }
    void longPastedText()
    {
        QFETCH(int, length);
        QFETCH(bool, taken);
        type("copyright");
        const QString pasted = QString(length - 1, u'x') + u'y';
        QGuiApplication::clipboard()->setText(pasted);
        text()->selectAll();
        text()->paste();
        QTRY_VERIFY(!bar->isSearching());
        if (taken) {
            QCOMPARE(text()->text().size(), pasted.size());
            QCOMPARE(text()->text(), pasted);
            QCOMPARE(bar->status(), QString("No matches"));
        } else {
            QCOMPARE(text()->text(), QString("copyright"));
            QCOMPARE(bar->status(), QString("The text to find can be at most 1,048,576 characters long"));
            // The next change searches again.
            type("ACME");
            QCOMPARE(bar->status(), QString("1 of 1"));
        }
    }

    // Enter and F3 go on, Shift+Enter back, round the list both ways.
    void nextAndPreviousWrap()
    {
        type("copyright");
        const QStringList forward{"2 of 4", "3 of 4", "4 of 4", "1 of 4"};
        const std::size_t lines[] = {2, 2, 4, 0};
        for (int i = 0; i < forward.size(); ++i) {
            QTest::keyClick(text(), Qt::Key_Return);
            QCOMPARE(bar->status(), forward[i]);
            QCOMPARE(caretLine(), lines[i]);
            QCOMPARE(selected().toLower(), QString("copyright"));
        }
        QTest::keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(bar->status(), QString("4 of 4"));
        QCOMPARE(caretLine(), std::size_t{4});
        bar->findPrevious();
        QCOMPARE(bar->status(), QString("3 of 4"));
        QCOMPARE(pane->selectionStart(), (LineView::Position{2, 10}));

        // After the user moves the caret, next starts there.
        pane->setCaretPosition({3, 0});
        bar->findNext();
        QCOMPARE(bar->status(), QString("4 of 4"));
    }

    // Typing on from a match keeps to it while it still matches; the search
    // for a longer query starts where the current match starts.
    void incremental()
    {
        type("copy");
        QCOMPARE(bar->status(), QString("1 of 4"));
        bar->findNext();
        bar->findNext();
        QCOMPARE(pane->selectionStart(), (LineView::Position{2, 10}));
        QTest::keyClicks(text(), "right");
        QTRY_VERIFY(!bar->isSearching());
        QCOMPARE(pane->selectionStart(), (LineView::Position{2, 10}));
        QCOMPARE(bar->status(), QString("3 of 4"));
    }

    // Only the last of several quick changes counts: earlier searches are
    // abandoned, and their results never show.
    void restartsAsTheUserTypes()
    {
        QSignalSpy finished(bar, &FindBar::searchFinished);
        for (const char* query : {"c", "co", "cop", "(", "PRESS"})
            text()->setText(query);
        QVERIFY(finished.wait(5000));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(bar->status(), QString("1 of 1"));
        QCOMPARE(selected(), QString("PRESS"));
    }

    void invalidRegexShowsItsError()
    {
        box("RegularExpression")->setChecked(true);
        type("(abc");
        QVERIFY2(bar->status().startsWith("Invalid regular expression: missing )"), qPrintable(bar->status()));
        QVERIFY(!bar->isSearching());
        // Fixing it searches again.
        type("(copy)right");
        QCOMPARE(bar->status(), QString("1 of 4"));
    }

    // "Matching lines only" shows the lines with a match; clearing it shows
    // every line again with the caret on the same line.
    void filteredViewAndBack()
    {
        type("copyright");
        bar->findNext();
        bar->findNext();
        QCOMPARE(caretLine(), std::size_t{2});
        box("MatchingLinesOnly")->setChecked(true);
        QCOMPARE(pane->rowCount(), std::size_t{3});
        QCOMPARE(pane->lineOfRow(1), std::size_t{2});
        QCOMPARE(caretLine(), std::size_t{2});
        pane->selectAll();
        QCOMPARE(pane->selectedText(), QString("Copyright 1984 ACME\ncopyright copyright\nCOPYRIGHT (C) 1985"));

        // A new query filters anew.
        type("the end");
        QCOMPARE(pane->rowCount(), std::size_t{1});
        type("");
        QCOMPARE(pane->rowCount(), list.size());

        type("ACME");
        QCOMPARE(pane->rowCount(), std::size_t{1});
        box("MatchingLinesOnly")->setChecked(false);
        QCOMPARE(pane->rowCount(), list.size());
        QCOMPARE(caretLine(), std::size_t{0});
        QCOMPARE(selected(), QString("ACME"));
    }

    // Every match in view is marked, and nothing else; Esc closes the bar,
    // takes the marks away and leaves the current match selected.
    void marksAndEscape()
    {
        const QImage plain = pane->viewport()->grab().toImage();
        type("copyright");
        bar->findNext(); // the current match on line 2, away from line 0's
        const QImage marked = pane->viewport()->grab().toImage();
        const int height = pane->fontMetrics().height();
        auto changed = [&](const QImage& image, std::size_t line, std::size_t from, std::size_t to) {
            const QPoint a = pane->pointForPosition({line, from});
            const QPoint b = pane->pointForPosition({line, to});
            int pixels = 0;
            for (int y = a.y(); y < a.y() + height; ++y)
                for (int x = a.x(); x < b.x(); ++x)
                    pixels += plain.pixel(x, y) != image.pixel(x, y);
            return pixels;
        };
        QVERIFY(changed(marked, 0, 0, 9) > 0);
        QVERIFY(changed(marked, 2, 0, 9) > 0);
        QVERIFY(changed(marked, 2, 10, 19) > 0);
        QVERIFY(changed(marked, 4, 0, 9) > 0);
        QCOMPARE(changed(marked, 1, 0, 7), 0);
        QCOMPARE(changed(marked, 3, 0, 13), 0);

        QTest::keyClick(text(), Qt::Key_Escape);
        QVERIFY(bar->isHidden());
        QVERIFY(pane->hasFocus());
        QCOMPARE(pane->selectionStart(), (LineView::Position{2, 0}));
        QCOMPARE(selected(), QString("copyright"));
        // The marks are gone with the bar.
        const QImage closed = pane->viewport()->grab().toImage();
        QCOMPARE(changed(closed, 0, 0, 9), 0);
        QCOMPARE(changed(closed, 4, 0, 9), 0);
    }

    // The lines change under the bar: the old matches go, and the new lines
    // are searched when they are there.
    void linesChangedSearchesAgain()
    {
        type("the end");
        QCOMPARE(bar->status(), QString("1 of 1"));
        box("MatchingLinesOnly")->setChecked(true);
        bar->linesChanging();
        QCOMPARE(pane->rowCount(), list.size());
        QCOMPARE(bar->status(), QString());
        // Nothing is searched meanwhile, whatever is typed.
        text()->setText("PRESS");
        QVERIFY(!bar->isSearching());
        QCOMPARE(bar->status(), QString());
        QSignalSpy finished(bar, &FindBar::searchFinished);
        bar->linesChanged();
        QVERIFY(finished.wait(5000));
        QCOMPARE(bar->status(), QString("1 of 1"));
        QCOMPARE(pane->rowCount(), std::size_t{1});
        QCOMPARE(selected(), QString("PRESS"));
    }
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
