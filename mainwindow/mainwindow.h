// The program's one window: menu bar, toolbar, the Tolerance field and the
// two result panes, the scan commands and the intake of dropped files.
#pragma once

#include "harvest/harvest.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QFrame;
class QLineEdit;
class QSplitter;
class QToolBar;
class QMenuBar;
class LineView;
class OpenDialog;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The file that Refresh scans: the one last chosen or dropped; empty
    // until then.
    const QString& CurrentFileName() const { return fCurrentFileName; }

    // Every scan runs through here; errors propagate to the caller.
    void ScanFile(const QString& FileName);
    // Scans CurrentFileName again; fails while there is none.
    void RescanCurrentFile();

    // The lists the panes show.
    const harvest::ScanResult& Result() const { return fResult; }

    // Controls, under the names the rest of the program uses.
    LineView* Memo1;
    QFrame* Panel1;
    QSplitter* Splitter1;
    QFrame* Panel2;
    LineView* Memo2;
    QAction* FileOpen1;
    QMenuBar* ActionMainMenuBar1;
    QAction* FileExit1;
    QAction* Refresh1;
    QFrame* Panel3;
    QLineEdit* LabeledEdit1;
    QToolBar* ActionToolBar1;
    QAction* HelpContents1;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FileOpen1Execute();
    void FileOpen1Accept(const QString& FileName);
    void Refresh1Execute();
    void HelpContents1Execute();
    void Splitter1Moved();

    std::unique_ptr<Ui::TForm1> ui;
    harvest::ScanResult fResult;
    QString fCurrentFileName;
    std::unique_ptr<OpenDialog> fOpenDialog;
};
