// One drop of files on the window.
#pragma once

#include <QPoint>
#include <QString>

class QDropEvent;
class QMimeData;

// Wraps one drop for as long as its files are looked at and finishes it (as
// a copy, so the source never deletes anything) when destroyed. Only local
// files count; other URLs of the drop are skipped.
class TFileCatcher {
public:
    explicit TFileCatcher(QDropEvent* DropHandle);
    ~TFileCatcher();
    TFileCatcher(const TFileCatcher&) = delete;
    TFileCatcher& operator=(const TFileCatcher&) = delete;

    int FileCount() const;
    // Full path of dropped file number `Idx`, counted from 0.
    QString GetFile(int Idx) const;
    // Where the drop landed, in the receiving widget's coordinates.
    QPoint DropPoint() const;

    // Whether a drag carries files this window can take: at least one URL,
    // and the first one a local file.
    static bool CarriesFiles(const QMimeData* Data);

private:
    QDropEvent* fDropHandle;
};
