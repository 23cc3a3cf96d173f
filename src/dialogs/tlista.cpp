/*
 * The shared list dialog: the constructor connects the buttons, the popup menu's actions and a
 * double-click filter on the list's viewport to the handlers, and both Wybor and ChooseFromList
 * run it modally and read the answer through ItemIndex. In multiple-selection mode ItemIndex reads
 * the focus row; otherwise it reads the selected row. Sizes are given as outer sizes and turned
 * into client sizes through the window frame, which showEvent corrects once the real frame is
 * known, before centring the dialog and laying out its controls. Search folds only ASCII letters,
 * and copy and save write every line with a CRLF end. The single instance lives in frmTLista
 * between CreateSharedListDialog and FreeSharedListDialog.
 */
#include "dialogs/tlista.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "dialogs/dialog_pictures.h"
#include "dialogs/glyph_button.h"
#include "dialogs/input_combo_text.h"
#include "dialogs/item_list_box.h"
#include "dialogs/message_boxes.h"
#include "settings/atomic_file.h"
#include "settings/file_operations.h"
#include "settings/system_code_page.h"

namespace obroty {

// Null until CreateSharedListDialog runs and again after FreeSharedListDialog; ChooseFromList
// throws while it is null.
TfrmTLista* frmTLista = nullptr;

namespace {

// Room, in UTF-16 code units, of the buffer the list is copied through; one
// unit is kept for the terminating zero.
constexpr int kClipboardUnits = 12000;

// Where the list sits in the client area, left of the button column.
constexpr int kListLeft = 3;
constexpr int kListTop = 10;
constexpr int kListRight = 3;
constexpr int kListBottom = 3;

// Appended to every line by copy and save, the last line included.
const QString kLineEnd = QStringLiteral("\r\n");

// Folds only a to z to upper case: every other character, Polish letters
// included, has to match exactly.
QString FoldAscii(QString text) {
    for (QChar& c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            // Subtracting 32 moves 'a'..'z' onto 'A'..'Z'; "Łódź" becomes "ŁóDź", so a search for
            // "łódź" does not find it.
            c = QChar(c.unicode() - ('a' - 'A'));
        }
    }
    return text;
}

// The save dialog of the list. A name with wildcards, such as the "*.TXT" it
// opens with, filters the folder's files instead of naming a file to create.
class ListSaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        const QString name = files.isEmpty() ? QString() : QFileInfo(files.first()).fileName();
        // A typed "*.csv" becomes the name filter and the dialog stays open, listing only .csv
        // files.
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
            setNameFilter(name);
            return;
        }
        QFileDialog::accept();
    }
};

// Any mode other than SingleSelection counts as multiple; MultiselectCbClick switches between
// SingleSelection and ExtendedSelection.
bool IsMultiSelect(const ItemListBox* list) {
    return list->selectionMode() != QAbstractItemView::SingleSelection;
}

}  // namespace

