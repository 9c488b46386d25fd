/*
 * Draws a stored screen once, at construction, into the pixmap of a label, and turns its button
 * and the Save key into a single signal, so the window itself writes no file.
 */
#include "picturewindow.h"

#include "lineview/screenimage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

const QString PictureWindow::ObjectName = QStringLiteral("PictureWindow");

zx::Image ShownPicture::Render(int scale) const
{
    return zx::RenderScreen(Bytes, Border, scale);
}

QString ShownPicture::Title() const
{
    return Source + QStringLiteral(" - ") + Name;
}

// `save` must not be null. It is read only here, so a later change of its text or status tip does
// not reach the button.
PictureWindow::PictureWindow(ShownPicture picture, const QAction* save, QWidget* parent)
    : QDialog(parent)
    , picture_(std::move(picture))
{
    setObjectName(ObjectName);
    // Closing destroys the window, so whoever keeps a pointer to it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(picture_.Title());

    auto* shown = new QLabel(this);
    shown->setObjectName(QStringLiteral("Picture"));
    shown->setAccessibleName(picture_.Title());
    shown->setPixmap(QPixmap::fromImage(ScreenImage(picture_.Render(Scale))));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* saveButton = buttons->addButton(save->text(), QDialogButtonBox::ActionRole);
    saveButton->setObjectName(QStringLiteral("SavePicture"));
    saveButton->setToolTip(save->statusTip());
    // Enter is left to the Close button.
    saveButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, &PictureWindow::saveRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // The key presses the button instead of emitting the signal itself, so both ways share one
    // connection.
    connect(saveKey, &QShortcut::activated, saveButton, &QPushButton::click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(shown);
    layout->addWidget(buttons);
    // Holds the window at its layout's size, so the user cannot stretch it around the picture.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
