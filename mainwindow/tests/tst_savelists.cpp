// Save As: each format read back and compared with the lists, filtered
// views, and saves that fail, which must leave an existing file untouched
// and nothing else in its folder.
#include "harvest/harvest.h"
#include "mainwindow/savelists.h"
#include "output/output.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scan of two sources, with offsets and credit links as the engine
// gives them.
void fillResult(harvest::ScanResult& result)
{
    // Each call can fill two lists: the string always joins AllStrings, and CreditLines too if it
    // counts as a credit. Of these five, the second and fourth do, as the tests below expect.
    harvest::AddFoundString("Hello there", result, 0x10);
    // The outer blanks are dropped in both lists. The double blank inside stays in AllStrings
    // ("Cracked  by Bill") but becomes one in CreditLines ("Cracked by Bill").
    harvest::AddFoundString("  Cracked  by Bill ", result, 0x2a);
    harvest::AddFoundString("tab\there", result, 0x40); // never from the engine; any bytes must survive
    // This must stand between the adds: the sizes at this moment, 3 strings and 1 credit, mark
    // where the source's lines begin. Lines before them belong to the zip itself.
    result.Sources.push_back({"tape.zip/GAME.TZX", result.AllStrings.size(), result.CreditLines.size()});
    // Offsets start again in a new source, so 0x5 may follow 0x40.
    harvest::AddFoundString("(C) 1984 ACME", result, 0x5);
    harvest::AddFoundString("PRESS ANY KEY", result, 0x1f0);
}

// Returns a marker text when the file can't be opened, so that a missing file never passes for an
// empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read>";
    return file.readAll();
}

// A failed check returns from this helper only: the test is marked failed, but its caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Hidden and system entries are listed too, so a leftover temporary file shows even if its name
// begins with a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// One row of a TSV or JSON Lines file.
struct Row {
    QString source, offset, list, text;
    friend bool operator==(const Row&, const Row&) = default;
};

// Builds the rows in the order a table has them: for each source its strings, then its credits.
// With the lists above that is 3 + 1 rows for tape.zip and 2 + 1 for GAME.TZX.
QList<Row> expectedRows(const harvest::ScanResult& result, bool hexOffsets)
{
    // TSV has offsets in hex without a prefix, JSON Lines in decimal: 0x1f0 is "1f0" in one and
    // "496" in the other.
    auto offset = [&](std::uint64_t value) { return QString::number(value, hexOffsets ? 16 : 10); };
    auto text = [](std::string_view line) { return QString::fromLatin1(line.data(), qsizetype(line.size())); };
    QList<Row> rows;
    // The file's own lines (before its first source), then the source's.
    const std::size_t firstLine = result.Sources.front().FirstLine;
    const std::size_t firstCredit = result.Sources.front().FirstCredit;
    auto add = [&](const QString& source, std::size_t lineFrom, std::size_t lineTo, std::size_t creditFrom,
                   std::size_t creditTo) {
        for (std::size_t i = lineFrom; i < lineTo; ++i)
            rows.append({source, offset(result.Offset(i)), "all", text(result.AllStrings[i])});
        for (std::size_t j = creditFrom; j < creditTo; ++j)
            rows.append({source, offset(result.Offset(result.AllStringsLine(j))), "credit", text(result.CreditLines[j])});
    };
    add("tape.zip", 0, firstLine, 0, firstCredit);
    add("tape.zip/GAME.TZX", firstLine, result.AllStrings.size(), firstCredit, result.CreditLines.size());
    return rows;
}

// Turns \t, \n and \r back into their characters; a backslash before anything else, another
// backslash included, yields that character. A lone backslash at the end is kept.
QString unescapeTsv(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // Stepping over both characters keeps the second backslash of an escaped pair from
        // starting a new escape: two backslashes and a t give a backslash and a t, not a tab.
        const QChar next = field[++i];
        out += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return out;
}

