#include "filecatcher.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (data) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

TFileCatcher::TFileCatcher(QDropEvent* DropHandle)
    : fDropHandle(DropHandle)
{
}

TFileCatcher::~TFileCatcher()
{
    fDropHandle->setDropAction(Qt::CopyAction);
    fDropHandle->accept();
}

int TFileCatcher::FileCount() const
{
    return static_cast<int>(LocalFiles(fDropHandle->mimeData()).size());
}

QString TFileCatcher::GetFile(int Idx) const
{
    return LocalFiles(fDropHandle->mimeData()).value(Idx);
}

QPoint TFileCatcher::DropPoint() const
{
    return fDropHandle->position().toPoint();
}

bool TFileCatcher::CarriesFiles(const QMimeData* Data)
{
    if (!Data || !Data->hasUrls())
        return false;
    const QList<QUrl> urls = Data->urls();
    return !urls.isEmpty() && urls.first().isLocalFile();
}
