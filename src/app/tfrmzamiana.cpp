#include "app/tfrmzamiana.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>

#include <cmath>
#include <utility>

#include "app/control_points_button.h"
#include "app/control_points_dialog.h"
#include "app/error_reporting_application.h"
#include "app/filename_edit.h"
#include "app/main_window_pictures.h"
#include "app/picture_box.h"
#include "app/window_run_host.h"
#include "dialogs/dialog_pictures.h"
#include "dialogs/glyph_button.h"
#include "dialogs/item_list_box.h"
#include "dialogs/message_boxes.h"
#include "dialogs/tlista.h"
#include "numbers/number_text.h"
#include "numbers/widgets/floatedit.h"
#include "preview/widgets/preview_window.h"
#include "settings/default_path.h"
#include "settings/file_operations.h"
#include "settings/line_breaks.h"
#include "settings/project_name.h"
#include "settings/strip_quotes.h"
#include "settings/system_code_page.h"
#include "settings/user_folders.h"
#include "transform/connection_settings.h"
#include "transform/db/database_name.h"
#include "transform/point_transform.h"
#include "transform/preview_positions.h"
#include "transform/project_summary.h"
#include "transform/transformation_run.h"

namespace obroty {
namespace {

// Hints are kept with their controls under this property; only the backup
// check box shows its hint.
const char* const kHintProperty = "hint";

// Entries the recent-projects list keeps from one start to the next.
constexpr qsizetype kHistoryKept = 10;

// The file box's dialog. The extension is written in lower case, as project
// files are named, because file names are case-sensitive here.
const QString kProjectFilter = QStringLiteral("Pliki Tavrin FB *.tavrin|*.tavrin");
const QString kProjectExtension = QStringLiteral("tavrin");
const QColor kFileBoxBackground(255, 255, 179);
constexpr int kBrowseButtonWidth = 21;

// Tahoma is rarely installed outside Windows; DejaVu Sans Condensed is close to
// its width, so the texts fit the controls made for it.
const QStringList kFontFamilies = {QStringLiteral("Tahoma"),
                                   QStringLiteral("DejaVu Sans Condensed"),
                                   QStringLiteral("DejaVu Sans")};
constexpr int kFontPoints = 9;

constexpr int kProgressWidth = 200;

const QString kCloseNoticeText = QStringLiteral("Okno zostanie zamknięte po zakończeniu operacji.");

// The lines of a text broken at CR LF, CR or LF; a break at the very end adds
// no empty line, and an empty text has none.
QStringList TextLines(const QString& text) {
    QStringList lines = WithLineFeeds(text).split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The caption of a standard close button, as the platform and the program's
// standard texts give it.
QString StandardCloseText() {
    QDialogButtonBox box(QDialogButtonBox::Close);
    return box.button(QDialogButtonBox::Close)->text();
}

void SetHint(QWidget* widget, const QString& hint) {
    widget->setProperty(kHintProperty, hint);
}

// The targets of the last control-point fit, with what is left between each
// and where the boxes' values put its source, for the preview.
std::vector<ControlPointMark> ControlPointMarks(const TfrmZamiana& window,
                                                const PreviewParameters& values) {
    const auto* button = window.findChild<ControlPointsButton*>();
    if (button == nullptr || !button->lastFit()) {
        return {};
    }
    const PointTransform move(DegreesToRadians(values.angle), values.dx, values.dy);
    std::vector<ControlPointMark> marks;
    for (const ControlPoint& pair : button->lastFit()->points) {
        double movedX = 0;
        double movedY = 0;
        move.apply(movedX, movedY, pair.x, pair.y);
        marks.push_back({{pair.X, pair.Y}, {pair.X - movedX, pair.Y - movedY}});
    }
    return marks;
}

// The name made absolute against folder (the current folder when empty), so
// that it names the same file whatever happens later. A server's name stays as
// it is (by the engine's rules: a local file of that name comes first); so do
// a blank name and a name a run refuses for its blanks, which are then refused
// as they were given.
QString AbsoluteProjectName(const QString& name, const QString& folder) {
    if (TrimBlanks(name).isEmpty() || ProjectNameRefusal(name)) {
        return name;
    }
    const QFileInfo local(folder.isEmpty() ? QDir::current() : QDir(folder), name);
    if (!local.isFile() && IsServerName(name)) {
        return name;
    }
    return local.absoluteFilePath();
}

// What stays usable while a run goes: the close button (its request waits
// for the run's end) and what only shows something. Every other control of the
// window reads or writes the project, opens something on it or is an input of
// the run, and is held disabled.
bool UsableDuringRun(const TfrmZamiana& window, const QWidget& control) {
    return &control == window.BitBtn2 || &control == window.Zdmem ||
           qobject_cast<const QLabel*>(&control) != nullptr ||
           qobject_cast<const QProgressBar*>(&control) != nullptr ||
           qobject_cast<const PictureBox*>(&control) != nullptr;
}

// The controls a run holds disabled: those of the window itself, and in a
// control-points dialog already open when the run starts the buttons that read
// the project or write a file. The preview window only shows what it read
// before and reads nothing while it is open.
QList<QWidget*> ControlsBarredDuringRun(TfrmZamiana& window) {
    QList<QWidget*> barred;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !UsableDuringRun(window, *child)) {
            barred << child;
        }
    }
    for (ControlPointsDialog* dialog : window.findChildren<ControlPointsDialog*>()) {
        barred << dialog->ZProjektuBtn << dialog->ZapiszBtn;
    }
    return barred;
}

// The box of a project that cannot be read, for the summary and the preview.
void ShowProjectReadError(const QString& path, const std::exception& error) {
    ShowBox(QStringLiteral("Błąd podczas odczytu nazwy projektu"),
            ThroughSystem8Bit(path + QStringLiteral("\r\r") + QString::fromUtf8(error.what())),
            BoxStyleOk);
}

}  // namespace

