// How sources and members are named and shown.
#include "scan.h"

#include "common/wording.h"

#include <algorithm>

namespace sources {
namespace {

std::string lastPart(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A single compressed stream has no member names: its one member is named
// after the stream without its compression suffix.
std::string streamMemberName(const std::string& streamName)
{
    std::string name = lastPart(streamName);
    static constexpr std::string_view suffixes[] = {".gz", ".gzip", ".z", ".bz2", ".bz", ".xz", ".lzma", ".zst", ".zstd"};
    for (std::string_view suffix : suffixes) {
        if (name.size() > suffix.size() &&
            std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

} // namespace

std::string PartName(const std::string& name, Naming names)
{
    // Output that escapes on its own must get the bytes: a name escaped
    // here could not be told from one that holds the escape's text.
    return names == Naming::PathBytes ? name : common::DisplayName(name);
}

std::string MemberName(archive* a, archive_entry* entry, const std::string& archiveName, Naming names)
{
    if (archive_format(a) == ARCHIVE_FORMAT_RAW)
        return streamMemberName(archiveName);
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr)
        name = archive_entry_pathname(entry);
    return PartName(name != nullptr ? name : "", names);
}

std::string SourceName(const std::filesystem::path& Path, Naming Names)
{
    switch (Names) {
    case Naming::FileName:
        return common::DisplayName(Path.filename().native());
    case Naming::Path:
        return common::DisplayName(Path.native());
    case Naming::PathBytes:
        break;
    }
    return Path.native();
}

} // namespace sources
