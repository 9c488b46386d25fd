#include "application.h"

#include <QFileInfo>
#include <QMessageBox>

#include <exception>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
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
    if (!Message.isEmpty() && Message.back().unicode() > u'.')
        return Message + u'.';
    return Message;
}

void TApplication::ShowError(const QString& Message)
{
    QMessageBox box(QMessageBox::Critical, Title(), WithFullStop(Message), QMessageBox::Ok);
    // A file name may hold '<' or '&': show it as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("An unknown error occurred"));
    }
}
