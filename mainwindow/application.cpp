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
// The longest line a box shows whole: any path fits (at most 4,096 bytes).
constexpr qsizetype MaxShownLine = 4200;
// Characters a box shows at most, a few pages; lines past them are counted.
constexpr qsizetype MaxShownText = 16000;
// The mark where text was left out.
constexpr char16_t Ellipsis = u'\u2026';

// `line` cut to its first and last characters, MaxShownLine in all with the
// ellipsis, never between the two halves of a surrogate pair.
QString elideMiddle(QStringView line)
{
    qsizetype head = (MaxShownLine - 1) / 2;
    qsizetype tail = line.size() - (MaxShownLine - 1 - head);
    if (line[head - 1].isHighSurrogate())
        --head;
    if (line[tail].isLowSurrogate())
        ++tail;
    QString elided;
    elided.reserve(head + 1 + line.size() - tail);
    elided.append(line.first(head)).append(QChar(Ellipsis)).append(line.sliced(tail));
    return elided;
}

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

QString TApplication::ElideMessage(const QString& Message)
{
    if (Message.size() <= MaxShownLine)
        return Message;
    QString shown;
    qsizetype lineStart = 0;
    qsizetype linesLeft = Message.count(u'\n') + 1;
    while (linesLeft > 0) {
        qsizetype lineEnd = Message.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = Message.size();
        const QStringView line = QStringView(Message).sliced(lineStart, lineEnd - lineStart);
        const qsizetype length = std::min(line.size(), MaxShownLine);
        if (!shown.isEmpty() && shown.size() + length > MaxShownText)
            return shown + QChar(Ellipsis) + QStringLiteral(" %1 more line%2").arg(linesLeft).arg(linesLeft == 1 ? "" : "s");
        shown += line.size() > MaxShownLine ? elideMiddle(line) : line.toString();
        if (--linesLeft > 0)
            shown += u'\n';
        lineStart = lineEnd + 1;
    }
    return shown;
}

void TApplication::ShowError(const QString& Message)
{
    const QString text = WithFullStop(Message);
    const QString shown = ElideMessage(text);
    QMessageBox box(QMessageBox::Critical, Title(), shown, QMessageBox::Ok);
    // A file name may hold '<' or '&': show it as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (shown != text)
        box.setDetailedText(text);
    if (box.text().size() > LongMessage)
        showTextScrolling(box, box.text());
    box.exec();
}

void TApplication::HandleException()
{
    ShowError(CurrentErrorText());
}
