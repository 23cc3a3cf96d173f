/*
 * Collects pairs of positions known in both coordinate systems in a table, fits a shift and angle
 * to them, and offers a second tab that turns a rotation about a chosen point into the same kind
 * of values. Any edit, paste, load, row removal or undo ends in Recalculate. Recalculate keeps a
 * blank last row, reads the complete rows through pairs(), fits them, rounds the result for entry,
 * and writes residuals of those rounded values back into the rows they came from. It then
 * refreshes the labels and the OK button and takes an undo snapshot through RecordChange. The
 * updating_ flag is set while code writes cells, so the table's itemChanged signal does not start
 * a second recalculation. accept() takes its result from whichever tab is showing.
 */
#include "app/control_points_dialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/error_reporting_application.h"
#include "dialogs/message_boxes.h"
#include "numbers/decimal_separator.h"
#include "numbers/widgets/floatedit.h"
#include "transform/control_points_file.h"

namespace obroty {
namespace {

// The same filter serves both the load and the save dialog.
const QString kFileFilter = QStringLiteral("Punkty dopasowania (*.txt *.csv);;Wszystkie pliki (*)");
// The first colour marks cells that hold text that is not a number, the second the read-only
// residual cells, and the third the text of a warning.
const QColor kBadCell(255, 205, 205);
const QColor kResidualCell(240, 240, 240);
const QColor kWarning(180, 0, 0);

// Metres to the millimetre; a value that rounds to zero is shown without a
// sign.
QString Metres(double value) {
    QString text = QString::number(value, 'f', 3);
    // The sign is dropped only when the value shows as zero at three decimals. For example,
    // -0.0004 formats as "-0.000" and llround(0.4) is 0, so it becomes "0.000". -0.0006 formats as
    // "-0.001" and keeps its sign.
    if (text.startsWith(QLatin1Char('-')) && std::llround(std::fabs(value) * 1000) == 0) {
        text.remove(0, 1);
    }
    return ToLocalDecimal(text);
}

// The width of the widest value a position or residual column shows.
constexpr auto kWidestNumber = "-5349266,085";

// The chooser behind "Z projektu…": one line per emitter.
std::optional<int> ChooseEmitter(QWidget* parent, const std::vector<ProjectEmitter>& emitters) {
    // Modal list whose rows are added in the order of emitters, so the returned row number is also
    // the index into that vector. Cancel or no current row gives nothing.
    QDialog chooser(parent);
    chooser.setObjectName(QStringLiteral("WyborEmitora"));
    chooser.setWindowTitle(QStringLiteral("Emitory projektu"));
    auto* list = new QListWidget(&chooser);
    list->setObjectName(QStringLiteral("Lista"));
    for (const ProjectEmitter& emitter : emitters) {
        const QString position =
            QStringLiteral("(%1; %2)").arg(Metres(emitter.x), Metres(emitter.y));
        list->addItem(emitter.label.isEmpty() ? position
                                              : emitter.label + QStringLiteral("   ") + position);
    }
    // The first line is preselected, so OK without a click picks it.
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &chooser);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
    // A double click accepts with the clicked line already current.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &chooser, &QDialog::accept);
    auto* layout = new QVBoxLayout(&chooser);
    layout->addWidget(new QLabel(QStringLiteral("Wybierz emitor, którego położenie w projekcie "
                                                "jest punktem dopasowania:"),
                                 &chooser));
    layout->addWidget(list);
    layout->addWidget(buttons);
    chooser.resize(460, 320);
    if (chooser.exec() != QDialog::Accepted || list->currentRow() < 0) {
        return std::nullopt;
    }
    return list->currentRow();
}

// One chooser per process, shared by every dialog; it starts out empty. While it stays empty,
// ChooseFile falls back to ShowFileDialog. SetFileChooser swaps it.
ControlPointsDialog::FileChooser& InstalledFileChooser() {
    static ControlPointsDialog::FileChooser chooser;
    return chooser;
}

// Saving allows a name that does not exist yet, while opening asks for an existing file. Only the
// first selected path is returned, and nothing comes back on cancel.
std::optional<QString> ShowFileDialog(const ControlPointsDialog::FileRequest& request) {
    QFileDialog dialog(
        request.parent,
        request.save ? QStringLiteral("Zapisz punkty") : QStringLiteral("Wczytaj punkty"),
        request.folder, kFileFilter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save) {
        // A name typed without an extension gets .txt added.
        dialog.setDefaultSuffix(QStringLiteral("txt"));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

// A handler wrapped so that whatever it throws is reported here and does not
// travel on through Qt's signal delivery.
std::function<void()> Reported(const char* name, std::function<void()> handler) {
    // Only the pointer to the name is kept, so it has to outlive the handler; every call in this
    // file passes a string literal.
    return [name, handler = std::move(handler)] {
        RunReportingErrors(QStringLiteral("ControlPointsDialog.") + QLatin1String(name), handler);
    };
}

// Starts at "0", so PivotEntry and the pivot label have a value before anything is typed.
TVEdit* NumberBox(QWidget* parent, const QString& name) {
    auto* edit = new TVEdit(parent);
    edit->setObjectName(name);
    edit->setDecimals(-1);
    edit->setPositiveNumber(false);
    edit->setText(QStringLiteral("0"));
    return edit;
}

}  // namespace

// Formats with fixed decimals, then trims trailing zeros and a bare dot, but only when a dot is
// present. For example, 12.5 at 3 decimals gives "12.500" and then "12.5". 100 at 0 decimals has
// no dot, so its zeros stay.
QString EntryText(Extended value, int decimals) {
    QString text = QString::number(static_cast<double>(value), 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    // A small negative value rounds to "-0.000", which the trimming turns into "-0"; it is shown
    // as plain 0.
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    return ToLocalDecimal(text);
}

QColor ControlPointsDialog::WorstRowColor() {
    return QColor(255, 214, 140);
}

// Residuals are compared as they are displayed, in whole millimetres, and only against enabled
// pairs. If any other enabled pair shows as much as the worst one, no row is marked. For example,
// 0.0124 and 0.0118 both show as 12 mm, so neither is marked. At least two used pairs are
// required.
std::optional<std::size_t> ControlPointsDialog::MarkedWorst(const std::vector<ControlPoint>& points,
                                                            const ResidualSummary& residuals) {
    if (residuals.worst < 0 || residuals.used < 2) {
        return std::nullopt;
    }
    const auto shown = [&](std::size_t i) {
        return std::llround(residuals.residuals[i].length * 1000);
    };
    const auto worst = std::size_t(residuals.worst);
    // residuals.residuals[i] belongs to points[i]; the second bound keeps a shorter residual list
    // from being read past its end.
    for (std::size_t i = 0; i < points.size() && i < residuals.residuals.size(); ++i) {
        if (i != worst && points[i].enabled && shown(i) >= shown(worst)) {
            return std::nullopt;
        }
    }
    return worst;
}

ControlPointsDialog::ControlPointsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ControlPointsDialog"));
    setWindowTitle(QStringLiteral("Przesunięcie i kąt z punktów"));

    // Tab index 0 is the pairs tab and index 1 the pivot tab; accept, Recalculate and
    // RecalculatePivot all rely on that order.
    Zakladki = new QTabWidget(this);

    // First tab: pairs of positions.
    auto* pairsTab = new QWidget(Zakladki);
    auto* intro = new QLabel(
        QStringLiteral("Punkty znane w obu układach: x, y w projekcie, X, Y docelowe (m). "
                       "Wpisz je, wklej z arkusza (Ctrl+V) albo wczytaj z pliku; "
                       "odznacz wiersz, aby go pominąć. Ctrl+Z cofa ostatnią zmianę."),
        pairsTab);
    intro->setWordWrap(true);
    Tabela = new QTableWidget(0, ColumnCount, pairsTab);
    Tabela->setObjectName(QStringLiteral("Tabela"));
    Tabela->setHorizontalHeaderLabels(
        {QStringLiteral("Nazwa"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("X"),
         QStringLiteral("Y"), QStringLiteral("vX"), QStringLiteral("vY"), QStringLiteral("|v|")});
    // Every column as wide as its contents, and at least as wide as a
    // coordinate of seven digits needs; the last one takes what is left.
    Tabela->horizontalHeader()->setMinimumSectionSize(
        Tabela->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestNumber)) +
        2 * Tabela->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Tabela) + 8);
    Tabela->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Tabela->horizontalHeader()->setStretchLastSection(true);
    Tabela->verticalHeader()->setDefaultSectionSize(22);
    // With a widget-level shortcut, Ctrl+V reaches this action only while the table itself has
    // focus. A cell editor that is open keeps its own paste.
    auto* paste = new QAction(Tabela);
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetShortcut);
    Tabela->addAction(paste);
    connect(paste, &QAction::triggered, this,
            Reported("Paste", [this] { pasteText(QApplication::clipboard()->text()); }));
    // Ctrl+Z steps back through the snapshots that RecordChange keeps, not through a cell editor's
    // own history.
    auto* undoAction = new QAction(Tabela);
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setShortcutContext(Qt::WidgetShortcut);
    Tabela->addAction(undoAction);
    connect(undoAction, &QAction::triggered, this, Reported("Undo", [this] { undo(); }));

    WklejBtn = new QPushButton(QStringLiteral("&Wklej"), pairsTab);
    WczytajBtn = new QPushButton(QStringLiteral("Wc&zytaj…"), pairsTab);
    ZapiszBtn = new QPushButton(QStringLiteral("&Zapisz…"), pairsTab);
    ZProjektuBtn = new QPushButton(QStringLiteral("Z &projektu…"), pairsTab);
    ZProjektuBtn->setToolTip(
        QStringLiteral("Nowy wiersz z nazwą i położeniem x, y emitora projektu"));
    // Stays disabled until setEmitterSource installs a non-empty source.
    ZProjektuBtn->setEnabled(false);
    UsunBtn = new QPushButton(QStringLiteral("&Usuń wiersz"), pairsTab);
    connect(WklejBtn, &QPushButton::clicked, this,
            Reported("WklejBtnClick", [this] { pasteText(QApplication::clipboard()->text()); }));
    connect(WczytajBtn, &QPushButton::clicked, this,
            Reported("WczytajBtnClick", [this] { WczytajBtnClick(); }));
    connect(ZapiszBtn, &QPushButton::clicked, this,
            Reported("ZapiszBtnClick", [this] { ZapiszBtnClick(); }));
    connect(ZProjektuBtn, &QPushButton::clicked, this,
            Reported("ZProjektuBtnClick", [this] { ZProjektuBtnClick(); }));
    connect(UsunBtn, &QPushButton::clicked, this, Reported("UsunBtnClick", [this] {
                const int row = Tabela->currentRow();
                // The last row is the blank one that KeepOneEmptyRow keeps, so it is never
                // removed. removeRow does not emit itemChanged, so Recalculate is called here
                // directly.
                if (row >= 0 && row < Tabela->rowCount() - 1) {
                    Tabela->removeRow(row);
                    Recalculate();
                }
            }));
    auto* tableButtons = new QHBoxLayout;
    for (QPushButton* button : {WklejBtn, WczytajBtn, ZapiszBtn, ZProjektuBtn, UsunBtn}) {
        tableButtons->addWidget(button);
    }
    tableButtons->addStretch();

    // Selectable, so the fitted values can be copied from it.
    WynikLbl = new QLabel(pairsTab);
    WynikLbl->setObjectName(QStringLiteral("WynikLbl"));
    WynikLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RmsLbl = new QLabel(pairsTab);
    RmsLbl->setObjectName(QStringLiteral("RmsLbl"));
    SkalaLbl = new QLabel(pairsTab);
    SkalaLbl->setObjectName(QStringLiteral("SkalaLbl"));
    SkalaLbl->setWordWrap(true);
    auto* pairsLayout = new QVBoxLayout(pairsTab);
    pairsLayout->addWidget(intro);
    pairsLayout->addWidget(Tabela, 1);
    pairsLayout->addLayout(tableButtons);
    pairsLayout->addWidget(WynikLbl);
    pairsLayout->addWidget(RmsLbl);
    pairsLayout->addWidget(SkalaLbl);
    Zakladki->addTab(pairsTab, QStringLiteral("Punkty dopasowania"));

    // Second tab: a turn about a chosen point.
    auto* pivotTab = new QWidget(Zakladki);
    auto* pivotIntro = new QLabel(
        QStringLiteral("Obrót o kąt wokół wybranego punktu zamiast wokół początku układu: "
                       "program zamieni go na przesunięcie i obrót wokół początku."),
        pivotTab);
    pivotIntro->setWordWrap(true);
    KatEd = NumberBox(pivotTab, QStringLiteral("KatEd"));
    X0Ed = NumberBox(pivotTab, QStringLiteral("X0Ed"));
    Y0Ed = NumberBox(pivotTab, QStringLiteral("Y0Ed"));
    ObrotLbl = new QLabel(pivotTab);
    ObrotLbl->setObjectName(QStringLiteral("ObrotLbl"));
    ObrotLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kąt, stopni"), KatEd);
    form->addRow(QStringLiteral("Środek obrotu x₀, m"), X0Ed);
    form->addRow(QStringLiteral("Środek obrotu y₀, m"), Y0Ed);
    auto* pivotLayout = new QVBoxLayout(pivotTab);
    pivotLayout->addWidget(pivotIntro);
    pivotLayout->addLayout(form);
    pivotLayout->addWidget(ObrotLbl);
    pivotLayout->addStretch();
    Zakladki->addTab(pivotTab, QStringLiteral("Obrót wokół punktu"));
    // Every change in any of the three boxes refreshes the equivalent values shown below them.
    for (TVEdit* edit : {KatEd, X0Ed, Y0Ed}) {
        connect(edit, &TVEdit::changed, this,
                Reported("RecalculatePivot", [this] { RecalculatePivot(); }));
    }

    Przyciski = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Przyciski->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK: wpisz wartości"));
    Przyciski->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    // The accepted signal goes to the overridden accept, which can refuse and keep the dialog
    // open.
    connect(Przyciski, &QDialogButtonBox::accepted, this, &ControlPointsDialog::accept);
    connect(Przyciski, &QDialogButtonBox::rejected, this, &ControlPointsDialog::reject);
    // Recalculate sets the OK button only on the pairs tab and RecalculatePivot only on the pivot
    // tab. Running both after a switch leaves OK in the state the new tab needs.
    connect(Zakladki, &QTabWidget::currentChanged, this, Reported("ZakladkiChange", [this] {
                Recalculate();
                RecalculatePivot();
            }));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Zakladki);
    layout->addWidget(Przyciski);
    resize(860, 480);

    // Ignored while updating_ is set, so cell writes made by Recalculate, AddRow and the loaders
    // do not start it again.
    connect(Tabela, &QTableWidget::itemChanged, this, Reported("TabelaChange", [this] {
                if (!updating_) {
                    Recalculate();
                }
            }));
    // Builds the first blank row and fills the labels. unsaved_ is then cleared, so a dialog that
    // has only been built never offers to save.
    KeepOneEmptyRow();
    Recalculate();
    RecalculatePivot();
    unsaved_ = false;
}

