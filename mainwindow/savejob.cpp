/*
 * Runs the given work on a task thread while timers and the progress dialog stay on the job's own
 * thread. The two sides share control_: the worker reports line counts there and stop() sets its
 * flag. The result returns as a queued call to finish(), which closes the dialog and emits
 * ended().
 */
#include "savejob.h"

#include "session/messages.h"

#include <QProgressDialog>
#include <QWidget>

#include <algorithm>

namespace {

// How often the dialog's bar follows the save.
constexpr int kProgressIntervalMs = 100;

} // namespace

SaveJob::SaveJob(Work work, const QString& name, QWidget* window)
    : name_(name)
    , window_(window)
{
    progressTimer_.setSingleShot(true);
    progressTimer_.setInterval(ProgressDelayMs);
    connect(&progressTimer_, &QTimer::timeout, this, &SaveJob::showProgress);
    progressTimer_.start();

    task_.run([this, work = std::move(work)]() mutable {
        QString message;
        try {
            work(control_);
        } catch (...) {
            message = CurrentErrorText();
        }
        // The work's lists go here, on this thread: freeing a large list takes
        // a while.
        work = nullptr;
        // Dropped unrun if the job is deleted first.
        QMetaObject::invokeMethod(this, [this, message] { finish(message); }, Qt::QueuedConnection);
    });
}

SaveJob::~SaveJob()
{
    stop();
    // The running work uses control_ and this, so nothing may be destroyed before the thread is
    // done.
    task_.wait();
    delete dialog_;
}

void SaveJob::stop()
{
    control_.Stop.store(true);
}

void SaveJob::showProgress()
{
    if (!running_)
        return;
    if (!dialog_) {
        dialog_ = new QProgressDialog(tr("Saving \"%1\"...").arg(name_), tr("Stop"), 0, 1000, window_);
        dialog_->setWindowModality(Qt::NonModal);
        // A full bar must not hide or reset the dialog; finish() removes it.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        connect(dialog_, &QProgressDialog::canceled, this, &SaveJob::stop);
        dialog_->show();
        progressTimer_.setSingleShot(false);
        progressTimer_.setInterval(kProgressIntervalMs);
        progressTimer_.start();
    }
    const std::uint64_t total = control_.LinesTotal.load(std::memory_order_relaxed);
    const std::uint64_t done = control_.LinesDone.load(std::memory_order_relaxed);
    // Lines scale to thousandths: 3 of 8 gives 375. A total of zero, not yet known or empty, shows
    // 0.
    dialog_->setValue(total ? static_cast<int>(std::min(done, total) * 1000 / total) : 0);
}

void SaveJob::finish(const QString& message)
{
    running_ = false;
    progressTimer_.stop();
    delete dialog_;
    emit ended(message);
}
