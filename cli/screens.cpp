/*
 * Draws each picture of a scan result and saves it under a name first claimed in a set shared by
 * all callers. The mutex covers only that claim, so drawing and saving can run in several threads
 * at once. A picture that cannot be saved, or runs out of memory, leaves a message and the loop
 * goes on.
 */
#include "cli/screens.h"

#include "common/wording.h"
#include "formats/zx/screen.h"
#include "output/picture.h"

#include <cerrno>
#include <new>

namespace cli {

namespace fs = std::filesystem;

ScreenFolder::ScreenFolder(fs::path folder, bool replace) : folder_(std::move(folder)), replace_(replace) {}

std::string ScreenFolder::claim(std::string_view source, std::string_view picture)
{
    const std::lock_guard lock(mutex_);
    for (unsigned copy = 1;; ++copy) {
        std::string name = output::PictureFileName(source, picture, copy);
        // A taken name is not inserted again, and the next copy number is tried. A name stays
        // claimed even if its save fails.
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
        // Pushed after a failure too, so that entry i stays the path of picture i.
        written.push_back(std::move(target));
    }
    return written;
}

} // namespace cli