TfrmTLista::TfrmTLista(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Text, Qt::black);
    setPalette(black);

    OKBtn->setIcon(OkPicture());
    CancelBtn->setIcon(CancelPicture());
    HelpBtn->setIcon(HelpPicture());
    SzukajBtn->setIcon(SearchPicture());
    UsunBtn->setIcon(DeletePicture());
    for (GlyphButton* button : {OKBtn, CancelBtn, HelpBtn, UsunBtn}) {
        button->setGlyphMargin(2);
    }

    // The popup menu of the list; its shortcuts act while the list has the focus.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(cmSzukaj);
    PopupMenu->addAction(cmNastepny);
    N1 = PopupMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu->addAction(cmKopiuj);
    PopupMenu->addAction(cmZapisz);
    Lista->addActions({cmSzukaj, cmNastepny, cmKopiuj, cmZapisz});
    // The requested point is in viewport coordinates, so it is mapped from the viewport to the
    // screen.
    connect(Lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(Lista->viewport()->mapToGlobal(at)); });

    // OK goes through OkButtonPressed so that information mode can close with reject instead of
    // accept.
    connect(OKBtn, &QPushButton::clicked, this, &TfrmTLista::OkButtonPressed);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SzukajBtn, &QPushButton::clicked, this, &TfrmTLista::cmSzukajClick);
    connect(UsunBtn, &QPushButton::clicked, this, &TfrmTLista::UsunBtnClick);
    // Toggled, not clicked: unchecking a box from code must switch the list too.
    connect(MultiselectCb, &QCheckBox::toggled, this, &TfrmTLista::MultiselectCbClick);
    connect(AlfabetCb, &QCheckBox::toggled, this, &TfrmTLista::AlfabetCbClick);
    connect(cmSzukaj, &QAction::triggered, this, &TfrmTLista::cmSzukajClick);
    connect(cmNastepny, &QAction::triggered, this, &TfrmTLista::cmNastepnyClick);
    connect(cmKopiuj, &QAction::triggered, this, &TfrmTLista::cmKopiujClick);
    connect(cmZapisz, &QAction::triggered, this, &TfrmTLista::cmZapiszClick);
    // The whole list reacts to a double-click, also on its empty part.
    Lista->viewport()->installEventFilter(this);

    FormCreate();
}

TfrmTLista::~TfrmTLista() = default;

// Each entry is added through AddPair, so SelectedID can return its id after exec; an idx outside
// the list starts with nothing selected.
bool TfrmTLista::Wybor(const QString& tytul, const QList<ListEntry>& sl, qint32& idx, qint32 awidth,
                       qint32 aheight) {
    setWindowTitle(tytul);
    SetOuterSize(awidth, aheight);
    Lista->clear();
    for (const ListEntry& entry : sl) {
        AddPair(entry.id, entry.text);
    }
    SetItemIndex(idx);
    const bool accepted = exec() == QDialog::Accepted;
    // Read before RestoreDefaults, which clears the list and would lose the selection.
    idx = ItemIndex();
    RestoreDefaults();
    return accepted;
}

qint32 TfrmTLista::SelectedID() const {
    const int index = ItemIndex();
    if (index < 0) {
        return 0;
    }
    // An item added with Add carries no UserRole data, and an invalid QVariant converts to 0.
    return Lista->item(index)->data(Qt::UserRole).toInt();
}

void TfrmTLista::SetFont(const QString& aname, qint32 asize, FontStyles astyle) {
    QFont font = Lista->font();
    if (!aname.isEmpty()) {
        font.setFamily(aname);
    }
    if (asize > 0) {
        font.setPointSize(asize);
    }
    // The style replaces all four attributes, so an empty style clears bold, italic, underline and
    // strike-out.
    font.setBold(astyle.testFlag(FontStyle::Bold));
    font.setItalic(astyle.testFlag(FontStyle::Italic));
    font.setUnderline(astyle.testFlag(FontStyle::Underline));
    font.setStrikeOut(astyle.testFlag(FontStyle::StrikeOut));
    Lista->setFont(font);
}

void TfrmTLista::RestoreDefaults() {
    QFont formFont = font();
    formFont.setPointSize(9);
    setFont(formFont);
    Lista->setFont(QFont(QStringLiteral("Lucida Console"), 9));

    // Keeps the vertical position, but centredOnShow_ below makes the next show centre the dialog
    // anyway.
    move(227, y());
    centredOnShow_ = true;
    // An outer size, so the frame is subtracted; before the window exists the frame is zero and
    // showEvent shrinks it later.
    SetOuterSize(366, 247);

    SetOkKind(OkKind::Ok, QStringLiteral("&OK"));
    OKBtn->setVisible(true);
    HelpBtn->setVisible(false);
    CancelBtn->setVisible(true);
    SzukajBtn->setVisible(true);
    CancelBtn->setText(QStringLiteral("&Anuluj"));

    MultiselectCb->setVisible(false);
    AlfabetCb->setVisible(false);
    // Unchecking fires toggled, which puts the list back in single selection and turns sorting
    // off; hiding the boxes alone would leave both modes on.
    MultiselectCb->setChecked(false);
    AlfabetCb->setChecked(false);

    setWindowTitle(QString());
    Lista->clear();
    keptFile_.clear();
}