void ControlPointsDialog::setEmitterSource(EmitterSource source) {
    emitters_ = std::move(source);
    // An empty function disables "Z projektu…", and ZProjektuBtnClick also returns early without
    // one.
    ZProjektuBtn->setEnabled(static_cast<bool>(emitters_));
}

// Creates the item when the cell has none. Writing text emits itemChanged, which is why callers
// set updating_ around it.
void ControlPointsDialog::SetCellText(int row, int column, const QString& text) {
    QTableWidgetItem* item = Tabela->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        Tabela->setItem(row, column, item);
    }
    item->setText(text);
}

// A new row at the end: the name cell carries the row's on/off box; the
// residual cells cannot be edited.
void ControlPointsDialog::AddRow() {
    // The previous flag is restored instead of cleared, so an AddRow inside a larger update does
    // not end that update early.
    const bool wasUpdating = updating_;
    updating_ = true;
    const int row = Tabela->rowCount();
    Tabela->insertRow(row);
    auto* name = new QTableWidgetItem;
    // The check box on the name cell carries the row's on/off state, and a new row starts switched
    // on.
    name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
    name->setCheckState(Qt::Checked);
    Tabela->setItem(row, ColName, name);
    for (int column = ColX; column <= ColTargetY; ++column) {
        Tabela->setItem(row, column, new QTableWidgetItem);
    }
    for (int column = ColVx; column <= ColV; ++column) {
        auto* residual = new QTableWidgetItem;
        // Without ItemIsEditable, residual cells can be selected but not typed into.
        residual->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        residual->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Tabela->setItem(row, column, residual);
    }
    updating_ = wasUpdating;
}

