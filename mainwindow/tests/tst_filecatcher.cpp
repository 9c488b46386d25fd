#include "mainwindow/filecatcher.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

class TestFileCatcher : public QObject {
    Q_OBJECT
private slots:
    void readsTheDrop_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("/data/GAME.TAP")} << QStringList{"/data/GAME.TAP"};
        QTest::newRow("three files keep their order")
            << QList<QUrl>{QUrl::fromLocalFile("/b/2.tzx"), QUrl::fromLocalFile("/a/1.tap"),
                           QUrl::fromLocalFile("/c/3.trd")}
            << QStringList{"/b/2.tzx", "/a/1.tap", "/c/3.trd"};
        QTest::newRow("remote URLs skipped")
            << QList<QUrl>{QUrl("https://example.org/x.tap"), QUrl::fromLocalFile("/d/y z.scl")}
            << QStringList{"/d/y z.scl"};
        QTest::newRow("odd characters") << QList<QUrl>{QUrl::fromLocalFile("/t/a <b> & #c%20.fdi")}
                                        << QStringList{"/t/a <b> & #c%20.fdi"};
        QTest::newRow("no files") << QList<QUrl>{} << QStringList{};
    }
    void readsTheDrop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, files);
        QMimeData data;
        data.setUrls(urls);
        QDropEvent drop(QPointF(31, 47), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
        drop.ignore();
        {
            TFileCatcher catcher(&drop);
            QCOMPARE(catcher.FileCount(), files.size());
            for (int i = 0; i < files.size(); ++i)
                QCOMPARE(catcher.GetFile(i), files[i]);
            QCOMPARE(catcher.DropPoint(), QPoint(31, 47));
            QVERIFY(!drop.isAccepted());
        }
        // Destroying the catcher finishes the drop, as a copy: a move would
        // let the source delete the dropped files.
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
    }

    void carriesFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local file") << "file" << true;
        QTest::newRow("local file first, remote after") << "file+remote" << true;
        QTest::newRow("remote first") << "remote+file" << false;
        QTest::newRow("remote only") << "remote" << false;
        QTest::newRow("text") << "text" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void carriesFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        const QUrl file = QUrl::fromLocalFile("/tmp/x.tap");
        const QUrl remote("http://example.org/x.tap");
        QMimeData data;
        if (kind == "file")
            data.setUrls({file});
        else if (kind == "file+remote")
            data.setUrls({file, remote});
        else if (kind == "remote+file")
            data.setUrls({remote, file});
        else if (kind == "remote")
            data.setUrls({remote});
        else if (kind == "text")
            data.setText("/tmp/x.tap");
        QCOMPARE(TFileCatcher::CarriesFiles(&data), accepted);
    }
};

QTEST_MAIN(TestFileCatcher)
#include "tst_filecatcher.moc"
