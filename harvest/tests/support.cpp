/*
 * Makes throwaway folders, moves whole files between disk and byte vectors, and compares scan
 * results so that a failing test names the first line that differs. The comparisons are layered:
 * SameResult and both SameLines overloads go through sameLines, which runs compare over the common
 * length and then looks at the sizes, while IsPrefix calls compare directly. Line text passes
 * through Show before it enters a failure message. Differences come back as an AssertionResult, so
 * the calling test decides whether to stop.
 */
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so it needs a writable buffer; afterwards `pattern`
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "harvest-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overloads keep filesystem errors from throwing, since an exception leaving a
    // destructor ends the test program.
    std::error_code ec;
    // Tests may leave unreadable entries behind; make them removable.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator enters a folder only on the next increment, so the body can open up its
    // permissions first. Symlinks are skipped because permissions() follows them and would change
    // a target outside this folder.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors the destructor would swallow. A failed open or write also
    // leaves the stream in a failed state, so this one check covers all three.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators hand over raw characters; formatted extraction would skip whitespace
    // bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const harvest::LineList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

std::string Show(std::string_view text)
{
    constexpr std::size_t kMax = 120;
    std::ostringstream out;
    out << '\'';
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        // Without the unsigned type, bytes from 0x80 up could turn negative and print as long hex
        // values. Byte 0xC5 shows as \xc5, and a backslash as \x5c so it can't pass for the start
        // of an escape.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out << c;
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    out << '\'';
    if (text.size() > kMax)
        out << "... (" << text.size() << " characters)";
    return out.str();
}

namespace {

template <typename List>
std::string_view at(const List& list, std::size_t i)
{
    return list[i];
}

// `count` must not exceed either size, as nothing here checks the index. The constexpr branch is
// dropped for string vectors, which have no tag().
template <typename A, typename B>
::testing::AssertionResult compare(const A& actual, const B& expected, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (at(actual, i) != at(expected, i))
            return ::testing::AssertionFailure() << "line " << i << " is " << Show(at(actual, i)) << ", expected "
                                                 << Show(at(expected, i));
        // Tags are compared only between two line lists.
        if constexpr (std::is_same_v<A, harvest::LineList> && std::is_same_v<B, harvest::LineList>) {
            if (actual.tag(i) != expected.tag(i))
                return ::testing::AssertionFailure() << "line " << i << " " << Show(at(actual, i)) << " has tag "
                                                     << actual.tag(i) << ", expected " << expected.tag(i);
        }
    }
    return ::testing::AssertionSuccess();
}

template <typename A, typename B>
::testing::AssertionResult sameLines(const A& actual, const B& expected)
{
    const std::size_t common = std::min<std::size_t>(actual.size(), expected.size());
    auto result = compare(actual, expected, common);
    if (!result)
        return result;
    if (actual.size() != expected.size()) {
        auto failure = ::testing::AssertionFailure()
                       << actual.size() << " lines, expected " << expected.size() << "; ";
        if (actual.size() > expected.size())
            failure << "first extra line " << Show(at(actual, common));
        else
            failure << "first missing line " << Show(at(expected, common));
        return failure;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult SameLines(const harvest::LineList& actual, const harvest::LineList& expected)
{
    return sameLines(actual, expected);
}

::testing::AssertionResult SameLines(const harvest::LineList& actual, const std::vector<std::string>& expected)
{
    return sameLines(actual, expected);
}

::testing::AssertionResult SameResult(const harvest::ScanResult& actual, const harvest::ScanResult& expected)
{
    if (auto all = sameLines(actual.AllStrings, expected.AllStrings); !all)
        return all << " (AllStrings)";
    if (auto credits = sameLines(actual.CreditLines, expected.CreditLines); !credits)
        return credits << " (CreditLines)";
    // Both lists are known to have equal sizes by now, so `i` fits either result.
    for (std::size_t i = 0; i < actual.AllStrings.size(); ++i)
        if (actual.EncodingOf(i) != expected.EncodingOf(i))
            return ::testing::AssertionFailure()
                   << "line " << i << " \"" << Show(actual.AllStrings[i]) << "\" is marked "
                   << static_cast<int>(actual.EncodingOf(i)) << ", expected " << static_cast<int>(expected.EncodingOf(i));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsPrefix(const harvest::LineList& prefix, const harvest::LineList& whole)
{
    // This must come before compare, which would otherwise index past the end of `whole`. An empty
    // prefix passes.
    if (prefix.size() > whole.size())
        return ::testing::AssertionFailure() << prefix.size() << " lines, more than the " << whole.size()
                                             << " of the whole file";
    return compare(prefix, whole, prefix.size());
}

std::string SystemText(int error)
{
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace testsupport