// Holds the window still while a run lets its events through: the controls
// ControlsBarredDuringRun names take no input, every reader of the project
// refuses (RunInProgress), and a request to close waits. On the way out the
// controls get their state back, the action button the state the run left it
// in, and a waiting close request is carried out once the run's handler has
// returned.
class TfrmZamiana::RunProtection {
public:
    RunProtection(TfrmZamiana& window, const WindowRunHost& host) : window_(window), host_(host) {
        window_.runInProgress_ = true;
        window_.closeRequestedDuringRun_ = false;
        for (QWidget* widget : ControlsBarredDuringRun(window_)) {
            guarded_.append({widget, widget->isEnabled()});
            widget->setEnabled(false);
        }
    }

    ~RunProtection() {
        for (const auto& [widget, wasEnabled] : guarded_) {
            if (widget) {
                widget->setEnabled(wasEnabled);
            }
        }
        window_.Obrocbtn->setEnabled(host_.actionEnabled());
        window_.Postep->hide();
        window_.runInProgress_ = false;
        if (window_.closeRequestedDuringRun_) {
            window_.closeRequestedDuringRun_ = false;
            // Queued, so that an error the run throws is shown first.
            QMetaObject::invokeMethod(&window_, &TfrmZamiana::reject, Qt::QueuedConnection);
        }
    }

    RunProtection(const RunProtection&) = delete;
    RunProtection& operator=(const RunProtection&) = delete;

private:
    TfrmZamiana& window_;
    const WindowRunHost& host_;
    QList<std::pair<QPointer<QWidget>, bool>> guarded_;
};

