#include "search.h"

#include "common/memory.h"
#include "harvest/harvest.h"
#include "literal.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace search {

namespace {

// A prefilter with more pieces than this costs more passes over the text
// than it saves; such expressions are tried on every line instead.
constexpr std::size_t kMaxPrefilterPieces = 8;
// Shorter pieces would pass too many lines to be worth a pass.
constexpr int kMinPrefilterPiece = 3;
// Lines between two looks at the cancel flag, where lines are visited one
// by one.
constexpr std::size_t kLinesPerCancelCheck = 4096;
// Lists shorter than twice this are walked on one thread: starting another
// would cost more than it saves.
constexpr std::size_t kLinesPerPart = std::size_t{1} << 19;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls `each(range)` for the matches of `regex` in `line`, as
// Matcher::matchesIn describes them, for as long as it returns true.
template <typename Each>
void forEachRegexMatch(const re2::RE2& regex, std::string_view line, Each each)
{
    const re2::StringPiece text(line.data(), line.size());
    std::size_t from = 0;
    std::size_t lastEnd = std::string_view::npos;
    while (from <= line.size()) {
        re2::StringPiece found;
        if (!regex.Match(text, from, line.size(), re2::RE2::UNANCHORED, &found, 1))
            break;
        const std::size_t begin = static_cast<std::size_t>(found.data() - text.data());
        const std::size_t end = begin + found.size();
        if (begin == end && begin == lastEnd) {
            // No empty match where a match has just ended; try one further on.
            from = begin + 1;
            continue;
        }
        if (!each(Range{begin, end}))
            return;
        lastEnd = end;
        from = end > begin ? end : end + 1;
    }
}

// The same for a fixed string.
template <typename Each>
void forEachLiteralMatch(const LiteralFinder& literal, std::string_view line, Each each)
{
    std::size_t from = 0;
    while (from < line.size()) {
        const std::size_t at = literal.find(line.data() + from, line.size() - from);
        if (at == LiteralFinder::npos)
            return;
        if (!each(Range{from + at, from + at + literal.size()}))
            return;
        from += at + literal.size();
    }
}

bool regexMatches(const re2::RE2& regex, std::string_view line)
{
    return regex.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

// Bytes of index a matching line takes: its number and the count before it.
constexpr std::uint64_t kBytesPerIndexedLine = sizeof(std::size_t) + sizeof(std::uint64_t);
// Matching lines an index makes room for at first.
constexpr std::size_t kFirstIndexCapacity = 1024;

// The memory budget one walk of a list shares among its parts.
class Budget {
public:
    explicit Budget(std::uint64_t limit) : limit_(limit) {}

    // Takes `bytes` more of the budget; false past it, and from then on
    // every part is to stop.
    bool take(std::uint64_t bytes) noexcept
    {
        const std::uint64_t taken = taken_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (limit_ != 0 && taken > limit_)
            exhaust();
        return !exhausted();
    }
    // Memory ran out before the budget said so: the same end.
    void exhaust() noexcept { exhausted_.store(true, std::memory_order_relaxed); }
    bool exhausted() const noexcept { return exhausted_.load(std::memory_order_relaxed); }

private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<bool> exhausted_{false};
};

} // namespace

struct Matcher::Private {
    Query query;
    std::string error;
    std::optional<LiteralFinder> literal;
    std::unique_ptr<re2::RE2> regex;
    // Pieces of text every match of `regex` holds at least one of (in any
    // letter case); empty when there are none to rely on.
    std::vector<LiteralFinder> prefilter;

    void compileRegex();

