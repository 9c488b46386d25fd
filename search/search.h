// Finding text in the result lists: plain text or regular expressions,
// matched in the lines where they lie, without copying them.
//
// A Matcher is compiled once from a Query. IndexMatches walks a whole list
// once and keeps the lines that hold a match, with how many matches come
// before each; the number of matches, the position of a match among them,
// the next and previous match from any place, and the set of matching lines
// all come from that index without walking the list again. The walk can be
// abandoned from another thread, so it can run off the event loop and be
// started afresh as the user types, and held to a memory budget: the index
// takes 16 bytes a matching line, while the matches inside a line are only
// ever counted, however many it holds.
//
// Plain text needs no regular expression engine: it is found with a
// vector-compare scan over the lines' text, letter case folded on the fly
// (ASCII letters) rather than in copies. Regular expressions use RE2, with
// bytes as Latin-1 characters so that any byte string can be searched.
//
// Standard library and RE2 only; no window code. Places in a list are the
// shared types of common/textplaces.h, which the pane takes as they are.
#pragma once

#include "common/textplaces.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvest {
class LineList;
}

namespace search {

struct Query {
    std::string Text; // UTF-8 as typed; a regular expression when RegularExpression is set
    bool MatchCase = false;
    bool RegularExpression = false;
};

// A match inside one line: characters [begin, end).
using Range = common::ColumnRange;

// A query made ready for matching. Immutable once built; one Matcher may be
// used from several threads at once.
class Matcher {
public:
    explicit Matcher(const Query& query);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    const Query& query() const noexcept;
    // False when the regular expression does not compile; error() says why.
    bool isValid() const noexcept;
    // Why the regular expression does not compile; empty when it does.
    const std::string& error() const noexcept;
    // An empty or invalid query matches nothing.
    bool matchesNothing() const noexcept;

    // The matches in `line`, left to right and not overlapping, appended to
    // `out`. After a match the search goes on at its end; a regular
    // expression that can match the empty string gives an empty match only
    // where no match has just ended.
    void matchesIn(std::string_view line, std::vector<Range>& out) const;
    std::vector<Range> matchesIn(std::string_view line) const;
    // The same, keeping only the matches that end at or after `from` and
    // begin before `to`: what a view of part of a long line needs, in
    // memory for those alone.
    void matchesIn(std::string_view line, std::vector<Range>& out, std::size_t from, std::size_t to) const;
    // True when `line` holds at least one match.
    bool matches(std::string_view line) const;

private:
    friend class IndexBuilder;
    friend class MatchIndex;
    struct Private;
    std::unique_ptr<Private> d;
};

// A place in a list: `column` characters into line `line`.
using Position = common::TextPosition;

// One match found through a MatchIndex.
struct Match {
    std::size_t line = 0;
    Range range;
    std::uint64_t ordinal = 0; // 0-based among all matches of the list
    bool wrapped = false;      // the search went past one end of the list and on from the other
};

// The lines of one list that hold a match, in order, with the count of
// matches before each: all a find bar needs after one walk of the list.
class MatchIndex {
public:
    // Every match in the list.
    std::uint64_t count() const noexcept { return total_; }
    // The lines that hold a match, ascending.
    const std::vector<std::size_t>& lines() const noexcept { return lines_; }
    bool empty() const noexcept { return total_ == 0; }
    // Bytes the index holds.
    std::uint64_t allocatedBytes() const noexcept
    {
        return lines_.capacity() * sizeof(std::size_t) + before_.capacity() * sizeof(std::uint64_t);
    }

    // The first match that begins at or after `from`, going on from the
    // start of the list when there is none after it.
    std::optional<Match> firstFrom(const harvest::LineList& list, const Matcher& matcher, Position from) const;
    // The last match that begins before `before`, going on from the end of
    // the list when there is none before it.
    std::optional<Match> lastBefore(const harvest::LineList& list, const Matcher& matcher, Position before) const;

    // The matches of the lines for which `keep(line)` is true, counted
    // afresh: a search within some lines of the list.
    MatchIndex onlyLines(const std::function<bool(std::size_t line)>& keep) const;

private:
    friend class IndexBuilder;
    std::optional<Match> matchAt(const harvest::LineList& list, const Matcher& matcher, std::size_t hit,
                                 bool last) const;

    std::vector<std::size_t> lines_;
    std::vector<std::uint64_t> before_; // matches in the lines before lines_[i]
    std::uint64_t total_ = 0;
};

enum class SearchEnd { Finished, Cancelled, MemoryLimit };

// Finds every match of `matcher` in `list` and fills `index` with them.
// Returns Cancelled, leaving `index` empty, when `cancel` was set meanwhile
// (it is looked at every few thousand lines). Returns MemoryLimit, leaving
// `index` empty, when the index and what building it takes would need more
// than `memoryBudget` bytes (0 for no limit), or when memory ran out before
// that. Nothing is thrown for want of memory, from any of its threads.
SearchEnd IndexMatches(const harvest::LineList& list, const Matcher& matcher, MatchIndex& index,
                       const std::atomic<bool>* cancel = nullptr, std::uint64_t memoryBudget = 0);

} // namespace search