void TfrmTLista::Add(const QString& s) {
    Lista->addItem(s);
}

// Stays in force until RestoreDefaults puts the OK kind and Cancel back.
void TfrmTLista::Ustaw_info() {
    SetOkKind(OkKind::Close, QStringLiteral("&Zamknij"));
    CancelBtn->setVisible(false);
    SzukajBtn->setVisible(false);
    HelpBtn->setVisible(false);
}

void TfrmTLista::AddPair(qint32 aid, const QString& atext) {
    auto* item = new QListWidgetItem(atext);
    item->setData(Qt::UserRole, aid);
    Lista->addItem(item);
}

int TfrmTLista::ItemIndex() const {
    if (IsMultiSelect(Lista)) {
        return Lista->currentRow();
    }
    // The selected row rather than currentRow, because a current row can remain after
    // clearSelection with nothing selected.
    const QModelIndexList selected = Lista->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TfrmTLista::SetItemIndex(int index) {
    // With 3 items only 0, 1 and 2 are valid; 3 or -1 leave no item selected.
    const bool valid = index >= 0 && index < Lista->count();
    if (IsMultiSelect(Lista)) {
        // Moves the focus mark only; the marks of the selection stay.
        if (valid) {
            Lista->setCurrentRow(index, QItemSelectionModel::NoUpdate);
        } else {
            Lista->selectionModel()->clearCurrentIndex();
        }
        return;
    }
    if (valid) {
        Lista->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        Lista->clearSelection();
        Lista->selectionModel()->clearCurrentIndex();
    }
}

void TfrmTLista::SetOuterSize(int width, int height) {
    const QMargins frame = WindowFrame();
    // With frame margins of 8, 31, 8 and 8, an outer 366×247 gives a client area of 350×208.
    resize(width > 0 ? width - frame.left() - frame.right() : this->width(),
           height > 0 ? height - frame.top() - frame.bottom() : this->height());
    // Recorded even when the frame is still zero, so that showEvent can see how far the real frame
    // differs.
    sizedForFrame_ = frame;
}

QSize TfrmTLista::OuterSize() const {
    const QMargins frame = WindowFrame();
    // Before the window exists the frame is zero and the outer size equals the client size.
    return size().grownBy(frame);
}

void TfrmTLista::OKBtnClick() {
    const int index = ItemIndex();
    wybrany = index >= 0 ? Lista->item(index)->text() : QString();
}

void TfrmTLista::listaDblClick() {
    // A double-click with no selected item, such as on the empty part of the list, does nothing.
    if (ItemIndex() < 0) {
        return;
    }
    OKBtnClick();
    // Accepts even in information mode, unlike the close button.
    accept();
}

void TfrmTLista::FormCreate() {
    Usuniete.clear();
}

void TfrmTLista::FormShow() {
    Lista->setFocus();
}

void TfrmTLista::MultiselectCbClick() {
    Lista->setSelectionMode(MultiselectCb->isChecked() ? QAbstractItemView::ExtendedSelection
                                                       : QAbstractItemView::SingleSelection);
}

void TfrmTLista::AlfabetCbClick() {
    const bool sorted = AlfabetCb->isChecked();
    Lista->setSortingEnabled(sorted);
    if (sorted) {
        // Unchecking later does not restore the earlier order; the items stay sorted.
        Lista->sortItems(Qt::AscendingOrder);
    }
}

void TfrmTLista::UsunBtnClick() {
    const int index = ItemIndex();
    if (Lista->count() > 0 && index >= 0) {
        // Usuniete is cleared only by FormCreate, which runs only in the constructor, so
        // RestoreDefaults keeps it.
        Usuniete.append(Lista->item(index)->text());
        delete Lista->takeItem(index);
        SetItemIndex(-1);
    }
    Lista->setFocus();
}

void TfrmTLista::cmSzukajClick() {
    if (!InputComboText(QStringLiteral("Podaj fragment nazwy"), QString(), fragment, 400, 100)) {
        return;
    }
    if (fragment.isEmpty()) {
        return;
    }
    // A new search always starts from the top of the list.
    const int found = FindFragmentFrom(0);
    if (found < 0) {
        ShowInformation(QStringLiteral("Nie znaleziono: \"%1\"").arg(fragment));
        return;
    }
    SelectFound(found);
}

void TfrmTLista::cmNastepnyClick() {
    if (fragment.isEmpty()) {
        return;
    }
    // With no item selected ItemIndex gives -1, so the search starts from the top; it never wraps
    // around to earlier items.
    const int found = FindFragmentFrom(ItemIndex() + 1);
    if (found < 0) {
        ShowInformation(QStringLiteral("Nie znaleziono więcej: \"%1\"").arg(fragment));
        return;
    }
    SelectFound(found);
}

void TfrmTLista::cmKopiujClick() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so an empty list leaves the clipboard empty.
    clipboard->clear();
    QString text;
    qsizetype count = 1;  // the terminating zero
    for (int i = 0; i < Lista->count(); ++i) {
        const QString line = Lista->item(i)->text() + kLineEnd;
        count += line.size();
        // With lines of 98 characters (100 units with CRLF), 119 lines bring the count to 11901;
        // the 120th would make 12001, so copying stops at 119.
        if (count >= kClipboardUnits) {
            break;  // no line is ever cut
        }
        text += line;
    }
    if (!text.isEmpty()) {
        clipboard->setText(text);
    }
}

