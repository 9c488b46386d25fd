/*
 * Asks where to save the lists or a picture and returns the answer without writing anything. Both
 * entry points set up a new QFileDialog and pass it to run(), which shows it and returns an empty
 * path when there is nothing to save. The last folder is shared by both, while the filter is
 * remembered for the lists alone. The parent may go away while the dialog is open and take it
 * along, so the dialog is held by a guarded pointer.
 */
#include "savedialog.h"

#include "output/output.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <array>

const QString SaveDialog::ObjectName = QStringLiteral("SaveAsDialog");

namespace {

// Filter is both the text shown and the key kindOf() looks up, so it must differ between entries.
struct Kind {
    const char* Filter;
    const char* Suffix;
    output::Format Format;
};
// The first entry is the filter of the first save and also the fallback of kindOf().
constexpr std::array<Kind, 3> Kinds{{
    {"Text (*.txt)", "txt", output::Format::Text},
    {"TSV, both lists with offsets (*.tsv)", "tsv", output::Format::Tsv},
    {"JSON Lines, both lists with offsets (*.jsonl)", "jsonl", output::Format::JsonLines},
}};

const Kind& kindOf(const QString& filter)
{
    for (const Kind& kind : Kinds)
        if (filter == QLatin1String(kind.Filter))
            return kind;
    return Kinds.front();
}

} // namespace

std::optional<SaveDialog::Choice> SaveDialog::exec(QWidget* parent, const QString& suggestedFolder,
                                                   const QString& suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    // Deleting the dialog ends its watch on the folder.
    const auto deleteDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setWindowTitle(QStringLiteral("Save As"));
    QStringList filters;
    for (const Kind& kind : Kinds)
        filters.append(QLatin1String(kind.Filter));
    dialog->setNameFilters(filters);
    const QString filter = nameFilter_.isEmpty() ? filters.first() : nameFilter_;
    dialog->selectNameFilter(filter);
    dialog->setDefaultSuffix(QLatin1String(kindOf(filter).Suffix));
    // Keeps the suffix in step with the filter: after a switch to TSV, a typed "out" becomes
    // "out.tsv", not "out.txt".
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog = dialog.data()](const QString& chosen) {
        dialog->setDefaultSuffix(QLatin1String(kindOf(chosen).Suffix));
    });
    const QString path = run(dialog, suggestedFolder, suggestedName);
    if (!dialog)
        return std::nullopt;
    // Stored before the path is checked, so a cancelled dialog still passes its filter on to the
    // next one.
    nameFilter_ = dialog->selectedNameFilter();
    if (path.isEmpty())
        return std::nullopt;
    const output::Format format = output::FormatForName(QFile::encodeName(path).toStdString(), kindOf(nameFilter_).Format);
    return Choice{path, format};
}

std::optional<QString> SaveDialog::execPicture(QWidget* parent, const QString& suggestedFolder,
                                               const QString& suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    const auto deleteDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setWindowTitle(QStringLiteral("Save Picture As"));
    dialog->setNameFilter(QStringLiteral("PNG image (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    const QString path = run(dialog, suggestedFolder, suggestedName);
    // An empty path covers both a cancel and a deleted dialog, which is not touched again here.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString SaveDialog::run(QFileDialog* shown, const QString& suggestedFolder, const QString& suggestedName)
{
    // The dialog may be deleted while it runs, with its parent.
    QPointer<QFileDialog> dialog = shown;
    dialog->setObjectName(ObjectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The suggestion counts only until a dialog has left a folder behind.
    const QString folder = folder_.isEmpty() ? suggestedFolder : folder_;
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    // Needs the directory set above, since the name is joined to it: "/a" and "x.txt" give
    // "/a/x.txt".
    if (!suggestedName.isEmpty())
        dialog->selectFile(QDir(dialog->directory()).filePath(suggestedName));

    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    // Taken even on cancel, so the next dialog opens where the user had browsed to.
    folder_ = dialog->directory().absolutePath();
    const QStringList chosen = dialog->selectedFiles();
    if (!accepted || chosen.isEmpty())
        return {};
    const QString path = chosen.constFirst();
    // A typed path can lie outside the folder on view: with "/a" open and "/b/x.txt" entered, "/b"
    // is kept.
    folder_ = QFileInfo(path).absolutePath();
    return path;
}
