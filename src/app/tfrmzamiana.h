#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "preview/widgets/preview_window.h"
#include "settings/history_file.h"
#include "transform/db/database.h"
#include "ui_tfrmzamiana.h"

class QLabel;
class QProgressBar;

namespace obroty {

class FilenameEdit;
class PictureBox;
class TVEdit;
class WindowRunHost;

// The program's one window: the project file box with its summary and recent
// projects, the shift and angle inputs, the scope, the backup choice and the
// action button that runs the transformation.
class TfrmZamiana : public QDialog, public ::Ui::TfrmZamiana {
    Q_OBJECT

public:
    // arguments: the command-line arguments after the program's name; only the
    // first is used. FormCreate runs here; an error in it is reported and the
    // window opens as far as it was prepared.
    explicit TfrmZamiana(const QStringList& arguments = {}, QWidget* parent = nullptr);
    // FormDestroy runs here; an error in it is reported.
    ~TfrmZamiana() override;

    // The controls come from the form (BitBtn2, InfoLbl, fnEd, Label4, Zdmem,
    // HistoryBtn, Label1..3, Label5, Image1, Obrocbtn, xed, yed, kated,
    // UtwKopieCb, ZakresRg with its items in ZakresGroup: id 0 "Wszystko", id 1
    // "Tylko emitory"); the window owns them. The run's database connection
    // and its one transaction: nothing else uses them. The summary, the
    // preview and the emitters each read through a connection of their own
    // (made with ProjectConnection()), so no reader can end a run's
    // transaction.
    std::unique_ptr<Connection> IBase;
    Transaction& IBTransaction() { return IBase->transaction(); }
    // The credentials of the settings file, for every connection to a project.
    const ConnectionParameters& ProjectConnection() const { return connectionParameters_; }

    // The project the file box names: quotes dropped, a relative name taken in
    // the default folder (where the user was told projects are looked for
    // first; the start folder when there is no such folder), a server's name
    // as it is. The window never changes the process's current folder, and a
    // name from the command line is made absolute against the start folder
    // before anything else happens.
    QString ProjectName() const;
    // Rows done of the current pass while a run goes; hidden otherwise.
    QProgressBar* Postep = nullptr;

    // Event handlers.
    void ObrocbtnClick();
    void fnEdExit();
    void fnEdAfterDialog(QString& Name, bool& Action);
    void FormCreate();
    void xedChange();
    void yedChange();
    void HistoryBtnClick();
    void FormDestroy();
    void fnEdChange();
    void fnEdClick();

    void AddToHistory(const QString& path);
    void ShowProjectInfo(const QString& path);

    // The preview (PodgladBtn): the picture of the run the boxes describe, for
    // the project in the file box; it follows the boxes while it is open and
    // never writes. Null until first opened.
    void PodgladBtnClick();
    PreviewWindow* Preview() const { return preview_; }

    // The selected item of ZakresRg (-1 when none).
    int ZakresIndex() const;

    // The recent-projects list, oldest first, and the encoding its file was
    // read in (the file is written back in it).
    const QStringList& History() const { return history; }
    HistoryEncoding HistoryFileEncoding() const { return historyEncoding_; }
    // The project path of the run in progress or of the last run.
    const QString& ProjectOfRun() const { return nazwa_pliku; }

    // True while a transformation run is going (from the press of the action
    // button until the run has returned, its questions included). Whatever
    // reads or writes the project, or opens something on it, is refused then.
    bool RunInProgress() const { return runInProgress_; }

    // Closing: while a run is going the request is remembered, a line under
    // the status line says so, and it is carried out once the run has
    // returned. Control points typed in and not saved are offered for saving
    // first.
    void reject() override;

    // What an end signal asks: every box and dialog open over the window is
    // closed as if cancelled (a run's confirmation so is declined), no run
    // starts from now on, and the window closes as for its close box (after
    // the run, when one has got past its questions), without the question
    // about unsaved control points, since nobody may be there to answer it.
    void EndProgram();
    // True once EndProgram has been asked for.
    bool EndRequested() const { return endRequested_; }

signals:
    // The status line has been given a text.
    void statusChanged(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class WindowRunHost;
    class RunProtection;

    static QString HistoryFileName();
    // A file box's text as ProjectName reads it.
    static QString NameInProjectsFolder(const QString& text);
    void SetStatus(const QString& text);
    void ShowCloseNotice();
    void ShowPreviewOf(const QString& path);
    void UpdatePreview();

    QString nazwa_pliku;
    QStringList history;
    HistoryEncoding historyEncoding_ = HistoryEncoding::System8Bit;
    QStringList arguments_;
    ConnectionParameters connectionParameters_;
    bool runInProgress_ = false;
    bool endRequested_ = false;
    bool closeRequestedDuringRun_ = false;
    QPointer<PreviewWindow> preview_;
    QLabel* closeNotice_ = nullptr;
};

// Creates the main window without an owner, shows it modally and frees it.
// arguments as for TfrmZamiana.
void RunMainWindow(const QStringList& arguments);

}  // namespace obroty
