// ZX screens as Qt images: the pane's thumbnails and the window's pictures
// are drawn by zx::RenderScreen, as the command line's PNG files are, and
// only copied into a QImage here.
#pragma once

#include "formats/zx/screen.h"

#include <QImage>

// `image` as a QImage of the same size (RGB888); a null QImage for an empty
// one.
QImage ScreenImage(const zx::Image& image);
