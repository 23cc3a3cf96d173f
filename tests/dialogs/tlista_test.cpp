/*
 * Tests the list-choosing dialog TfrmTLista through its shared instance and the ChooseFromList and
 * Wybor calls: designed layout, results for each way of closing, search and find-next, copying,
 * saving to a file, information mode, RestoreDefaults, deleting, sorting and list shortcuts. Modal
 * dialogs are driven by ModalScript, whose queued actions run one per dialog as each is shown; the
 * script has to exist before the call that blocks. BoxRecorder captures message boxes instead of
 * showing them. Each test gets a fresh shared instance, and RememberedEntries is cleared around it
 * so remembered search texts do not carry over between tests.
 */
#include "dialogs/tlista.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "box_recorder.h"
#include "dialogs/glyph_button.h"
#include "dialogs/input_combo_text.h"
#include "dialogs/item_list_box.h"
#include "modal_script.h"
#include "settings/system_code_page.h"

namespace obroty {
namespace {

using test::BoxRecorder;
using test::ModalScript;

// Types `typed` into the text entry dialog and presses OK.
ModalScript::Action TypeAndAccept(const QString& typed) {
    // Fails with a message if the dialog shown is not the text entry dialog, which has a combo
    // named "Edit" and a button named "OKBtn".
    return [typed](QDialog& dialog) {
        auto* entry = dialog.findChild<QComboBox*>(QStringLiteral("Edit"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"));
        ASSERT_TRUE(entry && ok) << "not the text entry dialog";
        // setEditText puts the text in even when it is not among the combo's remembered entries.
        entry->setEditText(typed);
        ok->click();
    };
}

// Names the file in the save dialog and confirms it.
ModalScript::Action SaveAs(const QString& path) {
    return [path](QDialog& dialog) {
        // The cast is null for any other dialog, which the assertion reports.
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr) << "not a file dialog";
        auto* nameBox = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameBox, nullptr);
        // The full path is typed, so the folder the dialog opened in plays no part.
        nameBox->setText(path);
        dialog.accept();  // QFileDialog's own accept, public through QDialog
    };
}

// Collects the texts of all recorded boxes and fails the test if any of them is not an information
// box.
QStringList InformationTexts(const BoxRecorder& boxes) {
    QStringList texts;
    for (const BoxRequest& request : boxes.asked) {
        EXPECT_EQ(request.kind, BoxRequest::Kind::Information);
        texts.append(request.text);
    }
    return texts;
}

class ListDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // Cleared before the dialog is created so the entry dialog's history starts empty; the
        // search test relies on it holding exactly one entry.
        RememberedEntries.clear();
        CreateSharedListDialog();
        // frmTLista is the shared instance that ChooseFromList shows, so dlg and the dialog under
        // test are the same object.
        dlg = frmTLista;
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override {
        // Leaves frmTLista null, as the last test checks.
        FreeSharedListDialog();
        RememberedEntries.clear();
    }

    void Fill(const QStringList& items) {
        // RestoreDefaults empties the list and resets the look, so each loop case starts from the
        // same state.
        dlg->RestoreDefaults();
        for (const QString& item : items) {
            dlg->Add(item);
        }
    }

    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < dlg->Lista->count(); ++i) {
            items.append(dlg->Lista->item(i)->text());
        }
        return items;
    }

    // Runs the search with `typed` entered in the text entry dialog.
    void Search(const QString& typed) {
        // The script must be queued before cmSzukajClick, which blocks in the modal entry dialog;
        // it ends with this function.
        ModalScript script;
        script.Then(TypeAndAccept(typed));
        dlg->cmSzukajClick();
    }

    TfrmTLista* dlg = nullptr;
};