// There is always an empty row at the end to type into.
void ControlPointsDialog::KeepOneEmptyRow() {
    // A row counts as blank when its name and four coordinate cells are blank; residual text and
    // the check box are ignored. With no rows at all, last is -1, so a row is added.
    const int last = Tabela->rowCount() - 1;
    bool lastIsEmpty = last >= 0;
    for (int column = ColName; lastIsEmpty && column <= ColTargetY; ++column) {
        const QTableWidgetItem* item = Tabela->item(last, column);
        lastIsEmpty = item == nullptr || item->text().trimmed().isEmpty();
    }
    if (!lastIsEmpty) {
        AddRow();
    }
}

// Only rows whose four coordinates all parse become points. The name may be blank, and a row is
// enabled unless its box is unchecked. rows receives the table row of each point, so Recalculate
// can write residuals back. For example, if rows 0 and 2 are complete and row 1 lacks Y, the
// result is two points and rows {0, 2}.
std::vector<ControlPoint> ControlPointsDialog::pairs(std::vector<int>* rows) const {
    std::vector<ControlPoint> points;
    for (int row = 0; row < Tabela->rowCount(); ++row) {
        double values[4];
        bool complete = true;
        for (int k = 0; k < 4; ++k) {
            const QTableWidgetItem* item = Tabela->item(row, ColX + k);
            const auto value =
                item ? ParseControlPointNumber(item->text().trimmed()) : std::nullopt;
            complete = complete && value.has_value();
            values[k] = value.value_or(0);
        }
        if (!complete) {
            continue;
        }
        const QTableWidgetItem* name = Tabela->item(row, ColName);
        points.push_back({name ? name->text().trimmed() : QString(), values[0], values[1],
                          values[2], values[3], !name || name->checkState() != Qt::Unchecked});
        if (rows != nullptr) {
            rows->push_back(row);
        }
    }
    return points;
}