void TfrmTLista::cmZapiszClick() {
    const QString name = AskSaveFileName();
    if (name.isEmpty()) {
        return;
    }
    QByteArray bytes;
    for (int i = 0; i < Lista->count(); ++i) {
        // Each line is converted to the system's 8-bit code page before it is written.
        bytes += ToSystem8Bit(Lista->item(i)->text() + kLineEnd);
    }
    try {
        NewFileOptions options;
        options.protectedFile = IdentityOfFile(keptFile_);
        WriteFileAtomically(name, bytes, options);
    } catch (const InOutError& error) {
        // Only InOutError is turned into ListFileError, with the path in native separators; other
        // exceptions pass through unchanged.
        throw ListFileError(
            QStringLiteral("Błąd zapisu do pliku \"%1\": %2")
                .arg(QDir::toNativeSeparators(name), QString::fromUtf8(error.what()))
                .toStdString());
    }
}

void TfrmTLista::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system tells the size of its frame only once there is a
    // window: keep the outer size that was asked for before.
    const QMargins frame = WindowFrame();
    if (sizedForFrame_ && frame != *sizedForFrame_) {
        // An outer 366×247 set while the frame was zero gave a 366×247 client area; with a real
        // frame of 8, 31, 8 and 8 it shrinks to 350×208.
        const QMargins grown = frame - *sizedForFrame_;
        resize(width() - grown.left() - grown.right(), height() - grown.top() - grown.bottom());
        // Stored so that a later show with the same frame does not shrink the dialog again.
        sizedForFrame_ = frame;
    }
    if (centredOnShow_) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The frame geometry, so the whole window, title bar included, is centred on the
            // primary screen.
            QRect frame = frameGeometry();
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
    }
    LayOutControls();
    FormShow();
}

void TfrmTLista::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOutControls();
}

bool TfrmTLista::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Lista->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        listaDblClick();
    }
    // Not consumed, so the list still handles the double-click itself.
    return QDialog::eventFilter(watched, event);
}

QMargins TfrmTLista::WindowFrame() const {
    const QWindow* window = windowHandle();
    return window != nullptr ? window->frameMargins() : QMargins();
}

void TfrmTLista::SetOkKind(OkKind kind, const QString& caption) {
    okKind_ = kind;
    OKBtn->setText(caption);
    OKBtn->setIcon(kind == OkKind::Ok ? OkPicture() : ClosePicture());
    // Only the OK kind answers Enter; the close button waits for its click.
    OKBtn->setDefault(kind == OkKind::Ok);
}

