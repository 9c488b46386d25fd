// Deciding what a run becomes: the punctuation filter, trimming, and the
// credit-line test with its space tidying.
#include "harvest/harvest.h"
#include "harvest/kernel.h"
#include "harvest/listing.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace harvest {
namespace {

// Collapses each stretch of spaces to one by writing every character and stepping on only past
// those that stay: in "a  b" the second space is overwritten by 'b', giving "a b". `line` must not
// view `out`, which is resized before `line` is read.
void tidyInto(std::string_view line, std::string& out)
{
    out.resize(line.size());
    char* to = out.data();
    bool lastWasSpace = false;
    for (char c : line) {
        const bool space = c == ' ';
        *to = c;
        to += !(space && lastWasSpace);
        lastWasSpace = space;
    }
    // Cuts off the unused tail, including a repeated space written last but never stepped past.
    out.resize(static_cast<std::size_t>(to - out.data()));
}

} // namespace

int CountChar(std::string_view Text, char Ch)
{
    return static_cast<int>(std::count(Text.begin(), Text.end(), Ch));
}

bool IsCreditLine(std::string_view Line)
{
    // The kernel reads past the end of the text it is given: it gets a copy
    // with room behind it.
    constexpr std::size_t kShort = 512;
    const std::size_t room = Line.size() + kernel::kReadAhead;
    // Zeroed, so what the kernel reads behind the text is defined; the heap buffer's resize()
    // zeroes too.
    char onStack[kShort + kernel::kReadAhead] = {};
    std::vector<char> onHeap;
    char* copy = onStack;
    if (Line.size() > kShort) {
        onHeap.resize(room);
        copy = onHeap.data();
    }
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!Line.empty())
        std::memcpy(copy, Line.data(), Line.size());
    const kernel::LineText line{copy, Line.size()};
    std::uint32_t credit = 0;
    return kernel::ChosenKernel().findCredits(&line, 1, &credit) != 0;
}

std::string RemoveDoubleSpaces(std::string_view Line)
{
    std::string out;
    tidyInto(Line, out);
    return out;
}

// `tidied` is only scratch space: push_back copies the text, so the caller can reuse the buffer
// for the next line.
void listing::ListCreditLine(std::string_view line, std::size_t allStringsLine, ScanResult& result,
                             std::string& tidied)
{
    tidyInto(line, tidied);
    result.CreditLines.push_back(tidied, allStringsLine);
}

void listing::ListAcceptedRun(std::string_view Run, std::uint64_t RunOffset, ScanResult& Result)
{
    const std::size_t first = Run.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        // Empty after trimming: the line stands at its run's first byte.
        Result.AllStrings.push_back({}, RunOffset);
        return;
    }
    // A non-space exists here, so the last one is found too: "  ab " gives first 2, last 3, length
    // 2, and the tag RunOffset + 2.
    const std::string_view line = Run.substr(first, Run.find_last_not_of(' ') - first + 1);
    Result.AllStrings.push_back(line, RunOffset + first);
    if (IsCreditLine(line)) {
        static thread_local std::string tidied;
        // size() - 1 is the line just appended, so this must follow the push_back.
        ListCreditLine(line, Result.AllStrings.size() - 1, Result, tidied);
    }
}

void AddFoundString(std::string_view Run, ScanResult& Result, std::uint64_t RunOffset)
{
    std::size_t punctuation = 0;
    for (char c : Run)
        punctuation += listing::kIsPunctuation[static_cast<unsigned char>(c)];
    // Judged before trimming, so spaces at the ends count towards the length.
    if (!listing::TooMuchPunctuation(punctuation, Run.size()))
        listing::ListAcceptedRun(Run, RunOffset, Result);
}

// The three go together: credit tags and encoding marks refer to AllStrings by line index.
void ScanResult::clear() noexcept
{
    AllStrings.clear();
    CreditLines.clear();
    Encodings.clear();
}

} // namespace harvest
