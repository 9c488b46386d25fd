// One drop of files on the window.
#pragma once

#include <QPoint>

#include <filesystem>
#include <vector>

class QByteArray;
class QDropEvent;
class QMimeData;

// Wraps one drop for as long as its files are looked at and finishes it (as
// a copy, so the source never deletes anything) when destroyed. The drop's
// list of files is read once, when the catcher is made: a drag source may
// quit right after the drop, and a second read could then find nothing.
// Only local files count; other URLs of the drop are skipped.
class TFileCatcher {
public:
    explicit TFileCatcher(QDropEvent* DropHandle);
    ~TFileCatcher();
    TFileCatcher(const TFileCatcher&) = delete;
    TFileCatcher& operator=(const TFileCatcher&) = delete;

    int FileCount() const;
    // Full path of dropped file number `Idx`, counted from 0, with the bytes
    // the drop named it by.
    std::filesystem::path GetFile(int Idx) const;
    // Where the drop landed, in the receiving widget's coordinates.
    QPoint DropPoint() const;

    // Whether a drag carries files this window can take: at least one URL,
    // and the first one a local file.
    static bool CarriesFiles(const QMimeData* Data);

    // The local files of a text/uri-list (RFC 2483), in order: file URLs
    // whose host is empty, "localhost" or this machine's name, their paths
    // percent-decoded to bytes. Every other entry is skipped.
    static std::vector<std::filesystem::path> LocalFiles(const QByteArray& UriList);

private:
    QDropEvent* fDropHandle;
    std::vector<std::filesystem::path> fFiles;
};
