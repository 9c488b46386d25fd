// A Structure pane's pictures: thumbnails beside their lines, drawn as the
// ZX library draws the screen, smaller where pictures crowd; a click, Enter
// and the context menu ask for them. Offscreen platform.
#include "lineview/lineview.h"

#include "formats/zx/screen.h"
#include "formats/zx/tests/fixtures.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <string>

Q_DECLARE_METATYPE(LineView::List)

namespace {

// A tape's lines: a screen named on line 2, and two on lines 9 and 10 that
// crowd each other.
constexpr std::size_t kStructureLines = 14;
constexpr std::size_t kScreenLine = 2;
constexpr std::size_t kCrowded[] = {9, 10};

void fillStructure(result::ScanResult& result, bool pictures)
{
    result.AllStrings.push_back("LOADER", 0x10);
    for (std::size_t i = 0; i < kStructureLines; ++i)
        result.Structure.push_back("Bytes: \"block" + std::to_string(i) + "\" CODE 16384,6912", 0x20 * i, "tap-header",
                                   false);
    if (!pictures)
        return;
    const zxtest::Bytes screen = zxtest::PatternScreen();
    for (std::size_t line : {kScreenLine, kCrowded[0], kCrowded[1]})
        result.Structure.Pictures.push_back({line, "block" + std::to_string(line), screen, std::uint8_t{2}});
}

QColor paletteColour(int index)
{
    const zx::Rgb rgb = zx::Palette()[static_cast<std::size_t>(index)];
    return QColor(rgb.R, rgb.G, rgb.B);
}

} // namespace

class LineViewThumbnailsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> top;
    result::ScanResult lists;
    LineView* view = nullptr;

    bool show(bool pictures, LineView::List list = LineView::List::Structure)
    {
        lists.clear();
        fillStructure(lists, pictures);
        top = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(top.get());
        view = new LineView;
        view->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        layout->addWidget(view);
        view->setLines(&lists, list);
        top->resize(640, 480);
        top->show();
        top->activateWindow();
        return QTest::qWaitForWindowExposed(top.get());
    }

    QWidget* strip() const { return view->findChild<QWidget*>(QStringLiteral("LineViewThumbnails")); }

    // Opens the context menu at `at` (in `target`'s coordinates) and gives
    // the texts of its actions with their data.
    static QMap<QString, QVariant> contextMenuAt(QWidget* target, QPoint at)
    {
        QMap<QString, QVariant> items;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        items[action->text()] = action->data();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return items;
    }

