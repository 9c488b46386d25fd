#include "filecatcher.h"

#include <QByteArray>
#include <QDropEvent>
#include <QMimeData>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace {

const QString UriListType = QStringLiteral("text/uri-list");

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// `text` with every %XX made the byte XX; nothing when an escape is broken.
std::optional<std::string> PercentDecoded(QByteArrayView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

// Whether `host` (still percent-encoded) names this machine.
bool IsThisMachine(QByteArrayView host)
{
    if (host.isEmpty() || QByteArrayView("localhost").compare(host, Qt::CaseInsensitive) == 0)
        return true;
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return false;
    return QByteArrayView(name).compare(host, Qt::CaseInsensitive) == 0;
}

// The local path a file URL names, or nothing for any other URL.
std::optional<std::filesystem::path> LocalPath(QByteArrayView uri)
{
    constexpr QByteArrayView scheme("file:");
    if (uri.size() < scheme.size() || scheme.compare(uri.first(scheme.size()), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QByteArrayView rest = uri.sliced(scheme.size());
    // A query or fragment is no part of the path.
    const qsizetype end = std::min(rest.indexOf('?') < 0 ? rest.size() : rest.indexOf('?'),
                                   rest.indexOf('#') < 0 ? rest.size() : rest.indexOf('#'));
    rest = rest.first(end);
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0 || !IsThisMachine(rest.first(slash)))
            return std::nullopt;
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    std::optional<std::string> path = PercentDecoded(rest);
    // A zero byte cannot be part of a name.
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(std::move(*path));
}

// The entries of a URI list: one a line, lines ended by CR LF (or LF
// alone), blank lines and comments (#) skipped.
std::vector<QByteArrayView> Uris(QByteArrayView list)
{
    std::vector<QByteArrayView> uris;
    while (!list.isEmpty()) {
        const qsizetype newline = list.indexOf('\n');
        QByteArrayView line = newline < 0 ? list : list.first(newline);
        list = newline < 0 ? QByteArrayView() : list.sliced(newline + 1);
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            uris.push_back(line);
    }
    return uris;
}

} // namespace

TFileCatcher::TFileCatcher(QDropEvent* DropHandle)
    : fDropHandle(DropHandle)
{
    if (const QMimeData* data = DropHandle->mimeData())
        fFiles = LocalFiles(data->data(UriListType));
}

TFileCatcher::~TFileCatcher()
{
    fDropHandle->setDropAction(Qt::CopyAction);
    fDropHandle->accept();
}

int TFileCatcher::FileCount() const
{
    return static_cast<int>(fFiles.size());
}

std::filesystem::path TFileCatcher::GetFile(int Idx) const
{
    if (Idx < 0 || static_cast<std::size_t>(Idx) >= fFiles.size())
        return {};
    return fFiles[static_cast<std::size_t>(Idx)];
}

QPoint TFileCatcher::DropPoint() const
{
    return fDropHandle->position().toPoint();
}

bool TFileCatcher::CarriesFiles(const QMimeData* Data)
{
    if (!Data || !Data->hasFormat(UriListType))
        return false;
    const QByteArray list = Data->data(UriListType);
    const std::vector<QByteArrayView> uris = Uris(list);
    // The first entry decides: a drag of a remote file first is refused.
    return !uris.empty() && LocalPath(uris.front()).has_value();
}

std::vector<std::filesystem::path> TFileCatcher::LocalFiles(const QByteArray& UriList)
{
    std::vector<std::filesystem::path> files;
    for (QByteArrayView uri : Uris(UriList))
        if (std::optional<std::filesystem::path> file = LocalPath(uri))
            files.push_back(std::move(*file));
    return files;
}