TEST_F(ListDialogTest, StoredFormHasEveryControlAsDesigned) {
    // A separate instance built straight from the form, never shown, so it shows the designed
    // state without any changes ChooseFromList makes.
    TfrmTLista form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Wybór......"));
    EXPECT_EQ(form.size(), QSize(406, 354));  // 609 x 531 at 144 pixels per inch
    EXPECT_EQ(form.Panel1->width(), 116);
    EXPECT_TRUE(form.CentredOnShow());

    struct Control {
        QWidget* widget;
        QString caption;
        bool visible;
    };
    const Control controls[] = {
        {form.OKBtn, QStringLiteral("&OK "), true},
        {form.CancelBtn, QStringLiteral("&Anuluj"), true},
        {form.SzukajBtn, QStringLiteral("Szukaj"), true},
        {form.HelpBtn, QStringLiteral("&Pomoc"), false},
        {form.MultiselectCb, QStringLiteral("Zazn. bloku"), false},
        {form.AlfabetCb, QStringLiteral("Sortuj alfabet."), false},
        {form.UsunBtn, QStringLiteral("&Usuń"), false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.caption.toStdString());
        // Every button and check box sits in Panel1 at x 14.
        EXPECT_EQ(c.widget->parentWidget(), form.Panel1);
        EXPECT_EQ(c.widget->property("text").toString(), c.caption);
        // isHidden is checked instead of isVisible because the form is never shown, so isVisible
        // would be false for every control.
        EXPECT_EQ(!c.widget->isHidden(), c.visible);
        EXPECT_EQ(c.widget->x(), 14);
    }
    EXPECT_EQ(form.MultiselectCb->toolTip(),
              QStringLiteral("Blok jest zaznaczony przy wciśniętym klawiszu Ctrl"));
    EXPECT_TRUE(form.OKBtn->isDefault());
    EXPECT_EQ(form.Lista->itemHeight(), 16);

    const QList<QAction*> menu = form.PopupMenu->actions();
    // Five actions, with the separator N1 third, between cmNastepny and cmKopiuj.
    ASSERT_EQ(menu.size(), 5);
    EXPECT_EQ(menu[2], form.N1);
    EXPECT_TRUE(form.N1->isSeparator());
    struct Item {
        QAction* action;
        QString caption;
        QKeySequence shortcut;
    };
    const Item items[] = {
        {form.cmSzukaj, QStringLiteral("Szukaj"), QKeySequence(Qt::CTRL | Qt::Key_F)},
        {form.cmNastepny, QStringLiteral("Znajdź następny"), QKeySequence(Qt::Key_F3)},
        {form.cmKopiuj, QStringLiteral("Kopiuj do schowka"), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {form.cmZapisz, QStringLiteral("Zapisz do pliku"), QKeySequence(Qt::CTRL | Qt::Key_S)},
    };
    for (const Item& item : items) {
        EXPECT_TRUE(menu.contains(item.action));
        EXPECT_EQ(item.action->text(), item.caption);
        EXPECT_EQ(item.action->shortcut(), item.shortcut);
        // Widget shortcuts on actions added to Lista act only while the list has the focus, which
        // the shortcut test relies on.
        EXPECT_EQ(item.action->shortcutContext(), Qt::WidgetShortcut);
        EXPECT_TRUE(form.Lista->actions().contains(item.action));
    }
    EXPECT_EQ(menu[0], form.cmSzukaj);
    EXPECT_EQ(menu[4], form.cmZapisz);
}

TEST_F(ListDialogTest, EmptyListDisablesOkAndChoosesNothing) {
    Fill({});
    ModalScript script;
    // The action runs once ChooseFromList shows the dialog modally; the address check shows it is
    // the shared instance.
    script.Then([&](QDialog& shown) {
        EXPECT_EQ(&shown, dlg);
        EXPECT_FALSE(dlg->OKBtn->isEnabled());
        dlg->CancelBtn->click();
    });
    qint32 index = 3;
    QString text = QStringLiteral("stary");
    // With an empty list ChooseFromList returns false and clears the text, but it leaves the index
    // at its old value of 3.
    EXPECT_FALSE(ChooseFromList(QStringLiteral("Wybierz plik"), 600, 300, 0, index, text, 0, 0));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(index, 3);
}

TEST_F(ListDialogTest, EveryWayOutOtherThanOkChoosesNothing) {
    // Cancel, Esc on the list and the window's close box are each expected to end the same way.
    const std::pair<const char*, ModalScript::Action> ways[] = {
        {"Cancel", [this](QDialog&) { dlg->CancelBtn->click(); }},
        {"Esc", [this](QDialog&) { QTest::keyClick(dlg->Lista, Qt::Key_Escape); }},
        {"close box", [](QDialog& shown) { shown.close(); }},
    };
    for (const auto& [how, leave] : ways) {
        SCOPED_TRACE(how);
        // Filled again for each way out, since the previous call may have changed the dialog.
        Fill({"a", "b"});
        ModalScript script;
        script.Then([&](QDialog& shown) {
            EXPECT_TRUE(dlg->OKBtn->isEnabled());
            leave(shown);
        });
        qint32 index = 1;
        QString text = QStringLiteral("stary");
        // Zero width, height, help, left and top leave the size as it is and centre the dialog.
        EXPECT_FALSE(ChooseFromList(QStringLiteral("Wybierz"), 0, 0, 0, index, text, 0, 0));
        EXPECT_EQ(text, QString());
        EXPECT_EQ(index, 1);
    }
}

TEST_F(ListDialogTest, OkWithNothingSelectedChoosesTheFirstItem) {
    Fill({"pierwszy", "drugi"});
    ModalScript script;
    script.Then([&](QDialog&) {
        // An index of -1 preselects nothing.
        EXPECT_EQ(dlg->ItemIndex(), -1);
        dlg->OKBtn->click();
    });
    qint32 index = -1;  // outside the list: nothing preselected
    QString text;
    EXPECT_TRUE(ChooseFromList(QStringLiteral("Wybierz"), 0, 0, 0, index, text, 0, 0));
    // OK falls back to the first item when nothing is selected, but wybrany stays empty because it
    // takes the selection at the moment of the click.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(text, QStringLiteral("pierwszy"));
    EXPECT_EQ(dlg->wybrany, QString());  // nothing was selected when OK was pressed
}

TEST_F(ListDialogTest, ChooseFromListSetsUpTheDialogFromItsArguments) {
    struct Case {
        const char* what;
        qint32 width, height, help, index, left, top;
        int preselected;
        bool placed;
    };
    // In the second case, index 7 lies beyond the three items, so nothing is preselected and the
    // dialog is centred; in the third case, a nonzero left alone is enough for the given position
    // to be used, even with top 0.
    const Case cases[] = {
        {"sized, help, placed", 600, 300, 1, 1, 50, 60, 1, true},
        {"index beyond the list, centred", 0, 0, 0, 7, 0, 0, -1, false},
        {"placed by left alone, top 0 still applied", 400, 250, 0, 0, 40, 0, 0, true},
    };
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill({"a", "b", "c"});
        // Taken after Fill's RestoreDefaults, so the zero-size case compares against the default
        // outer size.
        const QSize sizeBefore = dlg->OuterSize();
        ModalScript script;
        script.Then([&](QDialog&) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Lista"));
            EXPECT_EQ(dlg->ItemIndex(), c.preselected);
            EXPECT_EQ(dlg->HelpBtn->isVisible(), c.help > 0);
            EXPECT_TRUE(dlg->Lista->hasFocus());
            if (c.width > 0) {
                // The outer width comes out 123 pixels above the width asked for, so 600 becomes
                // 723, while the height is used as given.
                EXPECT_EQ(dlg->OuterSize(), QSize(c.width + 123, c.height));
            } else {
                EXPECT_EQ(dlg->OuterSize(), sizeBefore);
            }
            // The list fills the space left of the button column.
            EXPECT_EQ(dlg->Lista->width(), dlg->width() - 116 - 6);
            // The button panel is 116 pixels wide and spans the full height at the right edge.
            EXPECT_EQ(dlg->Panel1->geometry(), QRect(dlg->width() - 116, 0, 116, dlg->height()));
            if (c.placed) {
                EXPECT_EQ(dlg->pos(), QPoint(c.left, c.top));
            } else {
                // Within 2 pixels, measured as Manhattan length, of the screen centre, which
                // allows for rounding when centring.
                const QPoint offset = dlg->frameGeometry().center() - screen->geometry().center();
                EXPECT_LE(offset.manhattanLength(), 2);
            }
            // Every case ends by choosing index 2, so the results below are the same whatever was
            // preselected.
            dlg->SetItemIndex(2);
            dlg->OKBtn->click();
        });
        qint32 index = c.index;
        QString text;
        EXPECT_TRUE(ChooseFromList(QStringLiteral("Lista"), c.width, c.height, c.help, index, text,
                                   c.left, c.top));
        EXPECT_EQ(index, 2);
        EXPECT_EQ(text, QStringLiteral("c"));
        EXPECT_EQ(dlg->wybrany, QStringLiteral("c"));
        EXPECT_EQ(Items(), QStringList({"a", "b", "c"}));  // the list is not reset
    }
}