void TfrmTLista::OkButtonPressed() {
    OKBtnClick();
    if (okKind_ == OkKind::Ok) {
        accept();
    } else {
        reject();  // the close button of information mode makes no choice
    }
}

void TfrmTLista::LayOutControls() {
    // The button column keeps its width at the right edge; the list fills the
    // rest and shows only whole items.
    const int column = Panel1->width();
    Panel1->setGeometry(width() - column, 0, column, height());
    // A 500-pixel-wide dialog with a 120-pixel column gives a list 374 pixels wide; the list never
    // gets a negative size.
    const int listWidth = std::max(0, width() - column - kListLeft - kListRight);
    const int available = std::max(0, height() - kListTop - kListBottom);
    Lista->setGeometry(kListLeft, kListTop, listWidth, Lista->integralHeight(available));
}

int TfrmTLista::FindFragmentFrom(int start) const {
    const QString wanted = FoldAscii(fragment);
    // A negative start is clamped to 0.
    for (int i = std::max(start, 0); i < Lista->count(); ++i) {
        if (FoldAscii(Lista->item(i)->text()).contains(wanted)) {
            return i;
        }
    }
    return -1;
}

void TfrmTLista::SelectFound(int index) {
    SetItemIndex(index);
    if (IsMultiSelect(Lista)) {
        // In multiple-selection mode SetItemIndex moves only the focus mark, so the found item is
        // added to the existing selection here.
        Lista->item(index)->setSelected(true);
    }
    Lista->setFocus();
}

QString TfrmTLista::AskSaveFileName() {
    ListSaveDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveListDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing file is replaced without a question, as the list's save has
    // always done.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QStringLiteral("*.TXT"));
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList files = dialog.selectedFiles();
    // ListSaveDialog keeps the dialog open for wildcard names, so an accepted name is one to
    // write.
    return files.isEmpty() ? QString() : files.first();
}

void CreateSharedListDialog() {
    // Later calls keep the existing instance.
    if (frmTLista == nullptr) {
        frmTLista = new TfrmTLista(nullptr);
        frmTLista->setObjectName(QStringLiteral("frmTLista"));
    }
}

void FreeSharedListDialog() {
    delete frmTLista;
    frmTLista = nullptr;
}

bool ChooseFromList(const QString& title, qint32 width, qint32 height, qint32 help, qint32& index,
                    QString& text, qint32 left, qint32 top) {
    if (frmTLista == nullptr) {
        throw std::logic_error("ChooseFromList: the list dialog has not been created");
    }
    TfrmTLista& dialog = *frmTLista;
    const bool placed = left > 0 || top > 0;
    dialog.SetCentredOnShow(!placed);
    dialog.setWindowTitle(title);
    // The list fills the space left of the button column, so the dialog's width
    // settles the list's final width.
    dialog.SetOuterSize(width > 0 ? width + 123 : 0, height > 0 ? height : 0);
    dialog.HelpBtn->setVisible(help > 0);
    // An index outside the list leaves the selection as the caller left it.
    if (index >= 0 && index < dialog.Lista->count()) {
        dialog.SetItemIndex(index);
    }
    if (placed) {
        dialog.move(left, top);
    }
    // With an empty list, OK is disabled and a double-click finds no item, so only Cancel or the
    // close box can end the dialog.
    dialog.OKBtn->setEnabled(dialog.Lista->count() > 0);

    if (dialog.exec() != QDialog::Accepted) {
        text.clear();
        return false;
    }
    // An accepted dialog with no selected item chooses item 0, the first one.
    const int chosen = std::max(dialog.ItemIndex(), 0);
    if (chosen >= dialog.Lista->count()) {
        // Every item was deleted while the dialog was open: nothing to choose.
        text.clear();
        return false;
    }
    index = chosen;
    text = dialog.Lista->item(chosen)->text();
    return true;
}

}  // namespace obroty
