#include "dialogs/standard_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include <cstring>

namespace obroty {
namespace {

struct TranslatedText {
    const char* context;
    const char* source;
    const char* polish;
};

// Qt's English texts and the Polish ones that replace them. Standard buttons
// outside message boxes take their texts from the platform theme ("QGnomeTheme"
// has a few of its own on GNOME-like desktops); "OK" stays as it is there.
// The folder dialog's caption and name label have counterparts in QFileDialog;
// Qt has no drives, folders or files label nor a network button, no "All"
// button, no help-file notice, and none of the tab control or image errors, so
// those texts have nothing to replace here.
constexpr TranslatedText kTranslatedTexts[] = {
    {"QPlatformTheme", "Cancel", "Anuluj"},
    {"QPlatformTheme", "&Yes", "&Tak"},
    {"QPlatformTheme", "&No", "&Nie"},
    {"QPlatformTheme", "Help", "&Pomoc"},
    {"QPlatformTheme", "Close", "&Zamknij"},
    {"QPlatformTheme", "Ignore", "&Ignoruj"},
    {"QPlatformTheme", "Retry", "&Powtórz"},
    {"QPlatformTheme", "Abort", "Przerwij"},
    {"QPlatformTheme", "Yes to &All", "&Tak wszyst."},
    {"QPlatformTheme", "N&o to All", "N&ie wszyst."},
    {"QGnomeTheme", "&Cancel", "Anuluj"},
    {"QGnomeTheme", "&Close", "&Zamknij"},
    {"QFileDialog", "Find Directory", "Wybierz katalog"},
    {"QFileDialog", "Directory:", "Nazwa katalogu:"},
};

struct MessageBoxButtonText {
    QMessageBox::StandardButton button;
    const char* text;
};

// The buttons of message boxes; Close keeps its English text.
constexpr MessageBoxButtonText kMessageBoxButtons[] = {
    {QMessageBox::Yes, "&Tak"},
    {QMessageBox::No, "&Nie"},
    {QMessageBox::Ok, "&OK"},
    {QMessageBox::Cancel, "&Anuluj"},
    {QMessageBox::Help, "&Pomoc"},
    {QMessageBox::Abort, "Pr&zerwij"},
    {QMessageBox::Retry, "Powtó&rz"},
    {QMessageBox::Ignore, "&Ignoruj"},
    {QMessageBox::YesToAll, "&Tak wszyst."},
    {QMessageBox::NoToAll, "N&ie wszyst."},
    {QMessageBox::Close, "&Close"},
};

class StandardTextsTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (context == nullptr || sourceText == nullptr) {
            return {};
        }
        for (const TranslatedText& text : kTranslatedTexts) {
            if (std::strcmp(text.context, context) == 0 &&
                std::strcmp(text.source, sourceText) == 0) {
                return QString::fromUtf8(text.polish);
            }
        }
        return {};
    }
};

// Relabels the standard buttons of every message box as it is shown; the
// application sees the show event before the box lays itself out.
class MessageBoxRelabeller : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                Relabel(*box);
            }
        }
        return false;
    }

private:
    static void Relabel(QMessageBox& box) {
        for (const MessageBoxButtonText& entry : kMessageBoxButtons) {
            if (QAbstractButton* button = box.button(entry.button)) {
                button->setText(QString::fromUtf8(entry.text));
            }
        }
    }
};

}  // namespace

void ApplyStandardTexts() {
    static QPointer<QObject> installedFor;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || installedFor == app) {
        return;
    }
    installedFor = app;
    // Qt's own Polish texts first (file dialogs, edit menus, ...): the
    // translator installed last is asked first, so the program's texts below
    // win wherever the two differ. Without the translation files Qt's texts
    // stay English.
    auto* qtTexts = new QTranslator(app);
    if (qtTexts->load(QStringLiteral("qt_pl"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts);
    } else {
        delete qtTexts;
    }
    QCoreApplication::installTranslator(new StandardTextsTranslator(app));
    app->installEventFilter(new MessageBoxRelabeller(app));
}

}  // namespace obroty
