#include "opendialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

const QString OpenDialog::ObjectName = QStringLiteral("FileOpen1Dialog");

namespace {

// "*.tap" for "tap" that takes any letter case: "*.[tT][aA][pP]".
QString AnyCasePatterns(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions) {
        QString pattern = QStringLiteral("*.");
        for (const QChar c : extension)
            pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
        patterns.append(pattern);
    }
    return patterns.join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> OpenDialog::exec(QWidget* parent)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    // Deleting the dialog ends its watch on the folder. A guarded pointer,
    // since closing the parent would delete the dialog first.
    const auto deleteDialog = qScopeGuard([&dialog] { delete dialog.data(); });

    dialog->setObjectName(ObjectName);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The filter shows by its name only. Each pattern takes any letter case,
    // so GAME.TAP is listed too, whatever the desktop's dialog.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // Tapes and disks are mostly downloaded in archives, which are scanned
    // member by member. The second ZX filter adds snapshots, recordings,
    // +3 and Microdrive images and Hobeta files (".$B", ".$c", ".$#": "$"
    // is a plain character in a filter's pattern, "?" any one).
    const QStringList filters{
        QStringLiteral("ZX Spectrum files (%1)").arg(AnyCasePatterns({"tap", "tzx", "trd", "scl", "fdi", "udi"})),
        QStringLiteral("All ZX Spectrum files (%1)")
            .arg(AnyCasePatterns({"tap", "tzx", "pzx", "trd", "scl", "fdi", "udi", "td0", "dsk", "mdr", "$?", "z80",
                                  "sna", "szx", "rzx"})),
        QStringLiteral("Any file (*)"),
        QStringLiteral("Archives (%1)")
            .arg(AnyCasePatterns({"zip", "7z", "rar", "tar", "gz", "bz2", "xz", "lzma", "zst", "tgz", "tbz",
                                  "tbz2", "txz", "tlz", "tzst"})),
    };
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(nameFilter_.isEmpty() ? filters.first() : nameFilter_);
    if (!folder_.isEmpty())
        dialog->setDirectory(folder_);
    if (!file_.isEmpty())
        dialog->selectFile(file_);

    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    // The dialog names its filter without the patterns; keep the whole one,
    // which is what selectNameFilter() takes back.
    const QString shownFilter = dialog->selectedNameFilter();
    for (const QString& filter : filters)
        if (filter == shownFilter || filter.startsWith(shownFilter + QStringLiteral(" (")))
            nameFilter_ = filter;
    folder_ = dialog->directory().absolutePath();
    const QStringList chosen = dialog->selectedFiles();
    if (!accepted || chosen.isEmpty()) {
        // Left in another folder: the file of the last Open is not in view there.
        if (!file_.isEmpty() && QFileInfo(file_).absolutePath() != folder_)
            file_.clear();
        return std::nullopt;
    }
    selectFile(chosen.constFirst());
    return chosen.constFirst();
}

void OpenDialog::selectFile(const QString& file)
{
    file_ = file;
    folder_ = QFileInfo(file).absolutePath();
}
