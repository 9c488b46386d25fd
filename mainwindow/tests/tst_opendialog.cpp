// The open dialog: it keeps its folder, file and filter from one Open to the
// next, watches no folder while it is closed, and leaves no settings behind.
#include "mainwindow/application.h"
#include "mainwindow/mainwindow.h"
#include "modalcatcher.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Folders and files the process watches for changes (inotify), counted
// from what the kernel reports for its open file descriptors.
int watchedPaths()
{
    int watches = 0;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files)) {
        QFile info(fds.filePath(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("inotify wd:"))
                ++watches;
    }
    return watches;
}

void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\0Cracked by Bill\0", 17);
}

// The names the dialog's file list shows, sorted.
QStringList listed(QFileDialog* dialog)
{
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (view && view->model())
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
    names.sort();
    return names;
}

QTemporaryDir* configFolder = nullptr;

} // namespace

class TestOpenDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalCatcher> catcher;

    // Ctrl+O, File > Open.
    void openFile()
    {
        auto* action = form->findChild<QAction*>(QStringLiteral("FileOpen1"));
        QVERIFY(action);
        action->trigger();
    }
    QString currentFileName() const { return QFile::decodeName(form->Session().CurrentFileName().c_str()); }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>();
        form->show();
        catcher = std::make_unique<ModalCatcher>();
    }
    void cleanup()
    {
        catcher.reset();
        form.reset();
    }

    // Cancelled in a folder, the dialog goes: changes in that folder are
    // no longer watched, and no dialog is left behind to list them again.
    void closedDialogWatchesNothing()
    {
        const QString folder = dir.filePath("many");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 300; ++i)
            touch(folder + QStringLiteral("/f%1.tap").arg(i));
        const int before = watchedPaths();

        int whileOpen = 0;
        QStringList shown;
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            dialog->setDirectory(folder);
            (void)QTest::qWaitFor([&] { return listed(dialog).size() == 300 && watchedPaths() > before; }, 5000);
            shown = listed(dialog);
            whileOpen = watchedPaths();
            dialog->reject();
        };
        openFile();
        QCOMPARE(catcher->fileDialogs, 1);
        QCOMPARE(shown.size(), 300);
        QVERIFY2(whileOpen > before, "the open dialog watches its folder");

        QTRY_COMPARE(watchedPaths(), before);
        touch(folder + "/new.tap");
        QTest::qWait(100);
        QVERIFY(form->findChildren<QFileDialog*>().isEmpty());
        QCOMPARE(watchedPaths(), before);
        QVERIFY(currentFileName().isEmpty());
    }

    // Each Open starts where the last one was left: on the accepted file in
    // its folder, or in the folder and with the filter it was cancelled in.
    void keepsFolderFileAndFilter()
    {
        const QString tapes = dir.filePath("tapes");
        const QString other = dir.filePath("other");
        QVERIFY(QDir().mkpath(tapes));
        QVERIFY(QDir().mkpath(other));
        touch(tapes + "/GAME.TAP");
        touch(other + "/notes.txt");

        struct Seen {
            QString folder, filter;
            QStringList selected;
        } seen;
        auto look = [&](QFileDialog* dialog) {
            seen = {QDir(dialog->directory()).absolutePath(), dialog->selectedNameFilter(), dialog->selectedFiles()};
        };

        catcher->onFileDialog = [&](QFileDialog* dialog) {
            look(dialog);
            dialog->selectFile(tapes + "/GAME.TAP");
            static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        };
        openFile();
        QCOMPARE(seen.filter, QString("ZX Spectrum files"));
        QCOMPARE(currentFileName(), tapes + "/GAME.TAP");
        QCOMPARE(form->windowTitle(), QString("Quelvar - GAME.TAP"));

        // Reopened on the file; then cancelled elsewhere with the other filter.
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            look(dialog);
            dialog->setDirectory(other);
            dialog->selectNameFilter("Any file (*)");
            dialog->reject();
        };
        openFile();
        QCOMPARE(seen.folder, QDir(tapes).absolutePath());
        QCOMPARE(seen.selected, QStringList{tapes + "/GAME.TAP"});
        QCOMPARE(seen.filter, QString("ZX Spectrum files"));

        catcher->onFileDialog = [&](QFileDialog* dialog) {
            look(dialog);
            dialog->reject();
        };
        openFile();
        QCOMPARE(catcher->fileDialogs, 3);
        QCOMPARE(seen.folder, QDir(other).absolutePath());
        QCOMPARE(seen.filter, QString("Any file"));
        QCOMPARE(currentFileName(), tapes + "/GAME.TAP");
    }

    // Four filters, the tapes and disks one chosen at first. The second
    // adds the other ZX types (Hobeta's ".$B", ".$c", ".$#" among them);
    // the archives one shows the archives and compressed files that tapes
    // come in. Each takes any letter case.
    void filters()
    {
        const QString folder = dir.filePath("downloads");
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"GAME.TAP", "demo.tzx", "Disk.FDI", "snap.Z80", "jet.szx", "play.rzx", "side.sna",
                                 "plus3.DSK", "GAME.$B", "code.$c", "data.$#", "tape.pzx", "cart.mdr", "old.TD0",
                                 "SONGS.ZIP", "pack.7z", "old.tar.gz", "x.TBZ2", "y.zst", "notes.txt", "zip",
                                 "dollar.$", "two.$bc", "z80"})
            touch(folder + "/" + name);

        QStringList filters, zx, allZx, archives;
        QString selected;
        const auto listedWith = [&](QFileDialog* dialog, const QString& filter, int count) {
            dialog->selectNameFilter(filter);
            (void)QTest::qWaitFor([&] { return listed(dialog).size() == count; }, 5000);
            return listed(dialog);
        };
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
            dialog->setDirectory(folder);
            (void)QTest::qWaitFor([&] { return listed(dialog).size() == 3; }, 5000);
            zx = listed(dialog);
            allZx = listedWith(dialog, filters.value(1), 14);
            archives = listedWith(dialog, filters.value(3), 5);
            dialog->reject();
        };
        openFile();
        QCOMPARE(filters.size(), 4);
        QVERIFY(filters[0].startsWith("ZX Spectrum files ("));
        QVERIFY(filters[1].startsWith("All ZX Spectrum files ("));
        QCOMPARE(filters[2], QString("Any file (*)"));
        QVERIFY(filters[3].startsWith("Archives ("));
        QCOMPARE(selected, QString("ZX Spectrum files"));
        QCOMPARE(zx, QStringList({"Disk.FDI", "GAME.TAP", "demo.tzx"}));
        QCOMPARE(allZx, QStringList({"Disk.FDI", "GAME.$B", "GAME.TAP", "cart.mdr", "code.$c", "data.$#", "demo.tzx",
                                     "jet.szx", "old.TD0", "play.rzx", "plus3.DSK", "side.sna", "snap.Z80",
                                     "tape.pzx"}));
        QCOMPARE(archives, QStringList({"SONGS.ZIP", "old.tar.gz", "pack.7z", "x.TBZ2", "y.zst"}));
    }

    // Nothing is saved: after dialogs were used and closed, and the window
    // with them, the configuration folder is as empty as at the start.
    void writesNoSettings()
    {
        catcher->onFileDialog = [&](QFileDialog* dialog) {
            dialog->setDirectory(dir.path());
            dialog->reject();
        };
        openFile();
        openFile();
        QCOMPARE(catcher->fileDialogs, 2);
        form.reset();
        QCoreApplication::processEvents();
        QCOMPARE(QDir(configFolder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }
};

int main(int argc, char** argv)
{
    // Where Qt would keep the settings of its dialogs: an empty folder of
    // the test's own, set before the application starts.
    QTemporaryDir config;
    configFolder = &config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TApplication app(argc, argv);
    TestOpenDialog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_opendialog.moc"
