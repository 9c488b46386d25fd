/*
 * Puts the output of several workers in item order: next_ is the one item allowed to write, and
 * finished items ahead of it wait in a map. Emitting happens outside the lock, guarded by the turn
 * alone, so other workers can store results meanwhile.
 */
#include "cli/sequencer.h"

#include <utility>

namespace cli {

Sequencer::Sequencer(Emit emit, std::size_t keptLimit)
    : emit_(std::move(emit))
    , keptLimit_(keptLimit)
{
}

bool Sequencer::holdsTurn(std::size_t index)
{
    const std::lock_guard lock(mutex_);
    return next_ == index;
}

void Sequencer::stream(std::size_t index, std::string_view output)
{
    {
        std::unique_lock lock(mutex_);
        turnChanged_.wait(lock, [&] { return next_ == index; });
    }
    // Only the holder of the turn writes, so no lock is needed meanwhile.
    emit_(output, {});
}

void Sequencer::finish(std::size_t index, std::string output, std::string message)
{
    {
        std::unique_lock lock(mutex_);
        if (next_ != index) {
            const std::size_t size = output.size() + message.size();
            if (keptBytes_ + size <= keptLimit_) {
                keptBytes_ += size;
                kept_.emplace(index, Kept{std::move(output), std::move(message)});
                return;
            }
            // Over the limit the worker sleeps holding its own output, which bounds the map.
            turnChanged_.wait(lock, [&] { return next_ == index; });
        }
    }
    emit_(output, message);
    passTurn(index);
}

void Sequencer::passTurn(std::size_t index)
{
    for (;;) {
        Kept item;
        {
            const std::lock_guard lock(mutex_);
            next_ = index + 1;
            const auto found = kept_.find(next_);
            if (found == kept_.end()) {
                // Wakes all waiters, as each waits for a different index and a single wake-up
                // could reach the wrong one.
                turnChanged_.notify_all();
                return;
            }
            // The kept item is complete: write it for its worker.
            item = std::move(found->second);
            keptBytes_ -= item.Output.size() + item.Message.size();
            kept_.erase(found);
            index = next_;
        }
        // next_ is still this item's index, and its worker has left, so no other thread can emit
        // now.
        emit_(item.Output, item.Message);
    }
}

} // namespace cli
