#include "scansession.h"

#include "messages.h"

#include "common/latesttask.h"
#include "common/wording.h"
#include "sources/sources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

// How often a running scan reports its progress.
constexpr int kProgressIntervalMs = 50;

} // namespace

ScanJob SourcesJob()
{
    return [](const std::filesystem::path& Path, const sources::ScanSettings& Settings, result::ScanResult& Result,
              harvest::ScanControl& Control) -> ScanOutcome {
        sources::Options options;
        options.Names = sources::Naming::FileName;
        sources::ScanOutcome outcome = sources::ScanPath(Path, Settings, Result, Control, options);
        ScanOutcome done{outcome.End, {}};
        for (const sources::Problem& problem : outcome.Problems)
            done.Problems.push_back(sources::Text(problem));
        return done;
    };
}

// One scan request, shared by the session and the worker. The worker writes
// result, outcome and error until it hands the job back to the session.
struct ScanSession::Job {
    std::filesystem::path path;
    sources::ScanSettings settings;
    ScanJob run;
    harvest::ScanControl control;
    result::ScanResult result;
    ScanOutcome outcome;
    std::exception_ptr error;
    // A newer request replaced this one: its lists will never be shown.
    std::atomic<bool> dropped{false};
};

// Runs the jobs one after another off the event loop (the latest request
// wins) and frees the lists the session no longer shows, so that neither
// weighs on the event loop.
class ScanSession::Worker {
public:
    explicit Worker(ScanSession* owner) : owner_(owner) {}

    // Returns once the job being run has ended; the session drops (and so
    // cancels) it first.
    ~Worker()
    {
        quit_.store(true);
        task_.wait();
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `job` next; a job still waiting is replaced, never started.
    void run(std::shared_ptr<Job> job)
    {
        task_.run([this, job] {
            if (!job->dropped.load())
                execute(*job);
            if (job->dropped.load()) {
                job->result = result::ScanResult();
                return;
            }
            handBack(job);
        });
    }

    // Frees `lists` on the worker thread: a large list takes a while.
    void discard(result::ScanResult&& lists)
    {
        auto held = std::make_shared<result::ScanResult>(std::move(lists));
        task_.later([held = std::move(held)]() mutable { held.reset(); });
    }

private:
    // Tells the session that `job` ended. Without memory even for that, the
    // job's lists go and it ends as out of memory; the worker tries again
    // until the news goes through or the session goes.
    void handBack(const std::shared_ptr<Job>& job)
    {
        ScanSession* owner = owner_;
        while (!quit_.load()) {
            try {
                QMetaObject::invokeMethod(owner, [owner, job] { owner->jobEnded(job); }, Qt::QueuedConnection);
                return;
            } catch (...) {
                job->result = result::ScanResult();
                job->error = std::make_exception_ptr(std::bad_alloc());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    static void execute(Job& job)
    {
        try {
            job.outcome = job.run(job.path, job.settings, job.result, job.control);
        } catch (...) {
            job.error = std::current_exception();
        }
    }

    ScanSession* const owner_;
    std::atomic<bool> quit_{false};
    common::LatestTask task_; // last: runs jobs once the rest exists
};

ScanSession::ScanSession(ScanJob job, QObject* parent)
    : QObject(parent)
    , scanJob_(std::move(job))
{
    progressTimer_.setInterval(kProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &ScanSession::reportProgress);
}

ScanSession::~ScanSession()
{
    dropRunning();
    worker_.reset();
}

void ScanSession::setScanJob(ScanJob job)
{
    scanJob_ = std::move(job);
}

void ScanSession::setCurrentFileName(const std::filesystem::path& path)
{
    dropRunning();
    currentFileName_ = path;
}

void ScanSession::scan(const std::filesystem::path& path, const sources::ScanSettings& settings)
{
    setCurrentFileName(path);
    start(settings);
}

void ScanSession::cancel()
{
    if (running_)
        running_->control.Cancel.store(true);
}

void ScanSession::start(const sources::ScanSettings& settings)
{
    auto job = std::make_shared<Job>();
    job->path = currentFileName_;
    job->settings = settings;
    job->run = scanJob_;
    job->control.MemoryBudget = settings.MemoryBudget;
    job->control.Threads = settings.Threads;
    if (!worker_)
        worker_ = std::make_unique<Worker>(this);
    running_ = job;
    worker_->run(std::move(job));
    progressTimer_.start();
}

void ScanSession::dropRunning()
{
    if (!running_)
        return;
    running_->dropped.store(true);
    running_->control.Cancel.store(true);
    running_.reset();
    progressTimer_.stop();
}

void ScanSession::jobEnded(const std::shared_ptr<Job>& job)
{
    if (job != running_) {
        // Dropped after the worker had looked.
        worker_->discard(std::move(job->result));
        return;
    }
    running_.reset();
    progressTimer_.stop();

    const auto handOver = [&] {
        const std::shared_ptr<result::ScanResult> replaced =
            std::exchange(shown_, std::make_shared<result::ScanResult>(std::move(job->result)));
        // Lists still held elsewhere are freed by their last holder.
        if (replaced.use_count() == 1)
            worker_->discard(std::move(*replaced));
    };
    if (!job->error) {
        handOver();
        if (job->outcome.End == harvest::ScanEnd::Cancelled) {
            emit cancelled();
        } else {
            QStringList problems;
            for (const std::string& problem : job->outcome.Problems)
                problems.append(QString::fromUtf8(problem));
            emit finished(problems);
        }
        return;
    }

    bool listsReplaced = true;
    QString message;
    try {
        std::rethrow_exception(job->error);
    } catch (const harvest::FileError& e) {
        // Nothing was read when the file could not be opened.
        listsReplaced = e.operation() != harvest::FileError::Operation::Open;
        message = ErrorText(e);
    } catch (const std::bad_alloc&) {
        // Memory ran out before the budget said so: the same words.
        message = QString::fromStdString(common::DisplayName(
            common::MemoryLimitText(common::AbsolutePath(job->path), job->control.BytesDone.load())));
    } catch (...) {
        message = CurrentErrorText();
    }
    if (listsReplaced)
        handOver();
    emit failed(message, listsReplaced);
}

void ScanSession::reportProgress()
{
    if (running_)
        emit progress(running_->control.BytesDone.load(std::memory_order_relaxed),
                      running_->control.BytesTotal.load(std::memory_order_relaxed));
}