void ControlPointsDialog::setPairs(const std::vector<ControlPoint>& points) {
    updating_ = true;
    // Rebuilds the table from nothing. The blank last row and the undo snapshot come from the
    // Recalculate at the end.
    Tabela->setRowCount(0);
    for (const ControlPoint& point : points) {
        AddRow();
        const int row = Tabela->rowCount() - 1;
        SetCellText(row, ColName, point.name);
        Tabela->item(row, ColName)->setCheckState(point.enabled ? Qt::Checked : Qt::Unchecked);
        const double values[] = {point.x, point.y, point.X, point.Y};
        for (int k = 0; k < 4; ++k) {
            SetCellText(
                row, ColX + k,
                ToLocalDecimal(QString::number(values[k], 'g', QLocale::FloatingPointShortest)));
        }
    }
    updating_ = false;
    Recalculate();
}

void ControlPointsDialog::Recalculate() {
    // Residual and styling writes below would otherwise emit itemChanged and re-enter this method.
    updating_ = true;
    KeepOneEmptyRow();
    std::vector<int> rows;
    const std::vector<ControlPoint> points = pairs(&rows);
    // Cleared first, so a failed or empty fit leaves no stale values for accept() or the OK
    // button.
    fit_.reset();
    fittedEntry_.reset();
    residuals_ = {};

    // Cells that hold something that is not a number.
    QStringList problems;
    // Blank cells are not errors. Only the first three bad cells are named in the label, though
    // every one gets the red background.
    for (int row = 0; row < Tabela->rowCount(); ++row) {
        for (int column = ColX; column <= ColTargetY; ++column) {
            QTableWidgetItem* item = Tabela->item(row, column);
            const QString text = item ? item->text().trimmed() : QString();
            const bool bad = !text.isEmpty() && !ParseControlPointNumber(text);
            if (item != nullptr) {
                item->setBackground(bad ? QBrush(kBadCell) : QBrush());
            }
            if (bad && problems.size() < 3) {
                problems
                    << QStringLiteral("wiersz %1: „%2” nie jest liczbą").arg(row + 1).arg(text);
            }
        }
        // Clears the residuals and worst-row styling of the previous pass on every row, including
        // rows that are no longer part of the fit.
        for (int column = ColName; column <= ColV; ++column) {
            if (QTableWidgetItem* item = Tabela->item(row, column)) {
                if (column >= ColVx) {
                    item->setText(QString());
                    item->setBackground(kResidualCell);
                } else if (column == ColName) {
                    item->setBackground(QBrush());
                }
                QFont font = item->font();
                font.setBold(false);
                item->setFont(font);
            }
        }
    }

    QString result;
    QString quality;
    QString scale;
    bool warn = false;
    if (points.empty()) {
        result = QStringLiteral("Wpisz co najmniej jedną parę punktów.");
    } else {
        try {
            // Residuals are computed from the rounded values, so they describe exactly what will
            // be written into the main window's boxes, not the unrounded fit.
            fit_ = FitControlPoints(points);
            fittedEntry_ = RoundedForEntry(fit_->parameters);
            // The residuals of the values that go into the boxes.
            residuals_ = ControlPointResiduals(points, *fittedEntry_);
            // rows[i] maps point i back to its table row, skipping incomplete rows.
            for (std::size_t i = 0; i < points.size(); ++i) {
                const ControlPointResidual& r = residuals_.residuals[i];
                SetCellText(rows[i], ColVx, Metres(r.vx));
                SetCellText(rows[i], ColVy, Metres(r.vy));
                SetCellText(rows[i], ColV, Metres(r.length));
            }
            result = QStringLiteral("dX = %1 m     dY = %2 m     kąt = %3°     (%4 par)")
                         .arg(EntryText(fittedEntry_->dx, 3), EntryText(fittedEntry_->dy, 3),
                              EntryText(fittedEntry_->angleDegrees, 9))
                         .arg(residuals_.used);
            quality = QStringLiteral("Błąd średni (RMS): %1 m     największa odchyłka: %2 m")
                          .arg(Metres(residuals_.rms), Metres(residuals_.largest));
            if (const auto worst = MarkedWorst(points, residuals_)) {
                const int worstRow = rows[*worst];
                quality += QStringLiteral(" (wiersz %1)").arg(worstRow + 1);
                for (int column = ColName; column <= ColV; ++column) {
                    // Every row was created by AddRow with an item in each column, so the item
                    // here exists.
                    QTableWidgetItem* item = Tabela->item(worstRow, column);
                    item->setBackground(WorstRowColor());
                    if (column == ColV) {
                        QFont font = item->font();
                        font.setBold(true);
                        item->setFont(font);
                    }
                }
            }
            // Without a scale value, the text below treats the fit as a single pair.
            if (fit_->scalePpm) {
                scale = QStringLiteral("Skala (tylko sprawdzenie): %1 ppm")
                            .arg(ToLocalDecimal(QString::number(*fit_->scalePpm, 'f', 1)));
                // Exceeding kScaleWarningPpm turns the scale label to the warning colour; the fit
                // itself is still offered.
                if (std::fabs(*fit_->scalePpm) > kScaleWarningPpm) {
                    warn = true;
                    scale += QStringLiteral(
                        " — różni się od 1 o ponad 100 ppm: układy mogą się różnić skalą lub "
                        "jednostkami, sprawdź punkty.");
                }
            } else {
                scale = QStringLiteral("Jedna para: samo przesunięcie, bez obrotu.");
            }
        } catch (const ControlPointError& error) {
            fit_.reset();
            fittedEntry_.reset();
            result = error.message();
            warn = true;
        }
    }
    if (!problems.isEmpty()) {
        quality += (quality.isEmpty() ? QString() : QStringLiteral("     ")) +
                   QStringLiteral("Pominięte: ") + problems.join(QStringLiteral("; "));
    }
    WynikLbl->setText(result);
    RmsLbl->setText(quality);
    SkalaLbl->setText(scale);
    QPalette palette = SkalaLbl->palette();
    palette.setColor(QPalette::WindowText,
                     warn ? kWarning : this->palette().color(QPalette::WindowText));
    SkalaLbl->setPalette(palette);
    // The result line uses the warning palette only when there is no fit. When no pairs are
    // entered, warn is false, so that palette holds the normal colour.
    WynikLbl->setPalette(fit_ ? this->palette() : palette);
    // The OK button is left alone while the pivot tab shows, since that tab enables it on its own
    // terms.
    if (Zakladki->currentIndex() == 0) {
        Przyciski->button(QDialogButtonBox::Ok)->setEnabled(fittedEntry_.has_value());
    }
    updating_ = false;
    // Runs after updating_ is cleared; the snapshot includes any row that KeepOneEmptyRow has just
    // added.
    RecordChange();
}

