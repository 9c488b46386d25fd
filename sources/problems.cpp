// Problems worded: the one place their texts are made.
#include "scan.h"

#include "common/wording.h"

namespace sources {

std::string Text(const Problem& problem)
{
    // A nonzero errno wins over Detail. Only Unreadable uses this reason, by breaking out of the
    // switch to the last return; the other kinds return their own text.
    const std::string reason = problem.Error != 0 ? common::SystemText(problem.Error) : problem.Detail;
    switch (problem.What) {
    case Problem::Kind::Unreadable:
        break;
    case Problem::Kind::ExpansionLimit:
        return "Stopped reading \"" + problem.Source + "\": its members expand to more than " +
               std::to_string(problem.Limit) +
               " bytes, which looks like a decompression bomb. What was found until then is listed.";
    // Here Detail holds the display name of the source made from the leftover bytes, not a reason,
    // and Limit is their count.
    case Problem::Kind::TrailingData:
        return "\"" + problem.Source + "\" has " + std::to_string(problem.Limit) +
               " bytes after its compressed data, which are not part of it. They are listed as \"" + problem.Detail +
               "\".";
    case Problem::Kind::UnknownSize:
        return "Nothing was read from \"" + problem.Source +
               "\": its size is not known when it is opened, as with a pipe, a device or a system file.";
    }
    return "Cannot read \"" + problem.Source + "\". " + common::Sentence(reason);
}

std::string ErrorText(archive* a)
{
    const char* error = archive_error_string(a);
    std::string text;
    // A null error reads as empty. Leading spaces are dropped and each run of spaces becomes one,
    // so "  bad  header" gives "bad header", then "Bad header" below.
    for (const char* c = error != nullptr ? error : ""; *c != '\0'; ++c)
        if (*c != ' ' || (!text.empty() && text.back() != ' '))
            text += *c;
    // Also reached when the text was only spaces, so text[0] below exists.
    if (text.empty())
        return "Its data is damaged or cut short";
    if (text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace sources
