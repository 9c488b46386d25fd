#include "application.h"

#include "common/wording.h"
#include "session/messages.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>

#include <algorithm>

namespace {

// Longer messages are shown in a text view of their own (see ShowError).
constexpr qsizetype LongMessage = 160;

// Puts a scrolling, wrapping text view where `box` shows its text. The box
// itself wraps only between words and stops growing at a fixed width, so a
// long path would be cut off; the view breaks lines after the separators of
// a path (anywhere in a name too long for a line), scrolls when the text is
// taller than a good part of the screen, and its text can be selected and
// copied as it is.
void showTextScrolling(QMessageBox& box, const QString& text)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label)
        return;
    auto* view = new QTextEdit(&box);
    view->setObjectName(QStringLiteral("MessageText"));
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::ClickFocus);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->viewport()->setAutoFillBackground(false);
    view->setPlainText(text);

    const QRect screen = box.screen()->availableGeometry();
    const int width = std::clamp(screen.width() / 2, 240, 640);
    view->document()->setTextWidth(width - view->verticalScrollBar()->sizeHint().width());
    const int height = static_cast<int>(view->document()->size().height()) + 2 * view->frameWidth();
    view->setFixedSize(width, std::min(height, screen.height() / 2));

    grid->replaceWidget(label, view);
    label->hide();
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Nothing is saved. Qt's file dialogs keep their folder history through
    // QSettings in the user's configuration folder; a path under a file
    // rather than a folder can never be made, so those writes go nowhere.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return true;
    }
}

QString TApplication::TitleFromProgramPath(const QString& ProgramPath)
{
    QString name = QFileInfo(ProgramPath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString TApplication::Title()
{
    return TitleFromProgramPath(QCoreApplication::applicationFilePath());
}

QString TApplication::WithFullStop(const QString& Message)
{
    if (!Message.isEmpty() && common::WantsFullStop(Message.back().unicode()))
        return Message + u'.';
    return Message;
}

void TApplication::ShowError(const QString& Message)
{
    QMessageBox box(QMessageBox::Critical, Title(), WithFullStop(Message), QMessageBox::Ok);
    // A file name may hold '<' or '&': show it as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (box.text().size() > LongMessage)
        showTextScrolling(box, box.text());
    box.exec();
}

void TApplication::HandleException()
{
    ShowError(CurrentErrorText());
}