TfrmZamiana::TfrmZamiana(const QStringList& arguments, QWidget* parent)
    : QDialog(parent), arguments_(arguments) {
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    QFont windowFont;
    windowFont.setFamilies(kFontFamilies);
    windowFont.setPointSize(kFontPoints);
    setFont(windowFont);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    ZakresGroup->setId(ZakresRgItem0, 0);
    ZakresGroup->setId(ZakresRgItem1, 1);

    // The file box is drawn over the history button's left edge, which it
    // overlaps by a few pixels.
    fnEd->raise();
    fnEd->setFilter(kProjectFilter);
    fnEd->setDefaultExt(kProjectExtension);
    fnEd->setBackgroundColor(kFileBoxBackground);
    fnEd->setButtonWidth(kBrowseButtonWidth);

    QPalette summaryPalette = Zdmem->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        summaryPalette.setColor(group, QPalette::Base,
                                summaryPalette.color(group, QPalette::Button));
    }
    Zdmem->setPalette(summaryPalette);

    for (TVEdit* edit : {xed, yed, kated}) {
        edit->setBackgroundColor(Qt::white);
        edit->setBeforeSep(0);
        edit->setDecimals(3);
        edit->setGrayed(false);
        edit->setGrayColor(Qt::black);
        edit->setPositiveNumber(false);
    }

    BitBtn2->setText(StandardCloseText());
    BitBtn2->setIcon(ClosePicture());
    Obrocbtn->setIcon(ActionPicture());
    Image1->setPicture(&RotationDiagramPicture);

    UtwKopieCb->setToolTip(QStringLiteral("Kopia będzie miała rozszerzenie .tavrin.BAK"));
    SetHint(UtwKopieCb, UtwKopieCb->toolTip());
    SetHint(HistoryBtn, QStringLiteral("Historia"));
    SetHint(ZakresRg, QStringLiteral(
                          "wszsytko= emitory, granice, budynki, punkty siatki, punkty szorskości"));
    SetHint(Obrocbtn,
            QStringLiteral("W celu obrotu w innym punkcie niż początek układu współrzędnych"));

    // Labels size themselves to their texts in the font actually used.
    for (QLabel* label : {InfoLbl, Label4, Label1, Label2, Label3, Label5}) {
        label->adjustSize();
    }

    ControlPointsButton* const controlPoints = AddControlPointsButton(*this);

    Postep = new QProgressBar(this);
    Postep->setObjectName(QStringLiteral("Postep"));
    Postep->resize(kProgressWidth, InfoLbl->height());
    Postep->hide();

    // Every handler reports its own errors: none may travel on through Qt's
    // signal delivery.
    const auto reported = [this](void (TfrmZamiana::*handler)(), const char* name) {
        return [this, handler, name] {
            RunReportingErrors(QStringLiteral("TfrmZamiana.") + QLatin1String(name),
                               [&] { (this->*handler)(); });
        };
    };
    connect(fnEd, &FilenameEdit::changed, this, reported(&TfrmZamiana::fnEdChange, "fnEdChange"));
    connect(fnEd, &FilenameEdit::clicked, this, reported(&TfrmZamiana::fnEdClick, "fnEdClick"));
    connect(fnEd, &FilenameEdit::exited, this, reported(&TfrmZamiana::fnEdExit, "fnEdExit"));
    connect(fnEd, &FilenameEdit::buttonClicked, this,
            reported(&TfrmZamiana::fnEdExit, "fnEdButtonClick"));
    fnEd->setOnAfterDialog([this](QString& name, bool& action) {
        RunReportingErrors(QStringLiteral("TfrmZamiana.fnEdAfterDialog"),
                           [&] { fnEdAfterDialog(name, action); });
    });
    connect(HistoryBtn, &QToolButton::clicked, this,
            reported(&TfrmZamiana::HistoryBtnClick, "HistoryBtnClick"));
    connect(Obrocbtn, &QPushButton::clicked, this,
            reported(&TfrmZamiana::ObrocbtnClick, "ObrocbtnClick"));
    connect(BitBtn2, &QPushButton::clicked, this, &QWidget::close);
    connect(PodgladBtn, &QPushButton::clicked, this,
            reported(&TfrmZamiana::PodgladBtnClick, "PodgladBtnClick"));
    // The open preview follows the boxes, the scope and a fit's control points.
    const auto updatePreview = reported(&TfrmZamiana::UpdatePreview, "UpdatePreview");
    for (TVEdit* edit : {xed, yed, kated}) {
        connect(edit, &TVEdit::changed, this, updatePreview);
    }
    connect(ZakresGroup, &QButtonGroup::idToggled, this, [updatePreview](int, bool checked) {
        if (checked) {
            updatePreview();
        }
    });
    connect(controlPoints, &ControlPointsButton::valuesEntered, this, updatePreview);

    RunReportingErrors(QStringLiteral("TfrmZamiana.FormCreate"), [this] { FormCreate(); });
    if (!IBase) {
        // The start failed and its box said why; the window still needs a
        // connection. An unreadable settings file (said by that box) leaves
        // the credentials empty rather than the defaults.
        try {
            connectionParameters_ = ProjectConnectionParameters(SettingsFileName());
        } catch (const InOutError&) {
            connectionParameters_ = ConnectionParameters{};
        }
        IBase = std::make_unique<Connection>(connectionParameters_);
    }
}

TfrmZamiana::~TfrmZamiana() {
    RunReportingErrors(QStringLiteral("TfrmZamiana.FormDestroy"), [this] { FormDestroy(); });
}

QString TfrmZamiana::HistoryFileName() {
    return UserDataFolder() + QStringLiteral("obroty.history");
}

