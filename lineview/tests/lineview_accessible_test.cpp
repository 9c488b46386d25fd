// What assistive technology reads of a pane: its name, and the line the
// caret is on with the part of the selection there. Offscreen platform.
#include "lineview/lineview.h"

#include "harvest/harvest.h"

#include <QAccessible>
#include <QtTest>

#include <memory>

using Position = LineView::Position;

// Each test runs on a new pane over the same four lines, which init builds and cleanup takes down.
// Most tests move the caret or selection through the pane and read the result through the two
// interface pointers; selectingThroughTheInterface goes the other way. The pointers belong to the
// current pane and are fetched again for each test.
class LineViewAccessibleTest : public QObject {
    Q_OBJECT

    harvest::LineList lines;
    std::unique_ptr<LineView> pane;
    QAccessibleInterface* accessible = nullptr;
    QAccessibleTextInterface* text = nullptr;

    QString line() const { return text->text(0, text->characterCount()); }

private slots:
    void init()
    {
        for (const char* line : {"LOADING", "Cracked by Bill", "GAME OVER", "PRESS ANY KEY"})
            lines.push_back(line, 0);
        pane = std::make_unique<LineView>();
        pane->setAccessibleName(QStringLiteral("Credit lines"));
        pane->setLines(&lines);
        pane->resize(300, 200);
        pane->show();
        accessible = QAccessible::queryAccessibleInterface(pane.get());
        QVERIFY(accessible);
        text = accessible->textInterface();
        QVERIFY(text);
    }
    // The pane goes first because it was given a pointer to the list, not the list itself.
    void cleanup()
    {
        pane.reset();
        lines.clear();
    }

    void nameRoleAndState()
    {
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Name), QString("Credit lines"));
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().focusable);
        // The name follows the pane's, whoever sets it.
        pane->setAccessibleName(QStringLiteral("Structure"));
        QCOMPARE(accessible->text(QAccessible::Name), QString("Structure"));
    }

    void currentLineAndSelection()
    {
        QCOMPARE(line(), QString("LOADING"));
        QCOMPARE(accessible->text(QAccessible::Value), QString("LOADING"));
        QCOMPARE(text->selectionCount(), 0);

        pane->setCaretPosition({1, 11});
        QCOMPARE(line(), QString("Cracked by Bill"));
        QCOMPARE(text->characterCount(), 15);
        QCOMPARE(text->cursorPosition(), 11);
        QCOMPARE(text->text(8, 10), QString("by"));
        // An end past the line is cut to its length: 12 to 99 gives the last three of 15
        // characters.
        QCOMPARE(text->text(12, 99), QString("ill"));

        QVERIFY(pane->selectRange(2, {5, 9}));
        QCOMPARE(accessible->text(QAccessible::Value), QString("GAME OVER"));
        QCOMPARE(text->selectionCount(), 1);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 5);
        QCOMPARE(end, 9);

        // A selection over several lines: its part on the caret's line.
        pane->setCaretPosition({1, 3});
        pane->setCaretPosition({3, 5}, true);
        QCOMPARE(line(), QString("PRESS ANY KEY"));
        text->selection(0, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, 5);
        pane->setCaretPosition({1, 3}, true);
        // Without the extend flag the anchor moves too; extending from (0, 2) to (1, 3) then
        // leaves columns 0 to 3 on the caret's line.
        pane->setCaretPosition({0, 2});
        pane->setCaretPosition({1, 3}, true);
        text->selection(0, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, 3);
    }

    // A screen reader may move the caret and select through the interface.
    void selectingThroughTheInterface()
    {
        pane->setCaretPosition({1, 0});
        text->setSelection(0, 11, 15);
        QCOMPARE(pane->selectedText(), QString("Bill"));
        text->setCursorPosition(4);
        QCOMPARE(pane->caretPosition(), (Position{1, 4}));
        QVERIFY(!pane->hasSelection());
        text->addSelection(0, 99);
        QCOMPARE(pane->selectedText(), QString("Cracked by Bill"));
        text->removeSelection(0);
        QVERIFY(!pane->hasSelection());
    }

    void emptyPane()
    {
        // The cast names the overload that takes a bare list.
        pane->setLines(static_cast<const harvest::LineList*>(nullptr));
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(line(), QString());
        QCOMPARE(text->cursorPosition(), 0);
    }
};

QTEST_MAIN(LineViewAccessibleTest)
#include "lineview_accessible_test.moc"
