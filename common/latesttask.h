// Work off the calling thread where the latest request wins: one thread of
// its own runs one piece of work at a time; a request made while another
// runs waits, replacing any request that waited before it (which never
// runs). Cancelling the running work is its owner's part (a flag the work
// looks at); so is bringing its result back, and dropping the result of a
// request that a newer one replaced.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

class LatestTask {
public:
    using Work = std::function<void()>;

    LatestTask();
    // Drops the waiting request and waits for the running work to end.
    ~LatestTask();
    LatestTask(const LatestTask&) = delete;
    LatestTask& operator=(const LatestTask&) = delete;

    // Runs `work` once the running work has ended; a request still waiting
    // is replaced.
    void run(Work work);
    // Runs `chore` on the task's thread before the next work (such as
    // freeing memory that would take a while); chores are never dropped.
    void later(Work chore);
    // Returns once nothing runs and nothing waits: a waiting request is
    // dropped. Whatever the work read may change from then on.
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Work next_;
    std::vector<Work> chores_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

} // namespace common
