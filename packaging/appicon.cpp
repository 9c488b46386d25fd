#include "appicon.h"

#include <QDirIterator>

QIcon AppIcon()
{
    // PNGs rather than the SVG: loading an SVG icon would need the Qt SVG
    // module at run time, a dependency the program has no other use for.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("quelvar-*.png")}, QDir::Files);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}
