// Pictures in the Structure pane of the window: the thumbnail, the picture
// at twice its size in a window of its own (a click, Enter or the menu; Esc
// closes it), Save Picture As from the pane and from that window, and the
// pane's share of the height. The scan job fills the lists by hand, as a
// decoder and the sources would.
#include "formats/zx/screen.h"
#include "formats/zx/tests/fixtures.h"
#include "lineview/lineview.h"
#include "lineview/screenimage.h"
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/picturewindow.h"
#include "modalcatcher.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Lines of a tape whose third names a loading screen with a red border.
constexpr std::size_t kScreenLine = 2;
constexpr std::uint8_t kBorder = 2;

// Files named screen... have a picture, plain... structure lines only,
// text... no structure at all. The border is left out for ...noborder....
ScanOutcome HandFilledJob(const std::filesystem::path& path, const sources::ScanSettings&, result::ScanResult& result,
                          harvest::ScanControl&)
{
    const std::string name = path.filename().string();
    result.AllStrings.push_back("LOADER", 0x14);
    result.AllStrings.push_back("PRESS ANY KEY", 0x40);
    if (name.rfind("text", 0) == 0)
        return {};
    result.Structure.push_back("Program: \"LOADER\" LINE 10", 0x00, "tap-header", false);
    result.Structure.push_back("10 LOAD \"\" SCREEN$", 0x18, "basic-line", false);
    result.Structure.push_back("Bytes: \"SCREEN\" CODE 16384,6912", 0x30, "tap-header", false);
    result.Structure.push_back("Bytes: \"GAME\" CODE 24576,40000", 0x1b50, "tap-header", false);
    if (name.rfind("screen", 0) == 0) {
        const bool border = name.find("noborder") == std::string::npos;
        result.Structure.Pictures.push_back({kScreenLine, "SCREEN", zxtest::PatternScreen(),
                                             border ? std::optional<std::uint8_t>(kBorder) : std::nullopt});
    }
    return {};
}

QImage rendered(std::optional<std::uint8_t> border, int scale)
{
    return ScreenImage(zx::RenderScreen(zxtest::PatternScreen(), border, scale));
}

} // namespace

