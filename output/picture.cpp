/*
 * Builds PNG file names, encodes images to PNG in memory and writes them to disk. SavePicture
 * encodes the whole picture before it opens a file, so running out of memory there leaves the
 * target untouched. The bytes then go through ReplacingFile or, when nothing may be replaced, into
 * a file created exclusively. PictureFileName stands apart from both: it only computes a name and
 * does not look at the disk.
 */
#include "output/picture.h"

#include "output/replacingfile.h"

#include "common/descriptors.h"
#include "common/wording.h"

#include <png.h>

#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace output {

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
    // With "a/" the last pass has start == size and finds an empty part, which is dropped; start
    // then becomes size + 1 and ends the loop.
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

std::string PictureFileName(std::string_view source, std::string_view picture, unsigned copy)
{
    std::string pictureName = SafePart(picture);
    if (pictureName.size() > kMostPictureBytes) {
        std::size_t cut = kMostPictureBytes;
        // Steps back to the first byte of a character the cut would split: one in bytes 63 to 65
        // moves the cut from 64 to 63.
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
    // The tail takes at most 1 + 64 + 11 + 4 = 80 bytes, so at least 175 remain and the
    // subtraction cannot wrap.
    const std::size_t room = kMostNameBytes - tail.size();
    if (name.size() > room) {
        std::size_t from = name.size() - room;
        while (from < name.size() && IsContinuationByte(name[from]))
            ++from;
        name.erase(0, from);
    }
    if (name.empty())
        name.push_back('_');
    // Runs after the cut, which can bring a dot or dash to the front. Swapping byte for byte keeps
    // the length within the limit.
    for (char& c : name) {
        if (c != '.' && c != '-')
            break;
        c = '_';
    }
    return name + tail;
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE*;
// here it is a std::string.
void noFlush(png_structp) {}

} // namespace

std::string EncodePng(const zx::Image& image)
{
    // Also refuses a buffer that does not match the dimensions, as the row pointers below rely on
    // it: 256 x 192 needs exactly 147456 bytes.
    if (image.Width <= 0 || image.Height <= 0 || image.Rgb.size() != std::size_t(image.Width) * image.Height * 3)
        return {};
    std::string out;
    std::vector<png_bytep> rows(std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(&image.Rgb[std::size_t(y) * image.Width * 3]);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    // libpng reports its errors (here only running out of memory, as the
    // image is checked above) by a long jump back to this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::bad_alloc();
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(image.Width), png_uint_32(image.Height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void SavePicture(const std::filesystem::path& target, const zx::Image& image, bool replace)
{
    const std::string bytes = EncodePng(image);
    if (replace) {
        ReplacingFile file(target);
        file.write(bytes);
        file.commit();
        return;
    }
    // O_EXCL makes the test and the creation one step, and even a dangling link counts as an
    // existing name.
    const int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        throw SaveError(SaveError::Operation::Create, target, errno);
    // From here on the file is this call's own, so a failure may unlink it.
    if (const int error = common::WriteAll(fd, bytes)) {
        ::close(fd);
        ::unlink(target.c_str());
        throw SaveError(SaveError::Operation::Write, target, error);
    }
    if (::close(fd) != 0) {
        // Kept before unlink can overwrite errno.
        const int error = errno;
        ::unlink(target.c_str());
        throw SaveError(SaveError::Operation::Write, target, error);
    }
}

} // namespace output