    // Calls `each(range)` for the matches in `line` while it returns true.
    template <typename Each>
    void forEachMatch(std::string_view line, Each each) const
    {
        if (literal)
            forEachLiteralMatch(*literal, line, each);
        else if (regex)
            forEachRegexMatch(*regex, line, each);
    }
};

void Matcher::Private::compileRegex()
{
    re2::RE2::Options options;
    // Lines are bytes: each byte is one character, and any byte string can
    // be searched, valid UTF-8 or not.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_case_sensitive(query.MatchCase);
    options.set_log_errors(false);
    regex = std::make_unique<re2::RE2>(query.Text, options);
    if (!regex->ok()) {
        error = regex->error();
        regex.reset();
        return;
    }

    re2::FilteredRE2 filter(kMinPrefilterPiece);
    int id = 0;
    if (filter.Add(query.Text, options, &id) != re2::RE2::NoError)
        return;
    std::vector<std::string> pieces;
    filter.Compile(&pieces);
    // An expression that passes the filter with no piece found at all has no
    // piece it needs.
    std::vector<int> passing;
    filter.AllPotentials({}, &passing);
    if (!passing.empty() || pieces.empty() || pieces.size() > kMaxPrefilterPieces)
        return;
    // The pieces come lower-cased; only ASCII letters are folded here.
    if (!std::all_of(pieces.begin(), pieces.end(), [](const std::string& p) { return isAscii(p); }))
        return;
    for (const std::string& piece : pieces)
        prefilter.emplace_back(piece, false);
}

Matcher::Matcher(const Query& query)
    : d(std::make_unique<Private>())
{
    d->query = query;
    if (query.Text.empty())
        return;
    if (query.RegularExpression)
        d->compileRegex();
    else
        d->literal.emplace(query.Text, query.MatchCase);
}

Matcher::~Matcher() = default;

const Query& Matcher::query() const noexcept
{
    return d->query;
}

bool Matcher::isValid() const noexcept
{
    return d->error.empty();
}

const std::string& Matcher::error() const noexcept
{
    return d->error;
}

bool Matcher::matchesNothing() const noexcept
{
    return !d->literal && !d->regex;
}

void Matcher::matchesIn(std::string_view line, std::vector<Range>& out) const
{
    d->forEachMatch(line, [&](Range range) {
        out.push_back(range);
        return true;
    });
}

void Matcher::matchesIn(std::string_view line, std::vector<Range>& out, std::size_t from, std::size_t to) const
{
    d->forEachMatch(line, [&](Range range) {
        if (range.begin >= to)
            return false;
        if (range.end >= from)
            out.push_back(range);
        return true;
    });
}

std::vector<Range> Matcher::matchesIn(std::string_view line) const
{
    std::vector<Range> ranges;
    matchesIn(line, ranges);
    return ranges;
}

bool Matcher::matches(std::string_view line) const
{
    if (d->literal)
        return d->literal->find(line) != LiteralFinder::npos;
    if (d->regex)
        return regexMatches(*d->regex, line);
    return false;
}

// Walks lines [first, last) of a list once for one matcher and fills an
// index with what it finds there.
class IndexBuilder {
public:
    IndexBuilder(const harvest::LineList& list, std::size_t first, std::size_t last, const Matcher& matcher,
                 MatchIndex& index, const std::atomic<bool>* cancel, Budget& budget, bool ownRegex)
        : list_(list)
        , first_(first)
        , last_(last)
        , matcher_(*matcher.d)
        , index_(index)
        , cancel_(cancel)
        , budget_(budget)
    {
        if (matcher_.regex && ownRegex) {
            // RE2 shares its state cache between the threads that use one
            // object, behind a lock; a part of its own searches without it.
            ownRegex_ = std::make_unique<re2::RE2>(matcher_.regex->pattern(), matcher_.regex->options());
            if (!ownRegex_->ok())
                ownRegex_.reset();
        }
        regex_ = ownRegex_ ? ownRegex_.get() : matcher_.regex.get();
    }

    // False when cancelled or past the budget.
    bool run()
    {
        index_ = MatchIndex();
        if (matcher_.literal)
            return indexLiteral();
        if (matcher_.regex && !matcher_.prefilter.empty())
            return indexPrefiltered();
        if (matcher_.regex)
            return indexLines(first_, last_);
        return true;
    }

