#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "transform/control_point_fit.h"
#include "transform/project_emitters.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace obroty {

class TVEdit;

// Works out the shift and the angle for the main window: on the first tab from
// pairs of positions known in the project's frame and in the target frame (a
// least-squares fit with residuals per row, the RMS, the worst row marked and a
// scale check), on the second from a turn about a chosen point. The values
// handed over are those the boxes will show: shifts to 0.001 m, the angle to
// 1e-9 degree.
class ControlPointsDialog : public QDialog {
    Q_OBJECT

public:
    // Gives the project's emitters for "Z projektu…"; throws on failure.
    using EmitterSource = std::function<std::vector<ProjectEmitter>()>;
    // Gives the project in the main window's file box, for the folder the
    // file dialogs open in.
    using ProjectSource = std::function<QString()>;

    // Columns of the table.
    enum Column { ColName, ColX, ColY, ColTargetX, ColTargetY, ColVx, ColVy, ColV, ColumnCount };

    explicit ControlPointsDialog(QWidget* parent = nullptr);

    // Without a source the button that takes positions from the project is off.
    void setEmitterSource(EmitterSource source);
    // The project the window works on (its file dialogs open in its folder,
    // and "Zapisz…" never replaces it).
    void setProjectSource(ProjectSource source) { project_ = std::move(source); }

    // The values to put into the boxes; set when the dialog was accepted.
    const std::optional<MoveParameters>& result() const { return result_; }
    // True when they were accepted from the fit (not from the pivot tab).
    bool fitAccepted() const { return fitAccepted_; }

    // Every complete row as a pair (switched-off rows included, switched off),
    // with the table row each came from.
    std::vector<ControlPoint> pairs(std::vector<int>* rows = nullptr) const;
    // Replaces the table's rows.
    void setPairs(const std::vector<ControlPoint>& points);
    // The last fit of the rows switched on, if it succeeded.
    const std::optional<ControlPointFit>& fit() const { return fit_; }
    // The values the fit hands over, and the residuals under them.
    const std::optional<MoveParameters>& fittedEntry() const { return fittedEntry_; }
    const ResidualSummary& residuals() const { return residuals_; }

    // What the paste, load and save buttons do once they have their text or
    // file name; errors are shown in a box.
    void pasteText(const QString& text);
    bool loadFile(const QString& path);
    bool saveFile(const QString& path);

    // Adds a row with the emitter's name and position; the target is then
    // to be typed. `number` (from 1) names an emitter without a name.
    void takeEmitter(const ProjectEmitter& emitter, int number = 0);

    // True when the pairs were typed, pasted or changed since they were last
    // loaded or saved.
    bool hasUnsavedPairs() const;
    // Asks whether unsaved pairs are to be saved and saves them; false when
    // the user chose to save and then did not (no file chosen, or the save
    // failed), so that nothing is lost by going on.
    bool offerToSave();

    // Takes back the last change of the table (Ctrl+Z); false when there is
    // none.
    bool undo();

    // The folder the file dialogs open in: the last one used, else the folder
    // of the project file when it is a file here, else none (the current one).
    QString fileDialogFolder() const;

    // What the file dialogs are asked, and the seam that answers them: a
    // chooser returns the file picked, or nothing when the user cancelled.
    // An empty chooser (the default) shows the real dialogs.
    struct FileRequest {
        QWidget* parent = nullptr;
        bool save = false;
        QString folder;
    };
    using FileChooser = std::function<std::optional<QString>(const FileRequest&)>;
    // Installs a chooser and returns the previous one.
    static FileChooser SetFileChooser(FileChooser chooser);

    // Controls.
    QTabWidget* Zakladki = nullptr;
    QTableWidget* Tabela = nullptr;
    QPushButton* WklejBtn = nullptr;
    QPushButton* WczytajBtn = nullptr;
    QPushButton* ZapiszBtn = nullptr;
    QPushButton* ZProjektuBtn = nullptr;
    QPushButton* UsunBtn = nullptr;
    QLabel* WynikLbl = nullptr;  // the fitted values, or why there are none
    QLabel* RmsLbl = nullptr;    // RMS and the largest residual
    QLabel* SkalaLbl = nullptr;  // the scale check and its warning
    TVEdit* KatEd = nullptr;     // second tab: angle, pivot
    TVEdit* X0Ed = nullptr;
    TVEdit* Y0Ed = nullptr;
    QLabel* ObrotLbl = nullptr;  // second tab: the shift it gives
    QDialogButtonBox* Przyciski = nullptr;

    // The background of the row with the largest residual.
    static QColor WorstRowColor();

    // The pair whose residual is marked as the largest: only one that, as
    // shown to the millimetre, is larger than that of every other pair used.
    static std::optional<std::size_t> MarkedWorst(const std::vector<ControlPoint>& points,
                                                  const ResidualSummary& residuals);

    void accept() override;

private:
    // The typed contents of the table: name, on/off and the four positions
    // of each row, without the empty rows at the end.
    struct TableRow {
        QString cells[5];
        bool enabled = true;
        bool operator==(const TableRow&) const = default;
    };
    using TableState = std::vector<TableRow>;
    TableState CurrentState() const;
    void RestoreState(const TableState& state);
    void RecordChange();
    std::optional<QString> ChooseFile(bool save);

    void Recalculate();
    void RecalculatePivot();
    void AddRow();
    void KeepOneEmptyRow();
    void ZProjektuBtnClick();
    void WczytajBtnClick();
    void ZapiszBtnClick();
    int TargetRow() const;
    void SetCellText(int row, int column, const QString& text);
    MoveParameters PivotEntry() const;

    EmitterSource emitters_;
    ProjectSource project_;
    QString lastFolder_;
    std::vector<TableState> undo_;
    TableState recorded_;
    bool unsaved_ = false;
    std::optional<ControlPointFit> fit_;
    std::optional<MoveParameters> fittedEntry_;
    ResidualSummary residuals_;
    std::optional<MoveParameters> result_;
    bool fitAccepted_ = false;
    bool updating_ = false;
};

// The text a box gets for a value: `decimals` places with the local decimal
// separator, trailing zeros dropped.
QString EntryText(Extended value, int decimals);

}  // namespace obroty