// Keeps the name and four coordinate texts plus the on/off state; residuals are left out because
// Recalculate rebuilds them. Trailing blank rows are dropped, so the kept blank row never counts
// as a change.
ControlPointsDialog::TableState ControlPointsDialog::CurrentState() const {
    TableState state;
    for (int row = 0; row < Tabela->rowCount(); ++row) {
        TableRow cells;
        for (int k = 0; k < 5; ++k) {
            const QTableWidgetItem* item = Tabela->item(row, ColName + k);
            cells.cells[k] = item ? item->text() : QString();
        }
        const QTableWidgetItem* name = Tabela->item(row, ColName);
        cells.enabled = !name || name->checkState() != Qt::Unchecked;
        state.push_back(cells);
    }
    while (!state.empty() &&
           std::all_of(std::begin(state.back().cells), std::end(state.back().cells),
                       [](const QString& text) { return text.trimmed().isEmpty(); })) {
        state.pop_back();
    }
    return state;
}

// Rebuilds rows without recalculating and without the blank last row; the caller's Recalculate
// supplies both.
void ControlPointsDialog::RestoreState(const TableState& state) {
    updating_ = true;
    Tabela->setRowCount(0);
    for (const TableRow& cells : state) {
        AddRow();
        const int row = Tabela->rowCount() - 1;
        for (int k = 0; k < 5; ++k) {
            SetCellText(row, ColName + k, cells.cells[k]);
        }
        Tabela->item(row, ColName)->setCheckState(cells.enabled ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
}

// Every change of the table, whatever made it, can be taken back.
void ControlPointsDialog::RecordChange() {
    // Identical snapshots are skipped, so recalculations with no real edit, such as after a tab
    // switch, add no undo step. undo_ holds each earlier state and recorded_ the current one.
    TableState state = CurrentState();
    if (state == recorded_) {
        return;
    }
    undo_.push_back(std::move(recorded_));
    recorded_ = std::move(state);
    unsaved_ = true;
}

bool ControlPointsDialog::undo() {
    if (undo_.empty()) {
        return false;
    }
    // The restored state becomes recorded_. The Recalculate below then finds no difference, so an
    // undo is not itself recorded and cannot be undone.
    recorded_ = std::move(undo_.back());
    undo_.pop_back();
    RestoreState(recorded_);
    unsaved_ = true;
    Recalculate();
    return true;
}

bool ControlPointsDialog::hasUnsavedPairs() const {
    // Something must be saved only if at least one complete row exists; notes in rows without
    // coordinates do not count.
    return unsaved_ && !pairs().empty();
}

// Returns true, letting the window close, when there is nothing to save or the user declines. When
// the user agrees, the window closes only after a file is chosen and written; cancelling the file
// dialog or a failed save keeps it open.
bool ControlPointsDialog::offerToSave() {
    if (!hasUnsavedPairs()) {
        return true;
    }
    if (!ConfirmYesNo(QStringLiteral("Punkty dopasowania"),
                      QStringLiteral("Punkty dopasowania wpisane w oknie „Z punktów…” nie są "
                                     "zapisane w pliku.\r\rZapisać punkty do pliku?"))) {
        return true;
    }
    const std::optional<QString> path = ChooseFile(true);
    return path && saveFile(*path);
}

MoveParameters ControlPointsDialog::PivotEntry() const {
    // Converts the rotation about the given point into a move about the origin, then rounds it as
    // the fitted values are rounded.
    return RoundedForEntry(PivotRotation(KatEd->value(), X0Ed->value(), Y0Ed->value()));
}

void ControlPointsDialog::RecalculatePivot() {
    const MoveParameters entry = PivotEntry();
    ObrotLbl->setText(
        QStringLiteral("Równoważne: dX = %1 m     dY = %2 m     kąt = %3°")
            .arg(EntryText(entry.dx, 3), EntryText(entry.dy, 3), EntryText(entry.angleDegrees, 9)));
    if (Zakladki->currentIndex() == 1) {
        // On the pivot tab OK is always allowed, since the boxes always hold numbers to convert.
        Przyciski->button(QDialogButtonBox::Ok)->setEnabled(true);
    }
}

// Falls back to the last row, which is the blank one, when no cell is current.
int ControlPointsDialog::TargetRow() const {
    const int current = Tabela->currentRow();
    return current >= 0 ? current : Tabela->rowCount() - 1;
}

// A parse error shows a message and leaves the table untouched. Otherwise the pasted points
// overwrite rows from the target row downward, adding rows as needed, and the on/off boxes of the
// overwritten rows keep their state. For example, with rows 0 to 3 and row 2 current, three points
// fill rows 2 and 3 and a new row 4; Recalculate then adds blank row 5.
void ControlPointsDialog::pasteText(const QString& text) {
    std::vector<ControlPoint> pasted;
    try {
        pasted = ParseControlPoints(text);
    } catch (const ControlPointError& error) {
        ShowBox(QStringLiteral("Błąd"),
                QStringLiteral("Nie można wkleić punktów:\r\r") + error.message(), BoxStyleOk);
        return;
    }
    updating_ = true;
    int row = TargetRow();
    for (const ControlPoint& point : pasted) {
        while (row >= Tabela->rowCount()) {
            AddRow();
        }
        SetCellText(row, ColName, point.name);
        const double values[] = {point.x, point.y, point.X, point.Y};
        for (int k = 0; k < 4; ++k) {
            SetCellText(
                row, ColX + k,
                ToLocalDecimal(QString::number(values[k], 'g', QLocale::FloatingPointShortest)));
        }
        ++row;
    }
    updating_ = false;
    Recalculate();
}

bool ControlPointsDialog::loadFile(const QString& path) {
    try {
        // The file is read in full before setPairs clears the table, so a failed load keeps the
        // current pairs.
        setPairs(LoadControlPointsFile(path));
        // Cleared after setPairs, whose Recalculate has just marked the table as changed.
        unsaved_ = false;
        return true;
    } catch (const ControlPointError& error) {
        ShowBox(QStringLiteral("Błąd podczas wczytywania punktów"), error.message(), BoxStyleOk);
        return false;
    }
}

bool ControlPointsDialog::saveFile(const QString& path) {
    try {
        NewFileOptions options;
        // The project's file identity is passed to SaveControlPointsFile as protectedFile; without
        // a project source, the identity of an empty path is passed.
        options.protectedFile = IdentityOfFile(project_ ? project_() : QString());
        // Only complete rows are written, disabled ones included with their state.
        SaveControlPointsFile(path, pairs(), options);
        unsaved_ = false;
        return true;
    } catch (const ControlPointError& error) {
        ShowBox(QStringLiteral("Błąd podczas zapisu punktów"), error.message(), BoxStyleOk);
        return false;
    }
}

QString ControlPointsDialog::fileDialogFolder() const {
    // Uses the last folder if it still exists, then the folder of the project file if that file
    // exists, and otherwise an empty string.
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) {
        return lastFolder_;
    }
    const QFileInfo project(project_ ? project_().trimmed() : QString());
    if (!project.filePath().isEmpty() && project.isFile()) {
        return project.absolutePath();
    }
    return QString();
}

ControlPointsDialog::FileChooser ControlPointsDialog::SetFileChooser(FileChooser chooser) {
    // Returns the previous chooser so a caller can put it back.
    return std::exchange(InstalledFileChooser(), std::move(chooser));
}

std::optional<QString> ControlPointsDialog::ChooseFile(bool save) {
    const FileRequest request{this, save, fileDialogFolder()};
    const FileChooser& chooser = InstalledFileChooser();
    const std::optional<QString> path = chooser ? chooser(request) : ShowFileDialog(request);
    // An empty path is treated as a cancel; any other path also becomes the folder offered next
    // time.
    if (path && !path->isEmpty()) {
        lastFolder_ = QFileInfo(*path).absolutePath();
        return path;
    }
    return std::nullopt;
}

void ControlPointsDialog::WczytajBtnClick() {
    if (const std::optional<QString> path = ChooseFile(false)) {
        loadFile(*path);
    }
}

void ControlPointsDialog::ZapiszBtnClick() {
    if (const std::optional<QString> path = ChooseFile(true)) {
        saveFile(*path);
    }
}

// Fills the name and x, y of the blank last row. A blank label becomes "Emitor n" when a number is
// given, and the target columns are left for the user to type.
void ControlPointsDialog::takeEmitter(const ProjectEmitter& emitter, int number) {
    updating_ = true;
    KeepOneEmptyRow();
    const int row = Tabela->rowCount() - 1;
    SetCellText(row, ColName,
                emitter.label.isEmpty() && number > 0 ? QStringLiteral("Emitor %1").arg(number)
                                                      : emitter.label);
    // 15 significant digits, enough for a projected coordinate in metres to keep its millimetres.
    SetCellText(row, ColX, ToLocalDecimal(QString::number(emitter.x, 'g', 15)));
    SetCellText(row, ColY, ToLocalDecimal(QString::number(emitter.y, 'g', 15)));
    updating_ = false;
    Recalculate();
    // On to the target column of the new row.
    Tabela->setCurrentCell(row, ColTargetX);
}

void ControlPointsDialog::ZProjektuBtnClick() {
    if (!emitters_) {
        return;
    }
    std::vector<ProjectEmitter> emitters;
    try {
        // Any std::exception from the source, including the refusal while a run goes on, is shown
        // here and adds nothing to the table.
        emitters = emitters_();
    } catch (const std::exception& error) {
        ShowBox(QStringLiteral("Błąd podczas odczytu emitorów"), QString::fromUtf8(error.what()),
                BoxStyleOk);
        return;
    }
    if (emitters.empty()) {
        ShowBox(QStringLiteral("Emitory"), QStringLiteral("Projekt nie ma emitorów."), BoxStyleOk);
        return;
    }
    if (const std::optional<int> chosen = ChooseEmitter(this, emitters)) {
        // The chosen row indexes emitters directly. The 1-based number only serves the fallback
        // name.
        takeEmitter(emitters[std::size_t(*chosen)], *chosen + 1);
    }
}

// The pivot tab always yields a result. The pairs tab yields one only when the last Recalculate
// produced a fit; otherwise the dialog stays open. fitAccepted_ tells callers whether fit()
// belongs to the result.
void ControlPointsDialog::accept() {
    if (Zakladki->currentIndex() == 1) {
        result_ = PivotEntry();
        fitAccepted_ = false;
    } else if (fittedEntry_) {
        result_ = fittedEntry_;
        fitAccepted_ = true;
    } else {
        return;
    }
    QDialog::accept();
}

}  // namespace obroty