void TfrmZamiana::FormCreate() {
    // First of all: the name given on the command line means that file in the
    // folder the program was started from.
    const QString startName = arguments_.isEmpty()
                                  ? QString()
                                  : AbsoluteProjectName(StripQuotes(arguments_.constFirst()), {});
    CreateSharedListDialog();
    SetDataSubfolder(ProgramDataSubfolder());
    // The project credentials come from the settings file in this folder.
    connectionParameters_ = ProjectConnectionParameters(SettingsFileName());
    IBase = std::make_unique<Connection>(connectionParameters_);
    LoadDefaultPath();
    fnEd->setInitialDir(DefaultPath());
    history.clear();
    if (!arguments_.isEmpty()) {
        fnEd->setText(startName);
    }
    HistoryContents contents = LoadHistoryFile(HistoryFileName());
    history = std::move(contents.entries);
    historyEncoding_ = contents.encoding;
    KeepLastEntries(history, kHistoryKept);
}

void TfrmZamiana::FormDestroy() {
    // The list dialog goes even when the history cannot be written.
    const auto freeListDialog = qScopeGuard([] { FreeSharedListDialog(); });
    SaveHistoryFile(HistoryFileName(), {history, historyEncoding_});
}

void TfrmZamiana::fnEdChange() {
    Obrocbtn->setEnabled(true);
}

void TfrmZamiana::fnEdClick() {
    Obrocbtn->setEnabled(true);
}

// Bound to nothing: editing the numbers leaves the action button as it is.
void TfrmZamiana::xedChange() {
    Obrocbtn->setEnabled(true);
}

void TfrmZamiana::yedChange() {
    Obrocbtn->setEnabled(true);
}

int TfrmZamiana::ZakresIndex() const {
    return ZakresGroup->checkedId();
}

void TfrmZamiana::SetStatus(const QString& text) {
    InfoLbl->setText(text);
    InfoLbl->adjustSize();
    emit statusChanged(text);
}

QString TfrmZamiana::ProjectName() const {
    return NameInProjectsFolder(fnEd->text());
}

QString TfrmZamiana::NameInProjectsFolder(const QString& text) {
    const QString folder = DefaultPath();
    return AbsoluteProjectName(StripQuotes(text), QFileInfo(folder).isDir() ? folder : QString());
}

void TfrmZamiana::ShowProjectInfo(const QString& path) {
    if (runInProgress_) {
        return;
    }
    Zdmem->clear();
    if (TrimBlanks(path).isEmpty() || !LocateDatabase(path).found) {
        return;
    }
    ProjectSummary summary;
    const auto shownLines = [&summary] {
        QStringList lines = TextLines(summary.siteName);
        if (!summary.emitterCount.isEmpty()) {
            lines << summary.emitterCount + QStringLiteral(" emitorów");
        }
        return lines.join(QLatin1Char('\n'));
    };
    try {
        Connection reader(connectionParameters_);
        ReadProjectSummary(reader, path, summary);
        Zdmem->setPlainText(shownLines());
    } catch (const std::exception& error) {
        // The box keeps what was read before the failure.
        Zdmem->setPlainText(shownLines());
        ShowProjectReadError(path, error);
    }
}

void TfrmZamiana::PodgladBtnClick() {
    if (runInProgress_) {
        return;
    }
    const QString path = ProjectName();
    // A server's project is previewed too: only a local name must be a file.
    if (!LocateDatabase(path).found) {
        ShowBox(QStringLiteral("Błąd"),
                ThroughSystem8Bit(QStringLiteral("Nie znaleziono pliku: ") + path), BoxStyleOk);
        return;
    }
    ShowPreviewOf(path);
}

void TfrmZamiana::ShowPreviewOf(const QString& path) {
    const int scope = ZakresIndex() == ScopeEmittersOnly ? ScopeEmittersOnly : ScopeEverything;
    PreviewPositions positions;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        Connection reader(connectionParameters_);
        positions = ReadPreviewPositions(reader, path, scope);
    } catch (const std::exception& error) {
        ShowProjectReadError(path, error);
        return;
    }
    if (!preview_) {
        preview_ = new PreviewWindow(this);
        preview_->setAttribute(Qt::WA_DeleteOnClose);
        // Beside this window, so that the boxes it follows stay in sight.
        preview_->placeBeside(*this);
    }
    const PreviewParameters values{double(xed->value()), double(yed->value()),
                                   double(kated->value())};
    preview_->showPositions(path, std::move(positions), values);
    preview_->setControlPoints(ControlPointMarks(*this, values));
    preview_->show();
    preview_->raise();
    preview_->activateWindow();
}

