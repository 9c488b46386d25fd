/*
 * Checks how TFileCatcher turns dropped data into local paths: through a whole QDropEvent, from
 * the raw bytes of a URI list, and in the yes-or-no answer of CarriesFiles. Each function ending
 * in _data fills a table, and Qt Test runs the slot of the same name once per row, fetching the
 * columns by name. Paths are compared as native byte strings, so names that are not valid UTF-8
 * are checked exactly. The slots share no state; each builds its own data.
 */
#include "dropdata.h"
#include "mainwindow/filecatcher.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

using Paths = std::vector<std::string>;
// Lets addColumn and QFETCH carry Paths inside a QVariant; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Paths)

namespace {

// Converts the whole list, so that one QCOMPARE checks the count, the order and the bytes
// together.
Paths Strings(const std::vector<std::filesystem::path>& paths)
{
    Paths strings;
    for (const auto& path : paths)
        strings.push_back(path.native());
    return strings;
}

QByteArray HostName()
{
    // The buffer is zeroed and its last byte held back from the call, because gethostname may
    // leave a truncated name unterminated.
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? QByteArray(name) : QByteArray();
}

} // namespace

class TestFileCatcher : public QObject {
    Q_OBJECT
private slots:
    void readsTheDrop_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<Paths>("files");
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("/data/GAME.TAP")} << Paths{"/data/GAME.TAP"};
        QTest::newRow("three files keep their order")
            << QList<QUrl>{QUrl::fromLocalFile("/b/2.tzx"), QUrl::fromLocalFile("/a/1.tap"),
                           QUrl::fromLocalFile("/c/3.trd")}
            << Paths{"/b/2.tzx", "/a/1.tap", "/c/3.trd"};
        QTest::newRow("remote URLs skipped")
            << QList<QUrl>{QUrl("https://example.org/x.tap"), QUrl::fromLocalFile("/d/y z.scl")}
            << Paths{"/d/y z.scl"};
        // The URL holds "%" as "%25", so decoding once gives back the literal "%20" in the name;
        // decoding twice would give a space.
        QTest::newRow("odd characters") << QList<QUrl>{QUrl::fromLocalFile("/t/a <b> & #c%20?.fdi")}
                                        << Paths{"/t/a <b> & #c%20?.fdi"};
        QTest::newRow("no files") << QList<QUrl>{} << Paths{};
    }
    void readsTheDrop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(Paths, files);
        QMimeData data;
        data.setUrls(urls);
        // Both actions are on offer, so that the copy expected at the end is a choice and not the
        // only possibility.
        QDropEvent drop(QPointF(31, 47), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
        drop.ignore();
        {
            // The inner block ends the catcher's life before the last two checks, while the event
            // and its data outlive it.
            TFileCatcher catcher(&drop);
            QCOMPARE(catcher.FileCount(), int(files.size()));
            for (int i = 0; i < catcher.FileCount(); ++i)
                QCOMPARE(catcher.GetFile(i).native(), files[std::size_t(i)]);
            QCOMPARE(catcher.DropPoint(), QPoint(31, 47));
            QVERIFY(!drop.isAccepted());
        }
        // Destroying the catcher finishes the drop, as a copy: a move would
        // let the source delete the dropped files.
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
    }

    // The list as the drag source sent it, byte for byte.
    void uriList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<Paths>("files");
        const QByteArray host = HostName();
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("file:///data/bad%FF%FE.bin\r\n") << Paths{"/data/bad\xff\xfe.bin"};
        QTest::newRow("KOI8-R name") << QByteArray("file:///zx/%E9%C7%D2%C1.tap") << Paths{"/zx/\xe9\xc7\xd2\xc1.tap"};
        QTest::newRow("UTF-8 name, lower-case escapes")
            << QByteArray("file:///d/caf%c3%a9.tzx") << Paths{"/d/caf\xc3\xa9.tzx"};
        QTest::newRow("empty host") << QByteArray("file:///a/m1.bin") << Paths{"/a/m1.bin"};
        QTest::newRow("localhost") << QByteArray("file://localhost/a/m1.bin") << Paths{"/a/m1.bin"};
        QTest::newRow("LOCALHOST") << QByteArray("FILE://LocalHost/a/m1.bin") << Paths{"/a/m1.bin"};
        QTest::newRow("this machine's name") << "file://" + host + "/a/m1.bin" << Paths{"/a/m1.bin"};
        // After two slashes "data" is a host, not a directory, so the path belongs to another
        // machine.
        QTest::newRow("another host") << QByteArray("file://data/x/m1.bin") << Paths{};
        QTest::newRow("host without a path") << QByteArray("file://localhost") << Paths{};
        QTest::newRow("no authority") << QByteArray("file:/a/m1.bin") << Paths{"/a/m1.bin"};
        QTest::newRow("relative") << QByteArray("file:a/m1.bin") << Paths{};
        // "%G1" is not hexadecimal and "%2" ends too early; each entry is dropped whole, not kept
        // with a literal percent sign.
        QTest::newRow("broken escape") << QByteArray("file:///a/%G1.bin\r\nfile:///a/%2") << Paths{};
        // A zero byte would end the path early in system calls, which would then see "/a/x".
        QTest::newRow("zero byte") << QByteArray("file:///a/x%00y") << Paths{};
        QTest::newRow("query and fragment cut off") << QByteArray("file:///a/b.tap?x=1#top") << Paths{"/a/b.tap"};
        QTest::newRow("comments, blank lines, bare LF")
            << QByteArray("# from a file manager\r\n\r\nfile:///one\n  file:///two  \r\n") << Paths{"/one", "/two"};
        QTest::newRow("other schemes skipped")
            << QByteArray("smb://server/share/x.tap\r\nhttp://h/y\r\nfile:///z") << Paths{"/z"};
    }
    void uriList()
    {
        QFETCH(QByteArray, list);
        QFETCH(Paths, files);
        QCOMPARE(Strings(TFileCatcher::LocalFiles(list)), files);
    }

    // The drop's list is read once: when it is gone by a second read, the
    // file is still the one dropped.
    void readsTheDataOnce()
    {
        VanishingData data("file:///data/GAME.TAP\r\nfile:///data/other.tap\r\n");
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        TFileCatcher catcher(&drop);
        QCOMPARE(catcher.FileCount(), 2);
        QCOMPARE(catcher.GetFile(0).native(), std::string("/data/GAME.TAP"));
        QCOMPARE(catcher.GetFile(1).native(), std::string("/data/other.tap"));
        // An index past the end gives an empty path.
        QVERIFY(catcher.GetFile(2).empty());
        QCOMPARE(data.reads, 1);
    }

    void carriesFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local file") << "file" << true;
        QTest::newRow("local file first, remote after") << "file+remote" << true;
        // The first URL decides: the same mix is refused here, though reading such a drop skips
        // the remote URL and keeps the file.
        QTest::newRow("remote first") << "remote+file" << false;
        QTest::newRow("remote only") << "remote" << false;
        QTest::newRow("file on another host") << "otherhost" << false;
        QTest::newRow("text") << "text" << false;
        // An empty kind matches no branch below, so the data stays without any format.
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
        else if (kind == "otherhost")
            data.setData("text/uri-list", "file://data/x/m1.bin\r\n");
        else if (kind == "text")
            data.setText("/tmp/x.tap");
        QCOMPARE(TFileCatcher::CarriesFiles(&data), accepted);
    }
};

QTEST_MAIN(TestFileCatcher)
#include "tst_filecatcher.moc"