TEST_F(ListDialogTest, DoubleClickChoosesOnlyWhenAnItemIsSelected) {
    Fill({"a", "b", "c"});
    ModalScript script;
    script.Then([&](QDialog& shown) {
        QWidget* viewport = dlg->Lista->viewport();
        // With three rows of itemHeight, which is 16 as designed, this point is at y 68, below the
        // last row; the assertion makes sure it is still inside the viewport.
        const QPoint empty(10, 3 * dlg->Lista->itemHeight() + 20);
        ASSERT_LT(empty.y(), viewport->height());
        // A double-click arrives after the click of its first press.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(dlg->ItemIndex(), -1);
        const QPoint second = dlg->Lista->visualItemRect(dlg->Lista->item(1)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
        // A double-click on an item with that item selected closes the dialog with it chosen.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, second);
        EXPECT_FALSE(shown.isVisible());
    });
    qint32 index = -1;  // nothing preselected
    QString text;
    EXPECT_TRUE(ChooseFromList(QStringLiteral("Lista"), 300, 300, 0, index, text, 0, 0));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(text, QStringLiteral("b"));
    EXPECT_EQ(dlg->wybrany, QStringLiteral("b"));
}

TEST_F(ListDialogTest, SearchFoldsOnlyAsciiLetters) {
    // Only ASCII letters are folded: "abc" and "AbC" match "qABCq" at 1, "zaż" matches "Zażółć" at
    // 4 because Z folds while ż has to match exactly, "Ą" matches "ĄĘ" at 3 but "ą" and "ŻÓŁ" find
    // nothing.
    const QStringList items = {"xyz", "qABCq", "xAbCx", "ĄĘ", "Zażółć"};
    struct Case {
        const char* typed;
        int found;  // -1: not found
    };
    const Case cases[] = {
        {"abc", 1}, {"AbC", 1},  {"yz", 0},  {"Ą", 3},     {"ą", -1},
        {"zaż", 4}, {"ŻÓŁ", -1}, {"bcx", 2}, {"xyzq", -1},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(typed.toStdString());
        // Refilled each time, so every search starts with nothing selected.
        Fill(items);
        BoxRecorder boxes;
        Search(typed);
        // fragment holds the typed text even when nothing is found, for a later find-next.
        EXPECT_EQ(dlg->fragment, typed);
        EXPECT_EQ(dlg->ItemIndex(), c.found);
        // A miss shows exactly one information box with the typed text in quotes, and leaves
        // nothing selected.
        const QStringList expected =
            c.found < 0 ? QStringList{QStringLiteral("Nie znaleziono: \"%1\"").arg(typed)}
                        : QStringList{};
        EXPECT_EQ(InformationTexts(boxes), expected);
    }
}

TEST_F(ListDialogTest, SearchAsksThroughTheTextEntryDialog) {
    Fill({"alfa", "beta", "gamma"});
    dlg->SetItemIndex(2);
    ModalScript script;
    // The first search finds "et" in beta at 1, although gamma at 2 was selected. The second opens
    // the entry dialog again, showing the last text as its one remembered entry, and is rejected.
    script.Then(TypeAndAccept(QStringLiteral("et"))).Then([](QDialog& entryDialog) {
        const auto* entry = entryDialog.findChild<QComboBox*>(QStringLiteral("Edit"));
        const auto* label = entryDialog.findChild<QLabel*>(QStringLiteral("Label"));
        ASSERT_TRUE(entry && label);
        EXPECT_EQ(entryDialog.windowTitle(), QStringLiteral("Podaj fragment nazwy"));
        EXPECT_EQ(label->text(), QString());
        EXPECT_EQ(entry->currentText(), QStringLiteral("et"));  // the last search text
        EXPECT_EQ(entry->count(), 1);                           // and the remembered one
        // Width 400 at the automatic scale.
        EXPECT_EQ(entryDialog.frameGeometry().width(),
                  InputComboLayoutFor(DialogScale(), 400, QString()).outerWidth);
        entryDialog.reject();
    });
    BoxRecorder boxes;
    dlg->cmSzukajClick();
    EXPECT_EQ(dlg->ItemIndex(), 1);
    dlg->cmSzukajClick();
    // The rejected second search neither moved the selection nor showed a box.
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(ListDialogTest, EmptyOrCancelledSearchChangesNothing) {
    Fill({"alfa", "beta"});
    dlg->SetItemIndex(1);
    dlg->fragment = QStringLiteral("alf");
    BoxRecorder boxes;
    {
        // Text is typed and then rejected, so the typed "al" must not replace the stored fragment.
        ModalScript script;
        script.Then([](QDialog& entryDialog) {
            entryDialog.findChild<QComboBox*>(QStringLiteral("Edit"))->setEditText("al");
            entryDialog.reject();
        });
        dlg->cmSzukajClick();
    }
    EXPECT_EQ(dlg->fragment, QStringLiteral("alf"));
    EXPECT_EQ(dlg->ItemIndex(), 1);
    // Accepting empty text stores the empty fragment but selects nothing new and shows no box.
    Search(QString());
    EXPECT_EQ(dlg->fragment, QString());
    EXPECT_EQ(dlg->ItemIndex(), 1);
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(ListDialogTest, FindNextGoesForwardWithoutWrapping) {
    Fill({"a1", "b", "a2", "c"});
    BoxRecorder boxes;
    dlg->SetItemIndex(1);
    // With an empty fragment, find-next does nothing and shows no box.
    dlg->cmNastepnyClick();  // no search yet: nothing happens
    EXPECT_EQ(dlg->ItemIndex(), 1);
    EXPECT_TRUE(boxes.asked.isEmpty());

    // "A" matches "a1" and "a2" through ASCII folding.
    dlg->fragment = QStringLiteral("A");
    dlg->SetItemIndex(-1);
    dlg->cmNastepnyClick();  // nothing selected: starts at the first item
    EXPECT_EQ(dlg->ItemIndex(), 0);
    dlg->cmNastepnyClick();
    EXPECT_EQ(dlg->ItemIndex(), 2);
    // There is no match after index 2 and no wrap back to index 0, so the selection stays and one
    // information box names the fragment.
    dlg->cmNastepnyClick();
    EXPECT_EQ(dlg->ItemIndex(), 2);  // the last match stays selected
    EXPECT_EQ(InformationTexts(boxes), QStringList{"Nie znaleziono więcej: \"A\""});
}

TEST_F(ListDialogTest, MultipleSelectionKeepsEarlierMarksWhenSearching) {
    Fill({"a1", "b", "a2", "a3"});
    dlg->MultiselectCb->setChecked(true);
    // Checking the box switches the list to extended selection at once.
    EXPECT_EQ(dlg->Lista->selectionMode(), QAbstractItemView::ExtendedSelection);
    dlg->Lista->item(1)->setSelected(true);
    dlg->SetItemIndex(1);
    dlg->fragment = QStringLiteral("a");
    // The search starts after the current item at 1, so the two calls land on 2 and then 3.
    dlg->cmNastepnyClick();  // after the item with the focus mark
    dlg->cmNastepnyClick();
    EXPECT_EQ(dlg->ItemIndex(), 3);
    QList<int> marked;
    for (const QListWidgetItem* item : dlg->Lista->selectedItems()) {
        marked.append(dlg->Lista->row(item));
    }
    // Sorted because selectedItems does not promise row order.
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, QList<int>({1, 2, 3}));
    dlg->MultiselectCb->setChecked(false);
    EXPECT_EQ(dlg->Lista->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(ListDialogTest, CopyStopsBeforeTheLineThatReachesTheLimit) {
    const QString twenty(20, QLatin1Char('x'));
    struct Case {
        const char* what;
        QStringList items;
        int copiedLines;
        int copiedLength;
    };
    // Each copied line is the item plus CRLF, so 20-character items take 22 each: 545 lines make
    // 11990, and one more line would reach 12012. The single-item cases pin the bound at 11998
    // copied and 11999 refused, and once a line does not fit, copying stops with nothing after it,
    // not even "z".
    const Case cases[] = {
        {"1000 items of 20", QStringList(1000, twenty), 545, 11990},
        {"first item of 11997", {QString(11997, 'y'), "z"}, 0, 0},
        {"first item of 11996", {QString(11996, 'y'), "z"}, 1, 11998},
        {"a and b", {"a", "b"}, 2, 6},
        {"empty list", {}, 0, 0},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.items);
        // Old content is put in first, so an empty result shows the clipboard was overwritten with
        // an empty text, not left alone.
        clipboard->setText(QStringLiteral("stara zawartość"));
        dlg->cmKopiujClick();
        const QString copied = clipboard->text();
        EXPECT_EQ(copied.size(), c.copiedLength);
        QString expected;
        for (int i = 0; i < c.copiedLines; ++i) {
            expected += c.items[i] + QStringLiteral("\r\n");
        }
        EXPECT_EQ(copied, expected);
    }
}

class ListSaveTest : public ListDialogTest {
protected:
    // Each test gets a new temporary folder, removed when the fixture is destroyed.
    QString PathOf(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        // A file that will not open fails the test and gives an empty array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    QTemporaryDir folder;
};

TEST_F(ListSaveTest, WritesEveryItemWithCrLfInTheSystemCodePage) {
    struct Case {
        const char* what;
        QStringList items;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a and b", {"a", "b"}, QByteArray("a\r\nb\r\n")},
        {"empty list", {}, QByteArray()},
        {"Polish letters", {"Zażółć", ""}, ToSystem8Bit(QStringLiteral("Zażółć\r\n\r\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = PathOf("lista.txt");
        {
            QFile old(path);  // a longer file is replaced, not overwritten in part
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(100, 'o'));
        }
        Fill(c.items);
        ModalScript script;
        script.Then([&](QDialog& shown) {
            auto* nameBox = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nameBox, nullptr);
            // The save dialog opens with "*.TXT" in the name box.
            EXPECT_EQ(nameBox->text(), QStringLiteral("*.TXT"));
            SaveAs(path)(shown);
        });
        dlg->cmZapiszClick();
        EXPECT_EQ(Contents(path), c.bytes);
    }
}

TEST_F(ListSaveTest, NameWithoutExtensionIsUsedAsTyped) {
    Fill({"a"});
    ModalScript script;
    script.Then(SaveAs(PathOf("bez_rozszerzenia")));
    dlg->cmZapiszClick();
    EXPECT_EQ(Contents(PathOf("bez_rozszerzenia")), QByteArray("a\r\n"));
    // No extension is added to a name given without one.
    EXPECT_FALSE(QFile::exists(PathOf("bez_rozszerzenia.TXT")));
}

TEST_F(ListSaveTest, SavingWithTheWildcardNameFiltersInsteadOfCreatingAFile) {
    Fill({"a"});
    ModalScript script;
    script.Then([&](QDialog& shown) {
        auto* files = qobject_cast<QFileDialog*>(&shown);
        ASSERT_NE(files, nullptr);
        files->setDirectory(folder.path());
        // Accepting with the wildcard still in the name box sets it as the name filter and keeps
        // the dialog open; the name filter is why no file gets created.
        shown.accept();  // the name box still holds "*.TXT"
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(files->nameFilters(), QStringList{QStringLiteral("*.TXT")});
        SaveAs(PathOf("wynik.txt"))(shown);
    });
    dlg->cmZapiszClick();
    // Only the file named in the second accept exists.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("wynik.txt")});
}

TEST_F(ListSaveTest, CancelWritesNothing) {
    Fill({"a"});
    ModalScript script;
    script.Then([](QDialog& shown) { shown.reject(); });
    dlg->cmZapiszClick();
    // Rejecting the save dialog leaves the temporary folder empty.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(ListSaveTest, AFileThatCannotBeWrittenThrows) {
    // The folder "brak" does not exist, so the file cannot be created in it.
    QStringList targets = {PathOf("brak/lista.txt")};
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // /dev/full is used only where it exists; writing to it fails because the device is full.
        targets.append(QStringLiteral("/dev/full"));  // a device is never replaced by a file
    }
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        Fill({"a", "b"});
        ModalScript script;
        script.Then(SaveAs(target));
        try {
            dlg->cmZapiszClick();
            // Reached only when saving returns without throwing.
            ADD_FAILURE() << "no error";
        } catch (const ListFileError& error) {
            // The error message has to name the path that failed.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(target)) << error.what();
        }
    }
    if (targets.size() > 1) {
        // The failed save must not have put a regular file in the device's place.
        EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile()) << "still the device";
    }
}

// The file the window works on is never replaced by the list, by its own name,
// a link to it or a second hard link; after RestoreDefaults nothing is kept.
TEST_F(ListSaveTest, TheKeptFileIsNeverReplacedByAnyOfItsNames) {
    const QString kept = PathOf("projekt.tavrin");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("projekt");
    }
    // A symbolic link and, via the POSIX link call, a second hard link to the same file, so the
    // kept file can be reached under three names.
    ASSERT_TRUE(QFile::link(kept, PathOf("dowiazanie.txt")));
    ASSERT_EQ(::link(QFile::encodeName(kept).constData(),
                     QFile::encodeName(PathOf("twarde.txt")).constData()),
              0);
    for (const char* name : {"projekt.tavrin", "dowiazanie.txt", "twarde.txt"}) {
        SCOPED_TRACE(name);
        Fill({"a"});
        // Set again for each name because Fill's RestoreDefaults runs first in each pass.
        dlg->SetKeptFile(kept);
        ModalScript script;
        script.Then(SaveAs(PathOf(name)));
        // Each name throws ListFileError, and the kept file's contents stay as they were.
        EXPECT_THROW(dlg->cmZapiszClick(), ListFileError);
        EXPECT_EQ(Contents(kept), QByteArray("projekt"));
    }
    // RestoreDefaults forgets the kept file, so the link can now be saved to.
    dlg->RestoreDefaults();
    Fill({"a"});
    ModalScript script;
    script.Then(SaveAs(PathOf("dowiazanie.txt")));
    dlg->cmZapiszClick();
    EXPECT_EQ(Contents(PathOf("dowiazanie.txt")), QByteArray("a\r\n"));
    EXPECT_EQ(Contents(kept), QByteArray("projekt"));  // the link was replaced, not followed
}

TEST_F(ListDialogTest, InformationModeClosesWithoutAChoiceUntilRestored) {
    Fill({"a", "b"});
    // Ustaw_info switches to information mode: OK becomes a close button that is no longer the
    // default, and Cancel, search and help are hidden.
    dlg->Ustaw_info();
    EXPECT_EQ(dlg->OKBtn->text(), QStringLiteral("&Zamknij"));
    EXPECT_TRUE(dlg->CancelBtn->isHidden());
    EXPECT_TRUE(dlg->SzukajBtn->isHidden());
    EXPECT_TRUE(dlg->HelpBtn->isHidden());
    EXPECT_FALSE(dlg->OKBtn->isDefault());

    ModalScript script;
    script.Then([&](QDialog&) {
        EXPECT_FALSE(dlg->HelpBtn->isVisible());
        dlg->SetItemIndex(1);
        dlg->OKBtn->click();
    });
    qint32 index = 0;
    QString text = QStringLiteral("stary");
    // In information mode ChooseFromList returns false, clears the text and leaves the index
    // alone, even though an item was selected and OK clicked.
    EXPECT_FALSE(ChooseFromList(QStringLiteral("Informacja"), 0, 0, 0, index, text, 0, 0));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(dlg->wybrany, QStringLiteral("b"));  // the click still notes the item

    dlg->Ustaw_info();
    // Then queues one more action on the same script for the next modal dialog.
    script.Then([&](QDialog&) { dlg->OKBtn->click(); });
    qint32 idx = 1;
    // Wybor also reports no choice in information mode and leaves idx as it was.
    EXPECT_FALSE(dlg->Wybor(QStringLiteral("Informacja"), {{"x", 1}, {"y", 2}}, idx, 0, 0));
    EXPECT_EQ(idx, 1);

    // Wybor ends with RestoreDefaults: back to normal mode.
    EXPECT_EQ(dlg->OKBtn->text(), QStringLiteral("&OK"));
    EXPECT_FALSE(dlg->CancelBtn->isHidden());
    EXPECT_FALSE(dlg->SzukajBtn->isHidden());
    EXPECT_TRUE(dlg->OKBtn->isDefault());
}

TEST_F(ListDialogTest, RestoreDefaultsResetsTheLookAndKeepsTheRest) {
    dlg->setWindowTitle(QStringLiteral("Coś"));
    // SetFont sets the list's font; the dialog's own font is then enlarged separately.
    dlg->SetFont(QStringLiteral("Arial"), 14, FontStyle::Bold | FontStyle::Italic);
    QFont big = dlg->font();
    big.setPointSize(14);
    dlg->setFont(big);
    dlg->move(10, 20);
    dlg->SetCentredOnShow(false);
    dlg->SetOuterSize(700, 500);
    dlg->MultiselectCb->show();
    dlg->MultiselectCb->setChecked(true);
    dlg->AlfabetCb->show();
    dlg->AlfabetCb->setChecked(true);
    dlg->HelpBtn->show();
    dlg->UsunBtn->show();
    dlg->CancelBtn->setText(QStringLiteral("Nie"));
    dlg->Lista->setItemHeight(22);
    dlg->Add(QStringLiteral("a"));
    dlg->fragment = QStringLiteral("f");
    dlg->wybrany = QStringLiteral("w");
    dlg->Usuniete = QStringList{QStringLiteral("u")};

    dlg->RestoreDefaults();

    EXPECT_EQ(dlg->font().pointSize(), 9);
    const QFont list = dlg->Lista->font();
    EXPECT_EQ(list.family(), QStringLiteral("Lucida Console"));
    EXPECT_EQ(list.pointSize(), 9);
    EXPECT_FALSE(list.bold());
    EXPECT_FALSE(list.italic());
    // The dialog is moved to x 227 while the top edge of 20 stays.
    EXPECT_EQ(dlg->pos(), QPoint(227, 20));  // the top edge is kept
    EXPECT_TRUE(dlg->CentredOnShow());
    // Both the outer size and all the controls go back to how they were before the changes above.
    EXPECT_EQ(dlg->OuterSize(), QSize(366, 247));
    EXPECT_EQ(dlg->OKBtn->text(), QStringLiteral("&OK"));
    EXPECT_FALSE(dlg->OKBtn->isHidden());
    EXPECT_TRUE(dlg->HelpBtn->isHidden());
    EXPECT_FALSE(dlg->CancelBtn->isHidden());
    EXPECT_EQ(dlg->CancelBtn->text(), QStringLiteral("&Anuluj"));
    EXPECT_FALSE(dlg->SzukajBtn->isHidden());
    EXPECT_TRUE(dlg->MultiselectCb->isHidden());
    EXPECT_FALSE(dlg->MultiselectCb->isChecked());
    EXPECT_EQ(dlg->Lista->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(dlg->AlfabetCb->isHidden());
    EXPECT_FALSE(dlg->AlfabetCb->isChecked());
    EXPECT_FALSE(dlg->Lista->isSortingEnabled());
    EXPECT_EQ(dlg->windowTitle(), QString());
    EXPECT_EQ(dlg->Lista->count(), 0);
    // Left alone:
    EXPECT_EQ(dlg->Lista->itemHeight(), 22);
    EXPECT_FALSE(dlg->UsunBtn->isHidden());
    EXPECT_EQ(dlg->fragment, QStringLiteral("f"));
    EXPECT_EQ(dlg->wybrany, QStringLiteral("w"));
    EXPECT_EQ(dlg->Usuniete, QStringList{QStringLiteral("u")});
}

TEST_F(ListDialogTest, WyborShowsACopyAndReportsTheSelectionHoweverClosed) {
    const QList<ListEntry> entries = {{"jeden", 1}, {"dwa", 2}, {"trzy", 3}};
    struct Case {
        const char* what;
        qint32 idx;
        // -2 means no selection is made inside the dialog, so what Wybor preselected stays.
        int selectInside;  // -2: leave the selection alone
        bool pressOk;
        bool result;
        qint32 idxAfter;
    };
    const Case cases[] = {
        {"OK after moving", 1, 2, true, true, 2},
        {"Cancel after moving", 0, 2, false, false, 2},
        {"index outside, OK", 9, -2, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->RestoreDefaults();
        ModalScript script;
        script.Then([&](QDialog&) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Wybierz"));
            // Wybor's width and height, 500 and 400, become the dialog's outer size.
            EXPECT_EQ(dlg->OuterSize(), QSize(500, 400));
            EXPECT_EQ(dlg->Lista->count(), 3);
            EXPECT_EQ(dlg->ItemIndex(), c.idx < 3 ? c.idx : -1);
            if (c.idx == 1) {
                // SelectedID gives the id attached to the selected entry, here 2 for "dwa".
                EXPECT_EQ(dlg->SelectedID(), 2);
            }
            if (c.selectInside != -2) {
                dlg->SetItemIndex(c.selectInside);
                EXPECT_EQ(dlg->SelectedID(), entries[c.selectInside].id);
            }
            (c.pressOk ? static_cast<QPushButton*>(dlg->OKBtn) : dlg->CancelBtn)->click();
        });
        qint32 idx = c.idx;
        EXPECT_EQ(dlg->Wybor(QStringLiteral("Wybierz"), entries, idx, 500, 400), c.result);
        EXPECT_EQ(idx, c.idxAfter);
        // Wybor ends with RestoreDefaults, so the list and title are cleared.
        EXPECT_EQ(dlg->Lista->count(), 0);  // reset afterwards
        EXPECT_EQ(dlg->windowTitle(), QString());
    }
}

TEST_F(ListDialogTest, SelectedIdIsTheAttachedIntegerOrZero) {
    Fill({});
    dlg->AddPair(7, QStringLiteral("z numerem"));
    // Items added without a number report 0, and negative ids are kept as given.
    dlg->Add(QStringLiteral("bez numeru"));
    dlg->AddPair(-3, QStringLiteral("ujemny"));
    EXPECT_EQ(dlg->SelectedID(), 0);  // nothing selected
    const qint32 ids[] = {7, 0, -3};
    for (int i = 0; i < 3; ++i) {
        dlg->SetItemIndex(i);
        EXPECT_EQ(dlg->SelectedID(), ids[i]) << i;
    }
}

TEST_F(ListDialogTest, SetFontChangesOnlyWhatIsGiven) {
    Fill({});
    dlg->SetFont(QStringLiteral("Arial"), 12, FontStyle::Bold | FontStyle::Underline);
    QFont font = dlg->Lista->font();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.italic());

    // An empty family and a zero size keep the current ones, while the style flags replace all
    // four style settings.
    dlg->SetFont(QString(), 0, FontStyle::Italic | FontStyle::StrikeOut);
    font = dlg->Lista->font();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_FALSE(font.bold());  // the style is always set
    EXPECT_FALSE(font.underline());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.strikeOut());
}

