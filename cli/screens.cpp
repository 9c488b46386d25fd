#include "cli/screens.h"

#include "common/wording.h"
#include "formats/zx/screen.h"
#include "output/picture.h"

#include <cerrno>
#include <new>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Longest file name most Linux file systems take, in bytes.
constexpr std::size_t kMostNameBytes = 255;
// Longest picture name kept; the source's name gets the rest.
constexpr std::size_t kMostPictureBytes = 64;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `name` shown as it is shown elsewhere, its path parts joined by dots.
std::string SafePart(std::string_view name)
{
    const std::string shown = common::DisplayName(name);
    std::string safe;
    std::size_t start = 0;
    while (start <= shown.size()) {
        std::size_t end = shown.find('/', start);
        if (end == std::string::npos)
            end = shown.size();
        const std::string_view part = std::string_view(shown).substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            if (!safe.empty())
                safe += '.';
            safe += part;
        }
        start = end + 1;
    }
    for (char& c : safe)
        if (c == '\\')
            c = '_';
    return safe;
}

} // namespace

std::string ScreenFileName(std::string_view source, std::string_view picture, unsigned copy)
{
    std::string pictureName = SafePart(picture);
    if (pictureName.size() > kMostPictureBytes) {
        std::size_t cut = kMostPictureBytes;
        while (cut > 0 && IsContinuationByte(pictureName[cut]))
            --cut;
        pictureName.resize(cut);
    }
    if (pictureName.empty())
        pictureName.append("screen");
    std::string tail(1, '.');
    tail += pictureName;
    if (copy > 1) {
        tail += '.';
        tail += std::to_string(copy);
    }
    tail += ".png";

    std::string name = SafePart(source);
    const std::size_t room = kMostNameBytes - tail.size();
    if (name.size() > room) {
        std::size_t from = name.size() - room;
        while (from < name.size() && IsContinuationByte(name[from]))
            ++from;
        name.erase(0, from);
    }
    if (name.empty())
        name.push_back('_');
    for (char& c : name) {
        if (c != '.' && c != '-')
            break;
        c = '_';
    }
    return name + tail;
}

ScreenFolder::ScreenFolder(fs::path folder, bool replace) : folder_(std::move(folder)), replace_(replace) {}

std::string ScreenFolder::claim(std::string_view source, std::string_view picture)
{
    const std::lock_guard lock(mutex_);
    for (unsigned copy = 1;; ++copy) {
        std::string name = ScreenFileName(source, picture, copy);
        if (written_.insert(name).second)
            return name;
    }
}

std::vector<fs::path> ScreenFolder::write(const result::ScanResult& result, std::string_view name,
                                          std::vector<std::string>& problems)
{
    std::vector<fs::path> written;
    written.reserve(result.Structure.Pictures.size());
    for (const result::StructurePicture& picture : result.Structure.Pictures) {
        const std::optional<std::size_t> source = result.SourceOf(result::List::Structure, picture.Line);
        fs::path target = folder_ / claim(source ? std::string_view(result.Sources[*source].Name) : name, picture.Name);
        try {
            output::SavePicture(target, zx::RenderScreen(picture.Bytes, picture.Border), replace_);
        } catch (const output::SaveError& e) {
            problems.emplace_back(e.what());
            target.clear();
        } catch (const std::bad_alloc&) {
            problems.push_back(output::SaveError::Message(output::SaveError::Operation::Write, target,
                                                          common::SystemText(ENOMEM)));
            target.clear();
        }
        written.push_back(std::move(target));
    }
    return written;
}

} // namespace cli