// The open preview follows the boxes: new values move the "after" state, a
// new scope reads the positions that scope moves.
void TfrmZamiana::UpdatePreview() {
    if (!preview_ || !preview_->isVisible() || runInProgress_) {
        return;
    }
    const int scope = ZakresIndex() == ScopeEmittersOnly ? ScopeEmittersOnly : ScopeEverything;
    if (scope != preview_->scope()) {
        ShowPreviewOf(preview_->projectPath());
        return;
    }
    const PreviewParameters values{double(xed->value()), double(yed->value()),
                                   double(kated->value())};
    if (std::isfinite(values.dx) && std::isfinite(values.dy) && std::isfinite(values.angle)) {
        preview_->setParameters(values);
        preview_->setControlPoints(ControlPointMarks(*this, values));
    }
}

void TfrmZamiana::AddToHistory(const QString& path) {
    if (TrimBlanks(path).isEmpty()) {
        return;
    }
    for (const QString& entry : std::as_const(history)) {
        if (entry.compare(path, Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    history.append(path);
}

void TfrmZamiana::fnEdExit() {
    ShowProjectInfo(ProjectName());
}

void TfrmZamiana::fnEdAfterDialog(QString& Name, bool& Action) {
    Q_UNUSED(Action);
    Zdmem->clear();
    const QString path = NameInProjectsFolder(Name);
    ShowProjectInfo(path);
    AddToHistory(path);
}

void TfrmZamiana::HistoryBtnClick() {
    if (history.isEmpty() || runInProgress_) {
        return;
    }
    frmTLista->RestoreDefaults();
    frmTLista->SetKeptFile(ProjectName());
    frmTLista->Lista->clear();
    frmTLista->SetFont(QStringLiteral("Tahoma"), 9, {});
    frmTLista->Lista->setItemHeight(22);
    frmTLista->SzukajBtn->hide();
    for (const QString& entry : std::as_const(history)) {
        frmTLista->Add(entry);
    }
    qint32 index = 0;
    QString chosen;
    if (ChooseFromList(QStringLiteral("Wybierz plik"), 600, 300, 0, index, chosen, 0, 0)) {
        fnEd->setText(chosen);
        ShowProjectInfo(ProjectName());
    }
}

void TfrmZamiana::ObrocbtnClick() {
    // A second press cannot come through the disabled button; this keeps any
    // other way in from starting a run inside a run.
    if (runInProgress_ || endRequested_) {
        return;
    }
    nazwa_pliku = ProjectName();
    RunOutcome outcome;
    {
        WindowRunHost host(*this);
        RunProtection protection(*this, host);
        TransformationRun run(host, *IBase);
        outcome = run.execute();
    }
    // An open preview shows the project as the run has left it.
    if (outcome == RunOutcome::Succeeded && preview_ && preview_->isVisible() && !endRequested_) {
        ShowPreviewOf(preview_->projectPath());
    }
}

void TfrmZamiana::reject() {
    if (runInProgress_) {
        closeRequestedDuringRun_ = true;
        ShowCloseNotice();
        return;
    }
    if (closeNotice_ != nullptr) {
        closeNotice_->hide();
    }
    const auto* points = findChild<ControlPointsButton*>();
    if (!endRequested_ && points != nullptr && !points->mayClose()) {
        return;
    }
    QDialog::reject();
}

void TfrmZamiana::EndProgram() {
    endRequested_ = true;
    // The innermost first: cancelling a box or a dialog also ends the wait of
    // whatever opened it, a run's question included. One that stays open
    // after being cancelled ends the loop.
    QSet<QWidget*> cancelled;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == this || cancelled.contains(modal)) {
            break;
        }
        cancelled.insert(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    if (preview_) {
        preview_->close();
    }
    close();
}

// Under the status line, where the run's own texts and its progress bar do
// not reach: the user knows the request was heard.
void TfrmZamiana::ShowCloseNotice() {
    if (closeNotice_ == nullptr) {
        closeNotice_ = new QLabel(this);
        closeNotice_->setObjectName(QStringLiteral("ZamykanieLbl"));
        closeNotice_->setText(kCloseNoticeText);
        closeNotice_->adjustSize();
    }
    closeNotice_->move(InfoLbl->x(), InfoLbl->geometry().bottom() + 1);
    closeNotice_->show();
    closeNotice_->raise();
}

void TfrmZamiana::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunMainWindow(const QStringList& arguments) {
    try {
        auto window = std::make_unique<TfrmZamiana>(arguments);
        // The user may have chosen to end the program when an error of the
        // window's creation was shown.
        if (!CloseRequestedAfterError()) {
            window->exec();
        }
    } catch (const std::exception& error) {
        ReportUncaughtError(error, QStringLiteral("RunMainWindow"));
    } catch (...) {
        ReportUncaughtError(QString(), QStringLiteral("RunMainWindow"));
    }
}

}  // namespace obroty
