/*
 * One mutex guards the request slot, the chore list and both flags; callers change them under it
 * and wake the thread. The thread takes everything out under the lock but runs it outside, so
 * callers can queue more meanwhile.
 */
#include "common/latesttask.h"

#include <utility>

namespace common {

LatestTask::LatestTask() : thread_([this] { loop(); }) {}

LatestTask::~LatestTask()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        next_ = nullptr;
    }
    wake_.notify_one();
    thread_.join();
}

void LatestTask::run(Work work)
{
    // What a replaced request held goes when `replaced` does, outside the
    // lock.
    Work replaced;
    {
        const std::lock_guard lock(mutex_);
        replaced = std::exchange(next_, std::move(work));
    }
    wake_.notify_one();
}

void LatestTask::later(Work chore)
{
    {
        const std::lock_guard lock(mutex_);
        chores_.push_back(std::move(chore));
    }
    wake_.notify_one();
}

void LatestTask::wait()
{
    // Declared before the lock, so what the request held is freed after the unlock.
    Work dropped;
    std::unique_lock lock(mutex_);
    dropped = std::move(next_);
    next_ = nullptr;
    idle_.wait(lock, [this] { return !busy_ && !next_; });
}

void LatestTask::loop()
{
    for (;;) {
        Work work;
        std::vector<Work> chores;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock, [this] { return quit_ || next_ || !chores_.empty(); });
            chores.swap(chores_);
            // Chores queued before quitting still run: the thread leaves only on a pass that finds
            // none.
            if (quit_ && chores.empty())
                return;
            work = std::move(next_);
            // A moved-from std::function may still hold something, and the wait conditions test
            // next_.
            next_ = nullptr;
            busy_ = true;
        }
        for (Work& chore : chores)
            chore();
        chores.clear();
        if (work)
            work();
    }
}

} // namespace common