TEST_F(ListDialogTest, DeleteMovesTheSelectedItemToTheDeletedList) {
    Fill({"a", "b", "c"});
    dlg->UsunBtn->show();
    // With nothing selected, delete removes nothing.
    dlg->UsunBtnClick();  // nothing selected: nothing deleted
    EXPECT_EQ(Items(), QStringList({"a", "b", "c"}));
    dlg->SetItemIndex(1);
    dlg->UsunBtnClick();
    dlg->SetItemIndex(0);
    // A click on the button has the same effect as calling UsunBtnClick directly.
    dlg->UsunBtn->click();
    EXPECT_EQ(Items(), QStringList({"c"}));
    // Deleted texts are appended in the order they were deleted, and nothing is selected
    // afterwards.
    EXPECT_EQ(dlg->Usuniete, QStringList({"b", "a"}));
    EXPECT_EQ(dlg->ItemIndex(), -1);
    dlg->RestoreDefaults();
    EXPECT_EQ(dlg->Usuniete, QStringList({"b", "a"}));  // never emptied
}

TEST_F(ListDialogTest, OkAfterDeletingEveryItemChoosesNothing) {
    Fill({"a", "b"});
    dlg->UsunBtn->show();
    ModalScript script;
    script.Then([&](QDialog&) {
        for (int i = 0; i < 2; ++i) {
            dlg->SetItemIndex(0);
            dlg->UsunBtn->click();
        }
        // OK stays enabled after the list has been emptied by deleting, unlike a list that was
        // empty from the start.
        EXPECT_TRUE(dlg->OKBtn->isEnabled());
        dlg->OKBtn->click();
    });
    qint32 index = 1;
    QString text = QStringLiteral("stary");
    // The empty list gives no choice, as with Cancel.
    EXPECT_FALSE(ChooseFromList(QStringLiteral("Lista"), 0, 0, 0, index, text, 0, 0));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(index, 1);
}