    // The parts' indexes joined in order into `index`, in room taken from
    // the budget; false past it.
    static bool join(MatchIndex& index, std::vector<MatchIndex>& parts, Budget& budget)
    {
        std::size_t lines = 0;
        for (const MatchIndex& part : parts)
            lines += part.lines_.size();
        if (!budget.take(lines * kBytesPerIndexedLine))
            return false;
        index.lines_.reserve(lines);
        index.before_.reserve(lines);
        for (MatchIndex& part : parts) {
            for (std::uint64_t before : part.before_)
                index.before_.push_back(before + index.total_);
            index.lines_.insert(index.lines_.end(), part.lines_.begin(), part.lines_.end());
            index.total_ += part.total_;
            part = MatchIndex();
        }
        return true;
    }

private:
    bool stopped() const noexcept { return cancelled(cancel_) || budget_.exhausted(); }

    // Room for more matching lines, taken from the budget; false past it.
    bool grow()
    {
        const std::size_t capacity = index_.lines_.capacity();
        const std::size_t wanted = std::max(kFirstIndexCapacity, 2 * capacity);
        if (!budget_.take((wanted - capacity) * kBytesPerIndexedLine))
            return false;
        index_.lines_.reserve(wanted);
        index_.before_.reserve(wanted);
        return true;
    }

    // Past the budget the line is left out; the walk stops at its next look.
    void add(std::size_t line, std::size_t matches)
    {
        if (index_.lines_.size() == index_.lines_.capacity() && !grow())
            return;
        index_.lines_.push_back(line);
        index_.before_.push_back(index_.total_);
        index_.total_ += matches;
    }

    // Calls `hit(line, column)` for every occurrence of `literal` inside a
    // line of the list, line by line, left to right, not overlapping.
    //
    // The lines of a list mostly lie one after the other in memory with
    // nothing between them, so the search runs over as long a stretch of
    // such lines as there is, and an occurrence is placed in its line
    // afterwards; one that runs over the end of its line is none.
    template <typename Hit>
    bool forEachOccurrence(const LiteralFinder& literal, Hit hit)
    {
        const std::size_t count = last_;
        std::size_t i = first_;
        while (i < count) {
            if (stopped())
                return false;
            const std::string_view head = list_[i];
            if (head.empty()) {
                ++i;
                continue;
            }
            // The stretch: lines i to j - 1, text [begin, end).
            const char* const begin = head.data();
            const char* end = begin + head.size();
            std::size_t j = i + 1;
            for (; j < count && j - i < kMaxStretchLines; ++j) {
                const std::string_view next = list_[j];
                if (next.empty())
                    continue;
                if (next.data() != end)
                    break;
                end += next.size();
            }

            std::size_t line = i;
            std::string_view lineText = head;
            const char* from = begin;
            while (from < end) {
                const std::size_t found = literal.find(from, static_cast<std::size_t>(end - from));
                if (found == LiteralFinder::npos)
                    break;
                const char* at = from + found;
                while (lineText.empty() || lineText.data() + lineText.size() <= at)
                    lineText = list_[++line];
                const char* lineEnd = lineText.data() + lineText.size();
                if (at + literal.size() <= lineEnd) {
                    hit(line, static_cast<std::size_t>(at - lineText.data()));
                    from = at + literal.size();
                } else {
                    // Every later start in this line would run over its end too.
                    from = lineEnd;
                }
            }
            i = j;
        }
        return true;
    }

    bool indexLiteral()
    {
        std::size_t current = LiteralFinder::npos;
        std::size_t matches = 0;
        const bool finished = forEachOccurrence(*matcher_.literal, [&](std::size_t line, std::size_t) {
            if (line != current) {
                if (matches != 0)
                    add(current, matches);
                current = line;
                matches = 0;
            }
            ++matches;
        });
        if (finished && matches != 0)
            add(current, matches);
        return finished && !stopped();
    }

