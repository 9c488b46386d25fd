// The program's one window: menu bar, toolbar, the Tolerance field and the
// two result panes, with a third below them for the structure lines of a
// file that has any, the scan commands and the intake of dropped files. The
// scans themselves run in a ScanSession; the window starts them and shows
// what they report.
#pragma once

#include "session/scansession.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

class LineView;
class OpenDialog;
class PictureWindow;
class SaveDialog;
class SaveJob;
struct ShownPicture;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Scans `file` as a drop of that one file does: it becomes
    // CurrentFileName at once and is scanned when the event loop runs.
    void OpenFile(const std::filesystem::path& file);

    // The lists shown, CurrentFileName and the running scan.
    const ScanSession& Session() const { return *fSession; }
    // Whether a Save As is still writing its file.
    bool IsSaving() const;
    // The job of the scans started from now on, until Look Inside Archives
    // changes.
    void SetScanJob(ScanJob job);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FileOpen1Execute();
    void FileOpen1Accept(const QString& FileName);
    void Refresh1Execute();
    void LookInsideArchives1Execute(bool checked);
    void WideText1Execute(bool checked);
    void Stop1Execute();
    void FileSaveAs1Execute();
    void SaveEnded(const QString& message);
    void ShowOffsets1Execute(bool Checked);
    void Find1Execute();
    void FindNext1Execute(bool Forward);
    void HelpContents1Execute();
    // Shows AllStrings line `Line` in Memo1, the one a credit or structure
    // line leads to.
    void ShowInAllStrings(std::size_t Line);
    // Memo3 shows when the lists have structure lines and Show Structure is
    // ticked.
    void ShowStructurePane();
    // Memo3's share of the height: the user's (a third at first), and room
    // for a whole thumbnail when it shows pictures, up to half the height.
    void SizeStructurePane();
    void Splitter2Moved();
    // The picture of structure line `Line` of the lists shown, if it has one.
    std::optional<ShownPicture> PictureOf(std::size_t Line) const;
    // Opens the picture of structure line `Line` at twice its size, in place
    // of any picture shown before.
    void ShowPicture(std::size_t Line);
    // Save Picture As over `Parent`: the picture as PNG, framed by its
    // border where known. Errors propagate.
    void SavePictureAs(const ShownPicture& Picture, QWidget* Parent);
    // Where the save dialogs start before the first save: the folder of the
    // file shown.
    QString ScannedFolder() const;
    // The pane that last had the focus; Memo1 when none had.
    LineView* FocusedPane() const;
    void Splitter1Moved();

    // Every scan starts here; errors before the start propagate.
    void ScanFile(const std::filesystem::path& FileName);
    // Scans CurrentFileName again; fails while there is none.
    void RescanCurrentFile();
    // RescanCurrentFile once the event loop runs, with its errors shown.
    void RescanCurrentFileLater();

    // What the session reports.
    void ScanProgress(quint64 done, quint64 total);
    void ScanFinished(const QStringList& problems);
    void ScanCancelled();
    void ScanFailed(const QString& message, bool listsReplaced);

    // The window while a scan runs (busy cursor, panes hidden, Stop; the
    // progress after a while) and after it.
    void ShowScanRunning();
    void ShowProgressBar();
    void ShowScanEnded();
    // The panes take the lists the session now shows.
    void ShowNewLists(bool complete);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<ScanSession> fSession;
    std::unique_ptr<OpenDialog> fOpenDialog;
    std::unique_ptr<SaveDialog> fSaveDialog;
    std::unique_ptr<SaveJob> fSaveJob;
    bool fCloseAfterSave = false;
    LineView* fLastPane = nullptr;
    double fStructureShare = 1.0 / 3; // of Splitter2's height, for Memo3 when it shows
    QPointer<PictureWindow> fPictureWindow;
    QTimer fProgressDelay;
    bool fBusyCursor = false;
};