TEST_F(ListDialogTest, SortingSortsAtOnceAndKeepsNewItemsInOrder) {
    Fill({"c", "a", "b"});
    // Checking the box sorts the existing items at once.
    dlg->AlfabetCb->setChecked(true);
    EXPECT_EQ(Items(), QStringList({"a", "b", "c"}));
    // With sorting on, a new item goes straight to its sorted place.
    dlg->Add(QStringLiteral("ab"));
    EXPECT_EQ(Items(), QStringList({"a", "ab", "b", "c"}));
    dlg->AlfabetCb->setChecked(false);
    // Unchecking keeps the current order and appends new items at the end.
    dlg->Add(QStringLiteral("0"));
    EXPECT_EQ(Items(), QStringList({"a", "ab", "b", "c", "0"}));
}

TEST_F(ListDialogTest, ShortcutsActWhileTheListHasTheFocus) {
    Fill({"alfa", "beta", "gamma"});
    dlg->show();
    dlg->activateWindow();
    // Key events reach widget shortcuts only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    EXPECT_TRUE(dlg->Lista->hasFocus());  // given by FormShow
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("stare"));
    dlg->CancelBtn->setFocus();
    // Ctrl+C with the focus on a button does nothing because the shortcut belongs to the list.
    QTest::keyClick(dlg->CancelBtn, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("stare"));  // not while elsewhere

    dlg->Lista->setFocus();
    QTest::keyClick(dlg->Lista, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("alfa\r\nbeta\r\ngamma\r\n"));

    {
        ModalScript script;
        script.Then(TypeAndAccept(QStringLiteral("MM")));
        // Ctrl+F opens the entry dialog, and "MM" folds to match "gamma" at 2; handled() shows the
        // action ran once.
        QTest::keyClick(dlg->Lista, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(script.handled(), 1);
    }
    EXPECT_EQ(dlg->ItemIndex(), 2);
    // The offscreen platform does not hand the activation back when the entry
    // dialog closes, as a window manager would.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    EXPECT_TRUE(dlg->Lista->hasFocus());

    dlg->fragment = QStringLiteral("a");
    dlg->SetItemIndex(0);
    // F3 searches after the current item at 0, and "a" first matches "beta" at 1.
    QTest::keyClick(dlg->Lista, Qt::Key_F3);
    EXPECT_EQ(dlg->ItemIndex(), 1);

    {
        ModalScript script;
        script.Then([](QDialog& shown) {
            EXPECT_NE(qobject_cast<QFileDialog*>(&shown), nullptr);
            shown.reject();
        });
        // Ctrl+S opens the save dialog, which is rejected here.
        QTest::keyClick(dlg->Lista, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(script.handled(), 1);
    }
    dlg->hide();
}

TEST_F(ListDialogTest, SharedInstanceLivesBetweenCreateAndFree) {
    TfrmTLista* first = frmTLista;
    // A second create call does not replace the shared instance.
    CreateSharedListDialog();  // a second call keeps the one instance
    EXPECT_EQ(frmTLista, first);
    EXPECT_EQ(frmTLista->objectName(), QStringLiteral("frmTLista"));
    FreeSharedListDialog();
    EXPECT_EQ(frmTLista, nullptr);
    qint32 index = 0;
    QString text;
    // Once the instance is freed, ChooseFromList throws std::logic_error instead of showing
    // anything.
    EXPECT_THROW(ChooseFromList(QStringLiteral("x"), 0, 0, 0, index, text, 0, 0), std::logic_error);
}

}  // namespace
}  // namespace obroty
