/*
 * Builds a file-name box from a line edit and a tool button laid out by hand: the button sits at
 * the right end and the edit fills the rest, and this is redone on each resize or change of the
 * button's width. A browse goes from browse to askForFile, which uses the process-wide chooser
 * installed with SetOpenFileChooser when there is one and a modal QFileDialog otherwise. Then the
 * after-dialog handler runs, and on acceptance the name, quoted when it holds a blank, goes into
 * the edit and its folder becomes the next start folder. An event filter on the edit turns left
 * clicks and real losses of focus into signals.
 */
#include "app/filename_edit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QToolButton>

namespace obroty {
namespace {

// A function-local static, so one chooser is shared by every box; while it is empty the real
// dialog is used.
OpenFileChooser& InstalledChooser() {
    static OpenFileChooser chooser;
    return chooser;
}

std::optional<QString> ShowOpenFileDialog(const OpenFileRequest& request) {
    // A folder that does not exist (yet) would be taken for a file name to
    // type in, in whatever folder is current.
    QFileDialog dialog(request.parent, QString(), NearestExistingFolder(request.initialDir),
                       request.filter);
    dialog.setObjectName(QStringLiteral("fnEdDialog"));
    // The description already shows the pattern.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Cancelling, and accepting with no file selected, both give nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

}  // namespace

QString ToQtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // The parts are taken in pairs, and a trailing description without a pattern is dropped;
    // "Projekty|*.prj;*.txt" becomes "Projekty (*.prj *.txt)", and further pairs are joined with
    // ";;".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << QStringLiteral("%1 (%2)").arg(parts[i], patterns.trimmed());
    }
    return entries.join(QStringLiteral(";;"));
}

QString NearestExistingFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return folder;
    }
    QString path = QFileInfo(folder).absoluteFilePath();
    // Climbs parent by parent, e.g. "/data/new/sub" with only "/data" existing gives "/data/new"
    // and then "/data". When the parent equals the path (a root), the loop stops and returns that
    // path even if it is not a folder.
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path;
}

QString QuotedWhenBlank(const QString& path) {
    // Only the space character counts as a blank; a path that already holds quotes is wrapped
    // again.
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

OpenFileChooser FilenameEdit::SetOpenFileChooser(OpenFileChooser chooser) {
    // The previous chooser is returned so that a caller can put it back afterwards.
    OpenFileChooser previous = std::move(InstalledChooser());
    InstalledChooser() = std::move(chooser);
    return previous;
}

FilenameEdit::FilenameEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    edit_->setObjectName(QStringLiteral("edit"));
    button_->setObjectName(QStringLiteral("browseButton"));
    // The button works like a speed button: it never takes the focus, so
    // pressing it does not count as leaving the edit.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusProxy(edit_);
    // With the edit as focus proxy, giving the focus to the box gives it to the edit.
    setFocusPolicy(edit_->focusPolicy());

    edit_->installEventFilter(this);
    // textChanged also fires for setText, so changed() follows a chosen file as well as typing.
    connect(edit_, &QLineEdit::textChanged, this, &FilenameEdit::changed);
    connect(button_, &QToolButton::clicked, this, &FilenameEdit::browse);
    placeChildren();
}

QString FilenameEdit::text() const {
    return edit_->text();
}

void FilenameEdit::setText(const QString& text) {
    edit_->setText(text);
}

QString FilenameEdit::dialogFilter() const {
    return ToQtFileFilter(filter_);
}

QColor FilenameEdit::backgroundColor() const {
    return edit_->palette().color(QPalette::Base);
}

void FilenameEdit::setBackgroundColor(const QColor& color) {
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, color);
    edit_->setPalette(palette);
}

void FilenameEdit::setButtonWidth(int width) {
    buttonWidth_ = width;
    placeChildren();
}

void FilenameEdit::browse() {
    emit buttonClicked();
    const std::optional<QString> chosen = askForFile();
    QString name = chosen.value_or(text());
    bool accepted = chosen.has_value();
    if (onAfterDialog_) {
        onAfterDialog_(name, accepted);
    }
    if (accepted) {
        setText(QuotedWhenBlank(name));
        // The folder is taken from the name as the handler left it; a relative name resolves
        // against the current folder.
        initialDir_ = QFileInfo(name).absolutePath();
    }
}

std::optional<QString> FilenameEdit::askForFile() {
    // window() makes the dialog a child of the top-level window, not of this box.
    const OpenFileRequest request{window(), initialDir_, dialogFilter(), defaultExt_};
    if (InstalledChooser()) {
        return InstalledChooser()(request);
    }
    return ShowOpenFileDialog(request);
}

bool FilenameEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit clicked();
        } else if (event->type() == QEvent::FocusOut) {
            // Another window taking the activation (the browse dialog, a
            // message box, a popup) is not leaving the box: the focus comes back.
            // Nor is losing the focus because the box was disabled.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                edit_->isEnabled()) {
                emit exited();
            }
        }
    }
    // The filter never swallows an event; the edit still gets every click and focus change.
    return QWidget::eventFilter(watched, event);
}

void FilenameEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void FilenameEdit::placeChildren() {
    // The cap keeps the edit's width from going negative in a box narrower than the button; with
    // width 100 and button 21, the edit gets 0..79 and the button 79..100.
    const int buttonWidth = qMin(buttonWidth_, width());
    edit_->setGeometry(0, 0, width() - buttonWidth, height());
    button_->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
}

}  // namespace obroty
