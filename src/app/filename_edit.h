#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace obroty {

// What the browse button asks the open-file dialog.
struct OpenFileRequest {
    QWidget* parent = nullptr;
    QString initialDir;
    QString filter;         // Qt's form: "Description (*.ext)"
    QString defaultSuffix;  // without the dot
};

// Answers an open-file request: the chosen path, or nothing when cancelled.
using OpenFileChooser = std::function<std::optional<QString>(const OpenFileRequest&)>;

// A file-name box: a single-line edit with a browse button at its right end
// that opens an open-file dialog. A chosen path that contains a blank is put
// into the box between double quotes, so readers of the text remove quotes.
//
// Events, in the order a browse goes: buttonClicked() (before the dialog), the
// after-dialog handler (with the chosen name and whether one was chosen, both
// by reference), then changed() when the box takes the chosen name.
class FilenameEdit : public QWidget {
    Q_OBJECT

public:
    // name: the chosen path, or the box's current text when the dialog was
    // cancelled; accepted: true when a file was chosen. The handler may change
    // both; the box acts on what they hold afterwards.
    using AfterDialogHandler = std::function<void(QString& name, bool& accepted)>;

    explicit FilenameEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // The dialog's filter in the form "Description|pattern[|Description|pattern...]",
    // patterns separated by ";".
    QString filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }
    // The same filter in Qt's form, as the dialog gets it.
    QString dialogFilter() const;

    // Added to a typed name without extension (without the dot).
    QString defaultExt() const { return defaultExt_; }
    void setDefaultExt(const QString& extension) { defaultExt_ = extension; }

    // The folder the dialog opens in; after a choice, that file's folder.
    QString initialDir() const { return initialDir_; }
    void setInitialDir(const QString& folder) { initialDir_ = folder; }

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);

    // Width of the browse button.
    void setButtonWidth(int width);

    void setOnAfterDialog(AfterDialogHandler handler) { onAfterDialog_ = std::move(handler); }

    // Runs the browse button's sequence: buttonClicked, dialog, after-dialog
    // handler, and the new text when a file was chosen.
    void browse();

    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* browseButton() const { return button_; }

    // Tests answer the dialog here instead of a modal QFileDialog. Returns the
    // previous chooser; an empty one restores the real dialog.
    static OpenFileChooser SetOpenFileChooser(OpenFileChooser chooser);

signals:
    // The text has changed (typing, a choice, or setText).
    void changed();
    // The edit was clicked with the mouse.
    void clicked();
    // The focus has left the edit for another control of the window.
    void exited();
    // The browse button was pressed; the dialog opens after this returns.
    void buttonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QString> askForFile();
    void placeChildren();

    QLineEdit* edit_;
    QToolButton* button_;
    int buttonWidth_ = 21;
    QString filter_;
    QString defaultExt_;
    QString initialDir_;
    AfterDialogHandler onAfterDialog_;
};

// "Description|pattern|..." as Qt's "Description (pattern);;..."; patterns
// separated by ";" become separated by blanks.
QString ToQtFileFilter(const QString& filter);

// The folder itself when it exists, else its nearest existing parent; empty
// stays empty (the current folder).
QString NearestExistingFolder(const QString& folder);

// The path as the box shows it: between double quotes when it holds a blank.
QString QuotedWhenBlank(const QString& path);

}  // namespace obroty
