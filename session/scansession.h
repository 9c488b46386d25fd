// One file's scan at a time, off the event loop: the lists shown, the file
// they come from, and the scan that will replace them.
#pragma once

#include "harvest/harvest.h"
#include "result/result.h"
#include "sources/settings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How a scan job ended, when it did not throw.
struct ScanOutcome {
    harvest::ScanEnd End = harvest::ScanEnd::Finished;
    // What went wrong without stopping the scan (a member of an archive that
    // could not be read, say), shown after the lists.
    std::vector<std::string> Problems;
};

// The work of one scan: fills `Result` (fresh and empty) with what `Path`
// holds, as `Settings` ask, watched by `Control`. Runs on the session's
// worker thread. Throws harvest::FileError with the Open operation when
// nothing could be read; any other error leaves in `Result` what was found
// until then.
using ScanJob = std::function<ScanOutcome(const std::filesystem::path& Path, const sources::ScanSettings& Settings,
                                          result::ScanResult& Result, harvest::ScanControl& Control)>;

// sources::ScanPath with the file named by its file name: archives and
// compressed streams scanned member by member as the settings ask, their
// unreadable members reported as problems. A file whose size is not known
// is read as its size when opened (nothing), with a problem saying so. The
// job a session runs unless told otherwise.
ScanJob SourcesJob();

// Owns the lists that are shown (result()), CurrentFileName, and the scan
// that runs on a worker thread. The scan fills lists of its own; they replace
// the shown ones in one step on the session's thread, just before the signal
// that reports the end: result() is then another object, which views must
// be pointed to. The shown lists change at no other time, so views may read
// them freely in between.
//
// One scan at a time: a new request drops the running scan, whose lists are
// never shown (the last request wins). Every scan ends in exactly one of
// finished, cancelled or failed, unless a newer request dropped it.
class ScanSession : public QObject {
    Q_OBJECT
public:
    explicit ScanSession(ScanJob job = SourcesJob(), QObject* parent = nullptr);
    // Stops a running scan and waits for the worker thread.
    ~ScanSession() override;

    // The job of the scans started from now on.
    void setScanJob(ScanJob job);

    // The file last chosen; empty until then.
    const std::filesystem::path& CurrentFileName() const { return currentFileName_; }
    // Makes `path` the current file before its scan starts. A scan still
    // running is dropped: it reads the file chosen before.
    void setCurrentFileName(const std::filesystem::path& path);

    // The lists shown: those of the last scan that replaced them.
    const result::ScanResult& result() const { return *shown_; }
    // The same lists, kept alive for as long as the caller holds them, after
    // a scan replaced them too: for work on another thread, such as a save.
    std::shared_ptr<const result::ScanResult> sharedResult() const { return shown_; }
    bool isScanning() const { return running_ != nullptr; }

    // Makes `path` the current file and scans it with `settings`; returns
    // at once.
    void scan(const std::filesystem::path& path, const sources::ScanSettings& settings);
    // Stops the running scan; what it found until then is shown and
    // cancelled() follows. Does nothing when no scan runs.
    void cancel();

signals:
    // Bytes read of `total` (0 while the size is unknown), a few times a
    // second while a scan runs.
    void progress(quint64 done, quint64 total);
    // The scan read its whole input; its lists are shown.
    void finished(const QStringList& problems);
    // cancel() stopped the scan; the lists shown hold what it had found.
    void cancelled();
    // The scan failed. With `listsReplaced` the lists shown hold what it
    // found before the failure; otherwise (nothing could be read) they are
    // those shown before.
    void failed(const QString& message, bool listsReplaced);

private:
    struct Job;
    class Worker;

    void start(const sources::ScanSettings& settings);
    void dropRunning();
    void jobEnded(const std::shared_ptr<Job>& job);
    void reportProgress();

    ScanJob scanJob_;
    std::filesystem::path currentFileName_;
    std::shared_ptr<result::ScanResult> shown_ = std::make_shared<result::ScanResult>();
    std::shared_ptr<Job> running_;
    QTimer progressTimer_;
    std::unique_ptr<Worker> worker_;
};