private slots:
    void cleanup() { top.reset(); }

    // The thumbnail of line 2 sits in the strip at the right, its top at
    // the line's, the picture at half its size without its border: each
    // cell's colour where the pattern put it.
    void thumbnailShowsThePicture()
    {
        QVERIFY(show(true));
        QVERIFY(strip()->isVisible());
        QVERIFY(strip()->x() >= view->viewport()->geometry().right());
        const QRect thumbnail = view->thumbnailRect(kScreenLine);
        QCOMPARE(thumbnail.size(), QSize(128, 96));
        QVERIFY(strip()->geometry().contains(thumbnail));
        const int lineTop = view->viewport()->mapTo(view, view->pointForPosition({kScreenLine, 0})).y();
        QCOMPARE(thumbnail.top(), lineTop);
        QVERIFY(view->thumbnailRect(0).isEmpty());

        const QImage pane = view->grab().toImage();
        // The middle of a cell of the picture is the middle of 4x4 pixels.
        const struct {
            int column, row;
        } cells[] = {{0, 0}, {5, 3}, {31, 0}, {17, 12}, {31, 23}};
        for (const auto& cell : cells) {
            const QPoint at = thumbnail.topLeft() + QPoint(4 * cell.column + 2, 4 * cell.row + 2);
            const int colour = zxtest::PatternScreenColour(8 * cell.column + 4, 8 * cell.row + 4);
            QVERIFY2(pane.pixelColor(at) == paletteColour(colour),
                     qPrintable(QStringLiteral("cell %1,%2").arg(cell.column).arg(cell.row)));
        }
    }

    // Pictures on lines next to each other get smaller thumbnails, 4:3,
    // one below the other; a lower pane shows smaller ones, whole.
    void crowdedAndLowPanesShowSmallerThumbnails()
    {
        QVERIFY(show(true));
        view->setCaretPosition({kStructureLines - 1, 0});
        const QRect upper = view->thumbnailRect(kCrowded[0]);
        const QRect lower = view->thumbnailRect(kCrowded[1]);
        QVERIFY(!upper.isEmpty() && !lower.isEmpty());
        QVERIFY(upper.height() < 96);
        QVERIFY(upper.bottom() < lower.top());
        QCOMPARE(upper.width(), upper.height() * 4 / 3);
        QCOMPARE(lower.width(), lower.height() * 4 / 3);

        // Whole, beside its line, even with the line near the bottom.
        view->setFixedHeight(view->pictureRoom() - 20);
        QTRY_VERIFY(view->thumbnailRect(kScreenLine).height() < 96);
        for (int first : {0, 1, 2}) {
            view->verticalScrollBar()->setValue(first);
            const QRect thumbnail = view->thumbnailRect(kScreenLine).translated(-strip()->pos());
            const int lineTop = view->pointForPosition({kScreenLine, 0}).y();
            QVERIFY(strip()->rect().contains(thumbnail));
            QVERIFY(thumbnail.top() <= lineTop && thumbnail.bottom() >= lineTop + view->fontMetrics().height() - 1);
        }
        view->setFixedHeight(view->pictureRoom());
        QTRY_COMPARE(view->thumbnailRect(kScreenLine).height(), 96);
    }

    // Without pictures, or on a list other than the structure lines, no
    // strip takes room from the text.
    void noStripWithoutPictures_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<LineView::List>("list");
        QTest::newRow("structure without pictures") << false << LineView::List::Structure;
        QTest::newRow("all strings of a result with pictures") << true << LineView::List::AllStrings;
    }
    void noStripWithoutPictures()
    {
        QFETCH(bool, pictures);
        QFETCH(LineView::List, list);
        QVERIFY(show(pictures, list));
        QVERIFY(!strip()->isVisible());
        QCOMPARE(view->pictureRoom(), 0);
        QCOMPARE(view->viewport()->mapTo(view, QPoint(view->viewport()->width(), 0)).x(),
                 view->verticalScrollBar()->mapTo(view, QPoint(0, 0)).x());
        QVERIFY(view->thumbnailRect(kScreenLine).isEmpty());
    }

    // Enter on a line with a picture asks for it, on any other line for its
    // AllStrings line; a click on a thumbnail asks for its picture and puts
    // the caret on its line.
    void clickAndEnterAskForThePicture()
    {
        QVERIFY(show(true));
        QSignalSpy pictures(view, &LineView::pictureRequested);
        QSignalSpy jumps(view, &LineView::showInAllStringsRequested);
        view->setFocus();
        view->setCaretPosition({kScreenLine, 4});
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(pictures.at(0).at(0).value<std::size_t>(), kScreenLine);
        QCOMPARE(jumps.count(), 0);
        view->setCaretPosition({0, 0});
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(jumps.count(), 1);

        const QRect thumbnail = view->thumbnailRect(kCrowded[1]);
        QTest::mouseClick(strip(), Qt::LeftButton, {}, thumbnail.center() - strip()->pos());
        QCOMPARE(pictures.count(), 2);
        QCOMPARE(pictures.at(1).at(0).value<std::size_t>(), kCrowded[1]);
        QCOMPARE(view->caretPosition(), (LineView::Position{kCrowded[1], 0}));
        // The strip beside a thumbnail is no thumbnail.
        QTest::mouseClick(strip(), Qt::LeftButton, {}, QPoint(strip()->width() - 2, thumbnail.center().y()));
        QCOMPARE(pictures.count(), 2);
    }

    // Assistive technology hears of the picture on the caret's line; the
    // strip is named.
    void pictureLineDescribed()
    {
        QVERIFY(show(true));
        QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(view);
        QVERIFY(pane);
        view->setCaretPosition({kScreenLine, 0});
        QCOMPARE(pane->text(QAccessible::Description), QStringLiteral("Picture block2, Enter shows it"));
        view->setCaretPosition({kScreenLine + 1, 0});
        QVERIFY(!pane->text(QAccessible::Description).contains(QStringLiteral("Picture")));
        QCOMPARE(strip()->accessibleName(), QStringLiteral("Pictures"));
    }

    // The window's picture actions are offered on a picture's line, or its
    // thumbnail, with that line as their data; not on other lines.
    void contextMenuOffersThePictureActions()
    {
        QVERIFY(show(true));
        QAction view1(QStringLiteral("View"));
        QAction save(QStringLiteral("Save"));
        view->setPictureActions({&view1, &save});
        const auto onLine = [this](std::size_t line) { return view->pointForPosition({line, 1}) + QPoint(0, 3); };

        QMap<QString, QVariant> items = contextMenuAt(view->viewport(), onLine(kScreenLine));
        QCOMPARE(items.value(QStringLiteral("View")).toULongLong(), qulonglong{kScreenLine});
        QCOMPARE(items.value(QStringLiteral("Save")).toULongLong(), qulonglong{kScreenLine});
        QVERIFY(items.contains(QStringLiteral("&Show in All Strings")));

        items = contextMenuAt(strip(), view->thumbnailRect(kCrowded[0]).center() - strip()->pos());
        QCOMPARE(items.value(QStringLiteral("Save")).toULongLong(), qulonglong{kCrowded[0]});

        items = contextMenuAt(view->viewport(), onLine(0));
        QVERIFY(!items.contains(QStringLiteral("Save")));
        QVERIFY(items.contains(QStringLiteral("&Show in All Strings")));
    }
};

QTEST_MAIN(LineViewThumbnailsTest)
#include "lineview_thumbnails_test.moc"