    // Only lines that hold one of the prefilter's pieces can match; the
    // expression is tried on those alone.
    bool indexPrefiltered()
    {
        const std::size_t words = (last_ - first_ + 63) / 64;
        if (!budget_.take(words * sizeof(std::uint64_t)))
            return false;
        std::vector<std::uint64_t> candidates(words);
        for (const LiteralFinder& piece : matcher_.prefilter) {
            std::size_t last = LiteralFinder::npos;
            const bool finished = forEachOccurrence(piece, [&](std::size_t line, std::size_t) {
                if (line != last) {
                    const std::size_t bit = line - first_;
                    candidates[bit / 64] |= std::uint64_t{1} << (bit % 64);
                    last = line;
                }
            });
            if (!finished)
                return false;
        }
        std::vector<Range> ranges;
        std::size_t tried = 0;
        for (std::size_t word = 0; word < candidates.size(); ++word) {
            for (std::uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
                if (++tried % kLinesPerCancelCheck == 0 && stopped())
                    return false;
                const std::size_t line = first_ + word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                tryLine(line);
            }
        }
        return !stopped();
    }

    bool indexLines(std::size_t first, std::size_t last)
    {
        for (std::size_t line = first; line < last; ++line) {
            if ((line - first) % kLinesPerCancelCheck == 0 && stopped())
                return false;
            tryLine(line);
        }
        return !stopped();
    }

    void tryLine(std::size_t line)
    {
        const std::string_view text = list_[line];
        // The cheap test first: most lines do not match.
        if (!regexMatches(*regex_, text))
            return;
        std::size_t matches = 0;
        forEachRegexMatch(*regex_, text, [&](Range) {
            ++matches;
            return true;
        });
        if (matches != 0)
            add(line, matches);
    }

    // Bounds the work between two looks at the cancel flag.
    static constexpr std::size_t kMaxStretchLines = std::size_t{1} << 16;