class TestStructurePictures : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalCatcher> catcher;
    LineView* Memo3 = nullptr;
    QSplitter* Splitter2 = nullptr;

    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    PictureWindow* pictureWindow() const { return form->findChild<PictureWindow*>(PictureWindow::ObjectName); }
    QWidget* strip() const { return Memo3->findChild<QWidget*>(QStringLiteral("LineViewThumbnails")); }

    void scan(const QString& name)
    {
        form->OpenFile(QFile::encodeName(dir.filePath(name)).toStdString());
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Session().isScanning(), 20000);
        QTRY_VERIFY(Memo3->isVisible() == (name.startsWith(u"screen") || name.startsWith(u"plain")));
    }

    // Memo3's share of the splitter's height.
    double structureShare() const
    {
        const QList<int> sizes = Splitter2->sizes();
        return double(sizes[1]) / (sizes[0] + sizes[1]);
    }

    // Answers the next file dialog with `name` in `folder`; `afterAccept`
    // runs once the dialog has taken it.
    void answerFileDialog(const QString& folder, const QString& name, std::function<void()> afterAccept = {})
    {
        catcher->onFileDialog = [=](QFileDialog* dialog) {
            dialog->setDirectory(folder);
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                edit->setText(name);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            if (dialog->isVisible())
                dialog->reject();
            else if (afterAccept)
                afterAccept();
        };
    }

    // The thumbnail of structure line `line`, whole, shows PatternScreen():
    // its colours at the middle of some of its cells.
    void verifyThumbnail(std::size_t line)
    {
        const QRect thumbnail = Memo3->thumbnailRect(line);
        QCOMPARE(thumbnail.size(), QSize(128, 96));
        const QImage pane = Memo3->grab().toImage();
        for (const QPoint cell : {QPoint(0, 0), QPoint(31, 0), QPoint(9, 20)}) {
            const QPoint pixel = 8 * cell + QPoint(4, 4);
            const zx::Rgb rgb = zx::Palette()[std::size_t(zxtest::PatternScreenColour(pixel.x(), pixel.y()))];
            QCOMPARE(pane.pixelColor(thumbnail.topLeft() + pixel / 2), QColor(rgb.R, rgb.G, rgb.B));
        }
    }

    // Chooses `item` from Memo3's context menu on structure line `line`.
    void chooseFromMenu(std::size_t line, const QString& item)
    {
        const QPoint at = Memo3->pointForPosition({line, 1}) + QPoint(0, 3);
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* entry : menu->actions()) {
                seen << entry->text();
                if (entry->text() == item)
                    chosen = entry;
            }
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Memo3->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Memo3->viewport(), &event);
        QVERIFY2(seen.contains(item), qPrintable(seen.join(u", ")));
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"screen.tap", "screen-noborder.tap", "plain.tap", "text.bin"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void init()
    {
        catcher = std::make_unique<ModalCatcher>();
        form = std::make_unique<TForm1>();
        form->SetScanJob(HandFilledJob);
        form->resize(800, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        Memo3 = form->findChild<LineView*>("Memo3");
        Splitter2 = form->findChild<QSplitter*>("Splitter2");
        QVERIFY(Memo3 && Splitter2);
    }

    void cleanup()
    {
        QCOMPARE(catcher->boxes.size(), 0);
        catcher.reset();
        form.reset();
    }

    // The screen's thumbnail beside its line, drawn as the ZX library draws
    // the screen: the pattern's colours at the middle of some of its cells.
    void thumbnailInThePane()
    {
        scan("screen.tap");
        verifyThumbnail(kScreenLine);
        scan("plain.tap");
        QVERIFY(!strip()->isVisible());
    }

    // Images as the decoders read them, scanned as the window scans any
    // file: a tape's screen after its CODE 16384,6912 header, a TR-DOS
    // disk's screen file, a 48K snapshot's display. Each shows its thumbnail.
    void decodedScreensShowAsThumbnails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("image");
        using namespace zxtest;
        const Bytes screen = PatternScreen();
        const auto asArray = [](const Bytes& bytes) { return QByteArray(AsString(bytes).c_str(), qsizetype(bytes.size())); };
        Bytes memory(49152, 0);
        std::copy(screen.begin(), screen.end(), memory.begin());
        QTest::newRow("tape") << "screen-decoded.tap"
                              << asArray(Cat({TapHeader(3, "SCREEN", 6912, 16384, 32768), TapBlock(0xff, screen)}));
        QTest::newRow("TR-DOS disk") << "screen-decoded.trd" << asArray(Trd({{"screen", 'C', 16384, 6912, screen}}, "PICTURES"));
        QTest::newRow("snapshot") << "screen-decoded.sna" << asArray(Sna48(memory));
    }
    void decodedScreensShowAsThumbnails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, image);
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        file.close();
        form->SetScanJob(SourcesJob());
        scan(name);
        const auto& pictures = form->Session().result().Structure.Pictures;
        QCOMPARE(pictures.size(), std::size_t{1});
        verifyThumbnail(pictures[0].Line);
    }

    // A click on the thumbnail, Enter on its line or View Picture in the
    // menu opens the picture at twice its size, framed by its border, in a
    // window titled with the source and the picture's name; Esc closes it.
    void pictureWindowOpensAndCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("menu") << "menu";
    }
    void pictureWindowOpensAndCloses()
    {
        QFETCH(QString, how);
        scan("screen.tap");
        Memo3->setFocus();
        if (how == u"click") {
            QTest::mouseClick(strip(), Qt::LeftButton, {}, Memo3->thumbnailRect(kScreenLine).center() - strip()->pos());
        } else if (how == u"Enter") {
            Memo3->setCaretPosition({kScreenLine, 3});
            QTest::keyClick(Memo3, Qt::Key_Return);
        } else {
            chooseFromMenu(kScreenLine, QStringLiteral("&View Picture"));
        }
        QPointer<PictureWindow> window = pictureWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->isActiveWindow());
        QCOMPARE(window->windowTitle(), QStringLiteral("screen.tap - SCREEN"));
        auto* picture = window->findChild<QLabel*>(QStringLiteral("Picture"));
        QVERIFY(picture);
        const QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(shown.size(), QSize(2 * (256 + 64), 2 * (192 + 64)));
        QCOMPARE(shown, rendered(kBorder, 2));
        // Enter on a line without a picture still leads to All Strings.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window);
        Memo3->setCaretPosition({1, 0});
        QTest::keyClick(Memo3, Qt::Key_Return);
        QVERIFY(!pictureWindow());
        QCOMPARE(form->findChild<LineView*>("Memo1")->selectedText(), QStringLiteral("PRESS ANY KEY"));
    }

    // Save Picture As, from the pane's menu or the picture's window, writes
    // a PNG of the picture as zx::RenderScreen draws it: framed by its
    // border where the image set one.
    void savePictureAsWritesThePng_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fromWindow");
        QTest::addColumn<int>("border"); // -1: none
        QTest::newRow("menu, border") << "screen.tap" << false << int(kBorder);
        QTest::newRow("window, border") << "screen.tap" << true << int(kBorder);
        QTest::newRow("menu, no border") << "screen-noborder.tap" << false << -1;
    }
    void savePictureAsWritesThePng()
    {
        QFETCH(QString, file);
        QFETCH(bool, fromWindow);
        QFETCH(int, border);
        scan(file);
        const QString target = dir.filePath(QStringLiteral("saved.png"));
        QFile::remove(target);
        QString suggested;
        answerFileDialog(dir.path(), QStringLiteral("saved"));
        const auto answer = catcher->onFileDialog;
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            suggested = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            answer(dialog);
        };
        if (fromWindow) {
            Memo3->setFocus();
            Memo3->setCaretPosition({kScreenLine, 0});
            QTest::keyClick(Memo3, Qt::Key_Return);
            QVERIFY(pictureWindow());
            auto* save = pictureWindow()->findChild<QPushButton*>(QStringLiteral("SavePicture"));
            QCOMPARE(save->text(), QStringLiteral("Save &Picture As..."));
            save->click();
        } else {
            chooseFromMenu(kScreenLine, QStringLiteral("Save &Picture As..."));
        }
        QCOMPARE(catcher->fileDialogs, 1);
        QCOMPARE(suggested, file + QStringLiteral(".SCREEN.png"));
        QImage saved(target);
        QVERIFY2(!saved.isNull(), qPrintable(target));
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB888),
                 rendered(border < 0 ? std::nullopt : std::optional<std::uint8_t>(std::uint8_t(border)), 1));
    }

    // A picture that cannot be written is reported in an error box, as the
    // failed Save As of the lists is.
    void savePictureErrorShown()
    {
        scan("screen.tap");
        QDir(dir.path()).mkdir(QStringLiteral("gone"));
        const QString folder = dir.filePath(QStringLiteral("gone"));
        // The folder goes once the dialog has taken the name.
        answerFileDialog(folder, QStringLiteral("x.png"), [folder] { QDir(folder).removeRecursively(); });
        chooseFromMenu(kScreenLine, QStringLiteral("Save &Picture As..."));
        const QList<ShownBox> boxes = catcher->take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith("Cannot create file \"" + folder + "/x.png\"."), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    }

    // The pane takes a third of the height when it shows; the share the user
    // drags it to is kept for the next files, with and without structure,
    // and as the window grows.
    void paneShareKeptWhileTheProgramRuns()
    {
        scan("plain.tap");
        QVERIFY(qAbs(structureShare() - 1.0 / 3) < 0.01);

        QWidget* handle = Splitter2->handle(1);
        const QPoint middle(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle - QPoint(0, 100));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 100));
        const double dragged = structureShare();
        QVERIFY2(dragged > 0.45, qPrintable(QString::number(dragged)));

        scan("screen.tap");
        QVERIFY(qAbs(structureShare() - dragged) < 0.01);
        scan("text.bin");
        scan("plain.tap");
        QVERIFY(qAbs(structureShare() - dragged) < 0.01);
        form->resize(1000, 800);
        QTRY_VERIFY(qAbs(structureShare() - dragged) < 0.01);
    }

    // A pane with a picture has room for one thumbnail whole, even where a
    // third would be less, up to half the height in a low window; in a
    // larger one its share is enough again.
    void paneHasRoomForAThumbnail()
    {
        form->resize(800, 330);
        scan("screen.tap");
        QList<int> sizes = Splitter2->sizes();
        QVERIFY((sizes[0] + sizes[1]) / 3 < Memo3->pictureRoom());
        QCOMPARE(Memo3->height(), Memo3->pictureRoom());
        QCOMPARE(Memo3->thumbnailRect(kScreenLine).height(), 96);

        form->resize(459, 257);
        scan("text.bin");
        scan("screen.tap");
        sizes = Splitter2->sizes();
        QCOMPARE(sizes[1], (sizes[0] + sizes[1]) / 2);
        QVERIFY(Memo3->thumbnailRect(kScreenLine).height() > 3 * Memo3->fontMetrics().height());
        // Grown, the pane needs no more than its share again.
        form->resize(1000, 800);
        QTRY_VERIFY(qAbs(structureShare() - 1.0 / 3) < 0.01);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestStructurePictures test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_structurepictures.moc"
