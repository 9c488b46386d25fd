// The open dialog of FileOpen1.
//
// Every Open shows the same dialog as far as the user can tell: it starts in
// the folder, on the file and with the filter it was left with. The
// QFileDialog itself lives only while it is shown, though: a hidden one
// keeps watching its folder and lists it again on every change there.
#pragma once

#include <QString>

#include <optional>

class QWidget;

class OpenDialog {
public:
    // The object name of the dialog while it is shown.
    static const QString ObjectName;

    // Shows the dialog modally over `parent`; the file the user accepted,
    // or nothing when the dialog was cancelled.
    std::optional<QString> exec(QWidget* parent);

    // The next Open starts on `file`, in its folder.
    void selectFile(const QString& file);

    // What the next Open starts with; empty before the first Open.
    const QString& folder() const { return folder_; }
    const QString& file() const { return file_; }
    const QString& nameFilter() const { return nameFilter_; }

private:
    QString folder_;
    QString file_;
    QString nameFilter_;
};