    const harvest::LineList& list_;
    const std::size_t first_;
    const std::size_t last_;
    const Matcher::Private& matcher_;
    std::unique_ptr<re2::RE2> ownRegex_;
    const re2::RE2* regex_ = nullptr;
    MatchIndex& index_;
    const std::atomic<bool>* cancel_;
    Budget& budget_;
};

namespace {

SearchEnd indexInParts(const harvest::LineList& list, const Matcher& matcher, MatchIndex& index,
                       const std::atomic<bool>* cancel, std::uint64_t memoryBudget)
{
    // Long lists are cut into a part per core, each walked on a thread of
    // its own; the parts' indexes are joined in order.
    const std::size_t lines = list.size();
    const std::size_t parts = lines < kLinesPerPart ? 1
                                                    : std::clamp<std::size_t>(lines / kLinesPerPart, 1,
                                                                              common::AvailableCores());
    Budget budget(memoryBudget);
    std::vector<MatchIndex> found(parts);
    std::vector<char> finished(parts, 0);
    std::vector<std::exception_ptr> failures(parts);
    // Nothing leaves a thread: running out of memory ends the walk as the
    // budget does, anything else is thrown again on the calling thread.
    auto walk = [&](std::size_t part) noexcept {
        const std::size_t first = lines * part / parts;
        const std::size_t last = lines * (part + 1) / parts;
        try {
            finished[part] = IndexBuilder(list, first, last, matcher, found[part], cancel, budget, part > 0).run();
        } catch (const std::bad_alloc&) {
            budget.exhaust();
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(parts);
    // Parts no thread could be started for are walked on this one.
    std::size_t started = 1;
    for (; started < parts; ++started) {
        try {
            helpers.emplace_back(walk, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    walk(0);
    for (std::size_t part = started; part < parts; ++part)
        walk(part);
    for (std::thread& helper : helpers)
        helper.join();

    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    if (budget.exhausted())
        return SearchEnd::MemoryLimit;
    if (std::find(finished.begin(), finished.end(), 0) != finished.end())
        return SearchEnd::Cancelled;
    if (parts == 1) {
        index = std::move(found[0]);
        return SearchEnd::Finished;
    }
    return IndexBuilder::join(index, found, budget) ? SearchEnd::Finished : SearchEnd::MemoryLimit;
}

} // namespace

SearchEnd IndexMatches(const harvest::LineList& list, const Matcher& matcher, MatchIndex& index,
                       const std::atomic<bool>* cancel, std::uint64_t memoryBudget)
{
    index = MatchIndex();
    try {
        const SearchEnd end = indexInParts(list, matcher, index, cancel, memoryBudget);
        if (end != SearchEnd::Finished)
            index = MatchIndex();
        return end;
    } catch (const std::bad_alloc&) {
        index = MatchIndex();
        return SearchEnd::MemoryLimit;
    }
}

MatchIndex MatchIndex::onlyLines(const std::function<bool(std::size_t line)>& keep) const
{
    MatchIndex kept;
    for (std::size_t hit = 0; hit < lines_.size(); ++hit) {
        if (!keep(lines_[hit]))
            continue;
        const std::uint64_t matches = (hit + 1 < before_.size() ? before_[hit + 1] : total_) - before_[hit];
        kept.lines_.push_back(lines_[hit]);
        kept.before_.push_back(kept.total_);
        kept.total_ += matches;
    }
    return kept;
}

std::optional<Match> MatchIndex::matchAt(const harvest::LineList& list, const Matcher& matcher, std::size_t hit,
                                         bool last) const
{
    std::optional<Range> found;
    std::uint64_t k = 0;
    matcher.d->forEachMatch(list[lines_[hit]], [&](Range range) {
        if (found)
            ++k;
        found = range;
        return last;
    });
    if (!found)
        return std::nullopt; // the list changed since it was indexed
    return Match{lines_[hit], *found, before_[hit] + k, false};
}

std::optional<Match> MatchIndex::firstFrom(const harvest::LineList& list, const Matcher& matcher,
                                           Position from) const
{
    if (lines_.empty())
        return std::nullopt;
    auto it = std::lower_bound(lines_.begin(), lines_.end(), from.line);
    if (it != lines_.end() && *it == from.line) {
        const std::size_t hit = static_cast<std::size_t>(it - lines_.begin());
        std::optional<Match> match;
        std::uint64_t k = 0;
        matcher.d->forEachMatch(list[from.line], [&](Range range) {
            if (range.begin >= from.column) {
                match = Match{from.line, range, before_[hit] + k, false};
                return false;
            }
            ++k;
            return true;
        });
        if (match)
            return match;
        ++it;
    }
    if (it != lines_.end())
        return matchAt(list, matcher, static_cast<std::size_t>(it - lines_.begin()), false);
    std::optional<Match> wrapped = matchAt(list, matcher, 0, false);
    if (wrapped)
        wrapped->wrapped = true;
    return wrapped;
}

std::optional<Match> MatchIndex::lastBefore(const harvest::LineList& list, const Matcher& matcher,
                                            Position before) const
{
    if (lines_.empty())
        return std::nullopt;
    auto it = std::lower_bound(lines_.begin(), lines_.end(), before.line);
    if (it != lines_.end() && *it == before.line) {
        const std::size_t hit = static_cast<std::size_t>(it - lines_.begin());
        std::optional<Match> match;
        std::uint64_t k = 0;
        matcher.d->forEachMatch(list[before.line], [&](Range range) {
            if (range.begin >= before.column)
                return false;
            match = Match{before.line, range, before_[hit] + k++, false};
            return true;
        });
        if (match)
            return match;
    }
    if (it != lines_.begin())
        return matchAt(list, matcher, static_cast<std::size_t>(it - lines_.begin()) - 1, true);
    std::optional<Match> wrapped = matchAt(list, matcher, lines_.size() - 1, true);
    if (wrapped)
        wrapped->wrapped = true;
    return wrapped;
}

} // namespace search
