#include "mainwindow/application.h"
#include "modalcatcher.h"

#include <QTest>

#include <stdexcept>

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void titleFromProgramPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/quelvar" << "quelvar";
        QTest::newRow("upper case") << "/opt/QUELVAR" << "Quelvar";
        QTest::newRow("cut at first dot") << "/x/My.Prog.exe" << "My";
        QTest::newRow("dot in folder") << "/home/a.b/tool" << "tool";
        QTest::newRow("first letter kept") << "/x/quelVAR" << "quelvar";
        QTest::newRow("no folder") << "Scan_Tool" << "Scan_tool";
        QTest::newRow("starts with dot") << "/x/.hidden" << "";
    }
    void titleFromProgramPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TApplication::TitleFromProgramPath(path), title);
    }

    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Bad thing" << "Bad thing.";
        QTest::newRow("already a full stop") << "Select input file first." << "Select input file first.";
        QTest::newRow("quote") << "'x' is not a valid integer value" << "'x' is not a valid integer value.";
        QTest::newRow("slash, code 47") << "ends in /" << "ends in /.";
        QTest::newRow("minus, code 45") << "ends in -" << "ends in -";
        QTest::newRow("bracket, code 41") << "(see above)" << "(see above)";
        QTest::newRow("space, code 32") << "trailing " << "trailing ";
        QTest::newRow("non-ASCII") << QString("caf") + QChar(0xE9) << QString("caf") + QChar(0xE9) + ".";
        QTest::newRow("empty") << "" << "";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::WithFullStop(message), shown);
    }

    // Errors leaving any event handler, also a queued call's, reach the
    // error box through notify(); the event loop then goes on.
    void notifyShowsErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("runtime_error") << 0 << "Disk on fire.";
        QTest::newRow("markup stays text") << 1 << "Cannot open file \"<b>a&amp;b</b>\"";
        QTest::newRow("not a std::exception") << 2 << "An unknown error occurred.";
    }
    void notifyShowsErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        ModalCatcher catcher;
        QObject target;
        bool laterRan = false;
        QMetaObject::invokeMethod(
            &target,
            [kind] {
                if (kind == 0)
                    throw std::runtime_error("Disk on fire.");
                if (kind == 1)
                    throw std::runtime_error("Cannot open file \"<b>a&amp;b</b>\"");
                throw 42;
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(&target, [&laterRan] { laterRan = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(laterRan);

        const QList<ShownBox> boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, text);
        QCOMPARE(boxes[0].title, TApplication::Title());
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].buttonCount, 1);
        QCOMPARE(boxes[0].format, Qt::PlainText);
    }

    void runShowsErrorAndReturns()
    {
        ModalCatcher catcher;
        TApplication::Run([] { throw std::runtime_error("Select input file first."); });
        const QList<ShownBox> boxes = catcher.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Select input file first."));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    }

    void titleOfThisProgram()
    {
        // The test program is named tst_application.
        QCOMPARE(TApplication::Title(), QString("tst_application"));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
