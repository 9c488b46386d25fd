// The dialogs of Save As and Save Picture As: where to save, and for the
// lists in which format.
//
// Like the open dialog it keeps its folder and filter from one save to the
// next (both dialogs share the folder), but the QFileDialog itself only
// while it is shown.
#pragma once

#include "output/output.h"

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

class SaveDialog {
public:
    // The object name of the dialog while it is shown.
    static const QString ObjectName;

    struct Choice {
        QString Path;
        output::Format Format;
    };

    // Shows the dialog modally over `parent`, on `suggestedName` in the
    // folder of the last save (or `suggestedFolder` before the first). The
    // format is the one the name's extension asks for (.txt, .tsv, .jsonl),
    // else the chosen filter's; a name without extension gets the filter's.
    // Nothing when the dialog was cancelled.
    std::optional<Choice> exec(QWidget* parent, const QString& suggestedFolder, const QString& suggestedName);

    // The same for a picture, saved as PNG: a name without extension gets
    // ".png". The path chosen, or nothing when the dialog was cancelled.
    std::optional<QString> execPicture(QWidget* parent, const QString& suggestedFolder, const QString& suggestedName);

private:
    // Shows `dialog` on `suggestedName` in the folder of the last save (or
    // `suggestedFolder`); the file chosen, or an empty string. Remembers the
    // folder and the filter.
    QString run(QFileDialog* dialog, const QString& suggestedFolder, const QString& suggestedName);

    QString folder_;
    QString nameFilter_;
};
