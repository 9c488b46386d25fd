// One Save As at a time, on a thread of its own, so that the window stays
// responsive while a large list is written.
#pragma once

#include "output/save.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "common/latesttask.h"

#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// Runs a save and shows its progress: a dialog with the lines written and
// Stop, from ProgressDelayMs on (a quick save shows nothing). Stop, or
// closing the dialog, stops the save: the target keeps what it held.
class SaveJob : public QObject {
    Q_OBJECT
public:
    // Writes the file; false when the control's Stop ended it. Runs on the
    // job's thread: whatever it reads, it must hold (shared lists and rows),
    // since the window may replace its own while the save runs.
    using Work = std::function<bool(output::SaveControl& control)>;

    static constexpr int ProgressDelayMs = 300;

    // Starts `work` at once. `name` is the file's name as the dialog shows
    // it; `window` is the dialog's parent.
    SaveJob(Work work, const QString& name, QWidget* window);
    // Stops a save still running and waits for it.
    ~SaveJob() override;

    void stop();
    bool isRunning() const { return running_; }

signals:
    // The save ended on its own, was stopped, or failed with `message`
    // (empty otherwise). Emitted once, on the window's thread.
    void ended(const QString& message);

private:
    void showProgress();
    void finish(const QString& message);

    output::SaveControl control_;
    QString name_;
    QPointer<QWidget> window_;
    QTimer progressTimer_;
    QPointer<QProgressDialog> dialog_;
    bool running_ = true;
    common::LatestTask task_; // last: runs the work once the rest exists
};
