#include "lineview/screenimage.h"

QImage ScreenImage(const zx::Image& image)
{
    if (image.Width <= 0 || image.Height <= 0
        || image.Rgb.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 3)
        return {};
    // The QImage only borrows the bytes; copy() gives it its own.
    return QImage(image.Rgb.data(), image.Width, image.Height, image.Width * 3, QImage::Format_RGB888).copy();
}
