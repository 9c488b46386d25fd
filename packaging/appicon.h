#pragma once

#include <QIcon>

// The application icon at every size it ships in (16 to 256 pixels), the
// same pictures the desktop entry's icon theme entries use.
QIcon AppIcon();