// Runs `work` with writes past `bytes` in any file failing (EFBIG), as a
// full disk would make them fail.
template <typename Work>
void withFileSizeLimit(rlim_t bytes, Work work)
{
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which is the
    // error the save has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // without special rights.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // A guard, because work() is expected to throw: the limit and the handler hold for the whole
    // process and would otherwise spoil later tests.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });
    work();
}

// A small tmpfs mounted at a folder for as long as it lives; mounting
// needs the right to, which a test run may not have.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder)
        : folder_(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        // A refused mount is only recorded here; the caller must ask mounted() before relying on
        // the size limit.
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~SmallFileSystem()
    {
        // The lazy unmount detaches the folder at once even if something in it is still open.
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly()
    {
        // A remount keeps the contents, so files written earlier can still be read. Anything the
        // test needs in the folder must be written before this call.
        return ::mount(nullptr, folder_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

} // namespace

// The lists are filled once and then only read, and the tests that share the folder write under
// different names, so they don't depend on their order.
class TestSaveLists : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    harvest::ScanResult result;

    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { fillResult(result); }

    void formatForName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("otherwise");
        QTest::addColumn<int>("format");
        const int text = int(output::Format::Text), tsv = int(output::Format::Tsv), json = int(output::Format::JsonLines);
        // The fallback differs from the expected format, so a pass shows that the extension
        // decided. Where the extension should not count, the expected format is the fallback
        // itself.
        QTest::newRow("txt") << "a/b.txt" << tsv << text;
        QTest::newRow("TSV in capitals") << "OUT.TSV" << text << tsv;
        QTest::newRow("jsonl") << "x.jsonl" << text << json;
        QTest::newRow("json is not jsonl") << "x.json" << tsv << tsv;
        QTest::newRow("no extension") << "lists" << json << json;
        // The dot belongs to the folder, not to the file name. Taken for an extension it would
        // give Tsv instead of the fallback.
        QTest::newRow("dot folder") << "a.tsv/lists" << text << text;
    }
    void formatForName()
    {
        QFETCH(QString, name);
        QFETCH(int, otherwise);
        QFETCH(int, format);
        QCOMPARE(int(output::FormatForName(fsPath(name), output::Format(otherwise))), format);
    }

    // Text holds exactly the listed bytes, a newline after each line; with
    // a filtered view, only its lines.
    void textHoldsTheLines()
    {
        // The second member is the filtered view, a list of row numbers; null means every line.
        SaveText(fsPath(path("all.txt")), {&result.AllStrings, nullptr});
        QCOMPARE(readAll(path("all.txt")),
                 QByteArray("Hello there\nCracked  by Bill\ntab\there\n(C) 1984 ACME\nPRESS ANY KEY\n"));
        SaveText(fsPath(path("credits.txt")), {&result.CreditLines, nullptr});
        QCOMPARE(readAll(path("credits.txt")), QByteArray("Cracked by Bill\n(C) 1984 ACME\n"));

        const std::vector<std::size_t> rows{1, 4};
        SaveText(fsPath(path("some.txt")), {&result.AllStrings, &rows});
        QCOMPARE(readAll(path("some.txt")), QByteArray("Cracked  by Bill\nPRESS ANY KEY\n"));
        // An empty view is not the same as none: it chooses no lines, and the save still makes a
        // file, of zero bytes.
        const std::vector<std::size_t> none;
        SaveText(fsPath(path("none.txt")), {&result.AllStrings, &none});
        QCOMPARE(readAll(path("none.txt")), QByteArray());
    }

    void tsvReadsBack()
    {
        SaveTable(fsPath(path("lists.tsv")), output::Format::Tsv, result, nullptr, nullptr, "tape.zip");
        // The newline at the end leaves an empty last piece, so the 7 rows come as 9 pieces with
        // the header. The loop below skips the first and the last.
        const QList<QByteArray> lines = readAll(path("lists.tsv")).split('\n');
        QCOMPARE(lines.first(), QByteArray("source\toffset\tlist\ttext"));
        QCOMPARE(lines.last(), QByteArray()); // ends in a newline
        QList<Row> rows;
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            // The string with a tab in it still gives four fields, because its tab is written as
            // an escape.
            QCOMPARE(fields.size(), 4);
            rows.append({unescapeTsv(fields[0]), fields[1], fields[2], unescapeTsv(fields[3])});
        }
        QCOMPARE(rows, expectedRows(result, true));

        // The same bytes the command-line lister writes.
        std::string listed;
        output::Style style;
        style.Format = output::Format::Tsv;
        output::Writer writer(style, [&](std::string_view bytes) { listed += bytes; });
        writer.header();
        output::WriteResult(writer, result, output::Lists::Both, "tape.zip");
        // The writer may hold bytes back, so it has to be flushed before the text is compared.
        writer.flush();
        QCOMPARE(readAll(path("lists.tsv")), QByteArray::fromStdString(listed));
        // And through filtered views that show every line.
        std::vector<std::size_t> allRows(result.AllStrings.size()), creditRows(result.CreditLines.size());
        // Views of 0, 1, 2 and so on name every row, and must give the same bytes as the null
        // views did.
        std::iota(allRows.begin(), allRows.end(), std::size_t{0});
        std::iota(creditRows.begin(), creditRows.end(), std::size_t{0});
        SaveTable(fsPath(path("every.tsv")), output::Format::Tsv, result, &allRows, &creditRows, "tape.zip");
        QCOMPARE(readAll(path("every.tsv")), QByteArray::fromStdString(listed));
    }

    void jsonLinesReadBack()
    {
        SaveTable(fsPath(path("lists.jsonl")), output::Format::JsonLines, result, nullptr, nullptr, "tape.zip");
        QList<QByteArray> lines = readAll(path("lists.jsonl")).split('\n');
        // Takes off the empty piece after the last newline, which would not parse as JSON.
        QCOMPARE(lines.takeLast(), QByteArray());
        QList<Row> rows;
        for (const QByteArray& line : lines) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            rows.append({object["source"].toString(), QString::number(object["offset"].toInteger()),
                         object["list"].toString(), object["text"].toString()});
        }
        QCOMPARE(rows, expectedRows(result, false));
    }

    // The panes' filtered views choose the lines of each list.
    void tableTakesFilteredViews()
    {
        // The two views are independent: rows 0 and 3 of the strings, row 1 of the credits. The
        // name "t" stands for the file's own lines only, while the later source keeps its full
        // name.
        const std::vector<std::size_t> allRows{0, 3};
        const std::vector<std::size_t> creditRows{1};
        SaveTable(fsPath(path("some.tsv")), output::Format::Tsv, result, &allRows, &creditRows, "t");
        QCOMPARE(readAll(path("some.tsv")), QByteArray("source\toffset\tlist\ttext\n"
                                                       "t\t10\tall\tHello there\n"
                                                       "tape.zip/GAME.TZX\t5\tall\t(C) 1984 ACME\n"
                                                       "tape.zip/GAME.TZX\t5\tcredit\t(C) 1984 ACME\n"));
    }

    // An existing file keeps its permissions; a new one gets the umask's.
    void permissions()
    {
        writeFile(path("kept.txt"), "old\n");
        // 0640 differs from the 0644 a new file gets under the common umask of 022, so replacing
        // the file without copying its mode would show.
        QVERIFY(::chmod(QFile::encodeName(path("kept.txt")).constData(), 0640) == 0);
        SaveText(fsPath(path("kept.txt")), {&result.CreditLines, nullptr});
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path("kept.txt")).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        // A fixed umask makes the result independent of the environment: 0666 without 022 is 0644.
        // It is put back right after the save, as it holds for the whole process.
        const mode_t mask = ::umask(022);
        SaveText(fsPath(path("new.txt")), {&result.CreditLines, nullptr});
        ::umask(mask);
        QVERIFY(::stat(QFile::encodeName(path("new.txt")).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
    }

    // Failed saves: the message names the target, the old file is intact
    // and the folder holds nothing new.
    void failuresLeaveOldFileIntact_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("full disk (file size limit)") << "limit";
        QTest::newRow("full tmpfs") << "tmpfs";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder missing") << "missing";
    }
    void failuresLeaveOldFileIntact()
    {
        QFETCH(QString, situation);
        QTemporaryDir here;
        QString folder = here.filePath("out");
        QVERIFY(QDir().mkpath(folder));
        // Declared after the temporary folder so that it is destroyed first: the tmpfs must be
        // unmounted before the folder under it is removed.
        std::optional<SmallFileSystem> small;
        if (situation == "tmpfs" || (situation == "readonly" && ::geteuid() == 0)) {
            // Root writes into any folder whatever its permissions: only a
            // read-only mount stops it.
            small.emplace(folder);
            if (!small->mounted())
                QSKIP("cannot mount a tmpfs here");
        }
        QString target = folder + "/lists.txt";
        const QByteArray old = "the old lists\n";
        // Written after the mount, which would hide an earlier file, and before the folder is made
        // read-only.
        if (situation != "missing")
            writeFile(target, old);
        if (situation == "folder") {
            target = folder + "/sub";
            QVERIFY(QDir().mkpath(target));
        }
        if (situation == "missing")
            target = here.filePath("gone/lists.txt");

        // Lines enough to pass a small limit or fill the tmpfs.
        harvest::LineList big;
        // Each line takes 37 bytes with its newline, 740,000 in all, far beyond both the 4096-byte
        // limit and the 64 KiB tmpfs.
        for (int i = 0; i < 20000; ++i)
            big.push_back("a line of text to fill the disk with");

        int expectedError = 0;
        SaveError::Operation expectedOperation = SaveError::Operation::Write;
        std::function<void()> save = [&] { SaveText(fsPath(target), {&big, nullptr}); };
        if (situation == "limit") {
            expectedError = EFBIG;
            // The copy is needed because the new function replaces save: calling save from inside
            // it would call itself. It is captured by value since this variable is gone when save
            // runs.
            const auto unlimited = save;
            save = [&, unlimited] { withFileSizeLimit(4096, unlimited); };
        } else if (situation == "tmpfs") {
            expectedError = ENOSPC;
        } else if (situation == "readonly") {
            // In a read-only folder the save fails before any byte is written, so the operation is
            // Create. The limit and tmpfs cases fail later and keep Write.
            expectedOperation = SaveError::Operation::Create;
            if (small) {
                QVERIFY(small->makeReadOnly());
                expectedError = EROFS;
            } else {
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
                expectedError = EACCES;
            }
        } else if (situation == "folder") {
            expectedOperation = SaveError::Operation::Create;
            expectedError = EISDIR;
        } else {
            expectedOperation = SaveError::Operation::Create;
            expectedError = ENOENT;
        }
        // Taken after all the setup, so that a difference at the end can only come from the save.
        const QStringList before = entries(folder);

        QString message;
        // Stays 0 if nothing is thrown, which matches none of the expected errors, so a save that
        // wrongly succeeds fails the test.
        int error = 0;
        SaveError::Operation operation{};
        try {
            save();
        } catch (const SaveError& e) {
            message = QString::fromUtf8(e.what());
            error = e.error();
            operation = e.operation();
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The checks wait until the folder's permissions are back: a failing one returns at once,
        // and the temporary folder must be writable to be cleared away.
        QCOMPARE(error, expectedError);
        QCOMPARE(int(operation), int(expectedOperation));
        const QString verb = expectedOperation == SaveError::Operation::Create ? "create" : "write";
        QString system = QString::fromLocal8Bit(std::strerror(expectedError));
        // The expected message has no full stop after the system's text, whatever the C library
        // puts there.
        while (system.endsWith(u'.'))
            system.chop(1);
        QCOMPARE(message, QStringLiteral("Cannot %1 file \"%2\". %3").arg(verb, target, system));
        if (situation != "missing" && situation != "folder")
            QCOMPARE(readAll(folder + "/lists.txt"), old);
        QCOMPARE(entries(folder), before);
    }
};

QTEST_GUILESS_MAIN(TestSaveLists)
#include "tst_savelists.moc"
