// Output of items produced by several threads, written in item order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace cli {

// Items 0, 1, 2... are produced by worker threads in any order; their
// output is written strictly in item order. The worker of the next item to
// be written holds the turn and writes straight through; a worker that
// finishes ahead of its turn leaves its output here and moves on, as long
// as what is kept stays under a limit; past it, the worker waits for its
// turn.
class Sequencer {
public:
    // `emit` writes one item's output, or the bytes of an item streaming
    // out; it is called by one thread at a time, in item order.
    using Emit = std::function<void(std::string_view output, std::string_view message)>;
    Sequencer(Emit emit, std::size_t keptLimit);

    // Blocks until item `index` holds the turn; then writes `output` through
    // (for an item too large to keep that is written while it is formatted).
    void stream(std::size_t index, std::string_view output);

    // Item `index` is complete with this last output and message (either
    // may be empty): written now if it holds the turn, otherwise kept or
    // waited for. Afterwards the turn passes on, through every kept item
    // that follows.
    void finish(std::size_t index, std::string output, std::string message);

    // Whether item `index` holds the turn now.
    bool holdsTurn(std::size_t index);

private:
    struct Kept {
        std::string Output;
        std::string Message;
    };
    void passTurn(std::size_t index);

    Emit emit_;
    std::size_t keptLimit_;
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::size_t next_ = 0;
    std::map<std::size_t, Kept> kept_;
    std::size_t keptBytes_ = 0;
};

} // namespace cli
