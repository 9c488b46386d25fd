// A picture of the Structure pane (a ZX loading screen) at twice its size,
// in a small window of its own over the main window. Its title names the
// source and the picture; Esc closes it; it offers Save Picture As, which
// the main window carries out. It keeps its own copy of the picture, so
// that it outlives the lists it came from.
#pragma once

#include "formats/zx/screen.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QAction;

struct ShownPicture {
    QString Source; // where it was found, as the window shows it
    QString Name;   // what it is called there ("block4", "SCREEN.C")
    std::vector<std::uint8_t> Bytes;
    std::optional<std::uint8_t> Border;

    // The picture as it is shown and saved: framed in its border colour
    // where that is known, `scale` times its size.
    zx::Image Render(int scale = 1) const;
    // "<source> - <name>"
    QString Title() const;
};

class PictureWindow : public QDialog {
    Q_OBJECT
public:
    static const QString ObjectName;
    static constexpr int Scale = 2;

    // Its Save button takes the text of `save` (not owned), the main
    // window's Save Picture As; Ctrl+S presses it too.
    PictureWindow(ShownPicture picture, const QAction* save, QWidget* parent);

    const ShownPicture& picture() const { return picture_; }

signals:
    void saveRequested();

private:
    ShownPicture picture_;
};
