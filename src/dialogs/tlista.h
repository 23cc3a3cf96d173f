#pragma once

#include <QDialog>
#include <QFlags>
#include <QList>
#include <QMargins>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QAction;
class QMenu;

#include "ui_tlista.h"

namespace obroty {

// A text of the list with the integer its caller attached to it.
struct ListEntry {
    QString text;
    qint32 id = 0;
};

enum class FontStyle {
    Bold = 0x1,
    Italic = 0x2,
    Underline = 0x4,
    StrikeOut = 0x8,
};
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

// The list could not be written to the file the user chose.
class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The shared list selection dialog: shows a list of texts and lets the user
// pick one, search it, copy it to the clipboard or save it to a file. Optional
// controls (multiple selection, sorting, deleting) stay hidden unless a caller
// shows them; the information mode replaces OK and Cancel by one close button.
class TfrmTLista : public QDialog, public ::Ui::TfrmTLista {
    Q_OBJECT

public:
    explicit TfrmTLista(QWidget* parent = nullptr);
    ~TfrmTLista() override;

    // Controls come from the form (Panel1, OKBtn, CancelBtn, HelpBtn, SzukajBtn,
    // Lista, MultiselectCb, AlfabetCb, UsunBtn and the actions cmSzukaj,
    // cmNastepny, cmKopiuj, cmZapisz), public so that callers may adjust them
    // directly. The context menu and its separator are built in code.
    QMenu* PopupMenu = nullptr;
    QAction* N1 = nullptr;

    // The last search text, offered again by the next search.
    QString fragment;
    // Text of the item selected when OK was pressed; empty when none was.
    QString wybrany;
    // Texts of the items deleted with UsunBtn, in order of deletion.
    QStringList Usuniete;

    // Shows `sl` with item `idx` selected; on return `idx` is the selected item
    // (-1 when none) whatever way the dialog was closed, and the dialog is reset.
    // True when closed with OK.
    bool Wybor(const QString& tytul, const QList<ListEntry>& sl, qint32& idx, qint32 awidth,
               qint32 aheight);
    // The integer attached to the selected item; 0 when none is selected or the
    // item carries none.
    qint32 SelectedID() const;
    // The list's font: the name unless empty, the size (points) only when above
    // 0, the style always.
    void SetFont(const QString& aname, qint32 asize, FontStyles astyle);
    // Back to the default look, normal mode and an empty list (and no file
    // kept from the list's save).
    void RestoreDefaults();
    // A file that the list's save must never replace, by any of its names
    // (the project the window works on); until the next RestoreDefaults.
    void SetKeptFile(const QString& path) { keptFile_ = path; }
    void Add(const QString& s);
    // Information mode: one close button, no choice.
    void Ustaw_info();
    void AddPair(qint32 aid, const QString& atext);

    // The selected item (in multiple-selection mode the item with the focus
    // mark), or -1. Setting a value outside the list leaves none selected.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Outer size, frame included, in screen pixels; values of 0 or less keep the
    // current one.
    void SetOuterSize(int width, int height);
    QSize OuterSize() const;

    // Whether the dialog centres itself on the screen when shown, rather than
    // staying where it was moved to.
    bool CentredOnShow() const { return centredOnShow_; }
    void SetCentredOnShow(bool centred) { centredOnShow_ = centred; }

    // Handlers of the form's events.
    void OKBtnClick();
    void listaDblClick();
    void FormCreate();
    void FormShow();
    void MultiselectCbClick();
    void AlfabetCbClick();
    void UsunBtnClick();
    void cmSzukajClick();
    void cmNastepnyClick();
    void cmKopiujClick();
    // Throws ListFileError when the chosen file cannot be written.
    void cmZapiszClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class OkKind { Ok, Close };

    QMargins WindowFrame() const;
    void SetOkKind(OkKind kind, const QString& caption);
    void OkButtonPressed();
    void LayOutControls();
    int FindFragmentFrom(int start) const;
    void SelectFound(int index);
    QString AskSaveFileName();

    OkKind okKind_ = OkKind::Ok;
    QString keptFile_;
    bool centredOnShow_ = true;
    // The window frame assumed when an outer size was last set; none while the
    // dialog keeps the client size of its stored form.
    std::optional<QMargins> sizedForFrame_;
};

// The program's one list dialog. The main window creates it when it is created
// and frees it when it is destroyed; every use goes through this pointer.
extern TfrmTLista* frmTLista;
void CreateSharedListDialog();
void FreeSharedListDialog();

// Shows the shared list dialog, as its caller has filled it, for a choice.
// `width` is the wanted width of the list and `height` the dialog's outer
// height (0 or less keeps them); `help` > 0 shows the help button; `index`
// preselects an item and receives the chosen one; left or top above 0 place the
// dialog there, otherwise it is centred. True when the user chose an item,
// whose text goes to `text` (empty otherwise). The list is not reset.
bool ChooseFromList(const QString& title, qint32 width, qint32 height, qint32 help, qint32& index,
                    QString& text, qint32 left, qint32 top);

}  // namespace obroty
