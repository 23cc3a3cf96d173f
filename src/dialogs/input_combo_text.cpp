#include "dialogs/input_combo_text.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "dialogs/dialog_pictures.h"
#include "dialogs/glyph_button.h"
#include "dialogs/item_list_box.h"
#include "numbers/extended.h"
#include "settings/line_breaks.h"
#include "settings/system_code_page.h"

namespace obroty {

QStringList RememberedEntries;

namespace {

// Texts exchanged with the dialog are short 8-bit texts of at most this many
// characters.
constexpr int kShortTextLength = 255;

// Nearest integer, halves to the even neighbour, independent of the FPU mode.
int RoundHalfEven(Extended value) {
    const Extended down = std::floor(value);
    const Extended fraction = value - down;
    Extended result = down;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(down, 2.0L) != 0.0L)) {
        result = down + 1.0L;
    }
    return static_cast<int>(result);
}

// k x S / 100: the product as an integer, the quotient in floating point.
Extended Percent(int k, int scale) {
    return static_cast<Extended>(static_cast<qint64>(k) * scale) / 100.0L;
}

int Scaled(int k, int scale) {
    return RoundHalfEven(Percent(k, scale));
}

// The first 255 characters (a surrogate pair is one character) after a trip
// through the system's 8-bit code page.
QString ToShortText(const QString& text) {
    qsizetype end = 0;
    for (int characters = 0; end < text.size() && characters < kShortTextLength; ++characters) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return ThroughSystem8Bit(text.left(end));
}

// The dialog of one call. Its sizes are outer sizes, title bar and border
// included; the client area is what is left once the window system has told us
// the size of its frame.
class EntryDialog : public QDialog {
public:
    explicit EntryDialog(const InputComboLayout& layout)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
          layout_(layout) {
        setFixedSize(layout.outerWidth, layout.outerHeight);
    }

    QFrame* bevel = nullptr;

protected:
    void showEvent(QShowEvent* event) override {
        QMargins frame;
        if (const QWindow* window = windowHandle()) {
            frame = window->frameMargins();
        }
        setFixedSize(std::max(1, layout_.outerWidth - frame.left() - frame.right()),
                     std::max(1, layout_.outerHeight - frame.top() - frame.bottom()));
        QDialog::showEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        // The bevel is aligned to the top of the client area with margins on the
        // left, the top and the right.
        if (bevel != nullptr) {
            bevel->setGeometry(layout_.margin, layout_.margin,
                               std::max(0, width() - 2 * layout_.margin), layout_.bevelHeight);
        }
        QDialog::resizeEvent(event);
    }

private:
    InputComboLayout layout_;
};

GlyphButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QIcon& picture, const InputComboLayout& layout, int left) {
    auto* button = new GlyphButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(picture);
    button->setGlyphMargin(2);
    button->setGeometry(left, layout.buttonTop, layout.buttonWidth, layout.buttonHeight);
    return button;
}

}  // namespace

int DialogScaleForScreen(int screenWidth, int screenHeight) {
    const qint64 pixels = static_cast<qint64>(screenWidth) * screenHeight;
    const Extended megapixels = static_cast<Extended>(pixels) * 0.000001L;
    const int scale = RoundHalfEven(std::sqrt(megapixels) * 0.8L * 100.0L);
    return std::max(scale, 100);
}

int DialogScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return 100;
    }
    // Logical pixels: the dialog's sizes are logical pixels too, so a screen that
    // Qt already scales up is not scaled twice.
    const QSize size = screen->size();
    return DialogScaleForScreen(size.width(), size.height());
}

int PromptLineCount(const QString& prompt) {
    int lines = 0;
    qsizetype i = 0;
    while (i < prompt.size()) {
        const QChar c = prompt.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            ++lines;
            const bool crlf = c == QLatin1Char('\r') && i + 1 < prompt.size() &&
                              prompt.at(i + 1) == QLatin1Char('\n');
            i += crlf ? 2 : 1;
        } else {
            ++i;
        }
    }
    const QChar last = prompt.isEmpty() ? QChar() : prompt.back();
    if (!prompt.isEmpty() && last != QLatin1Char('\r') && last != QLatin1Char('\n')) {
        ++lines;  // the last line has no break of its own
    }
    return lines;
}

InputComboLayout InputComboLayoutFor(int scale, int width, const QString& prompt) {
    InputComboLayout l;
    l.scale = scale;
    l.fontPoints = Scaled(8, scale);
    l.outerWidth = Scaled(width, scale);
    l.innerWidth = l.outerWidth - Scaled(50, scale);
    l.left = Scaled(24, scale);
    l.lineCount = std::max(PromptLineCount(prompt), 2);
    l.labelTop = 10;
    l.labelHeight = RoundHalfEven(Percent(14, scale) * l.lineCount) + 2;
    l.entryTop = l.labelHeight + 20;
    l.entryHeight = Scaled(21, scale);
    l.itemHeight = Scaled(13, scale);
    l.margin = Scaled(6, scale);
    l.bevelHeight = Scaled(44, scale) + l.labelHeight;
    l.buttonWidth = Scaled(77, scale);
    l.buttonHeight = Scaled(27, scale);
    l.buttonTop = l.margin + l.bevelHeight + 20;
    l.okLeft = l.outerWidth / 4 - l.buttonWidth / 2;
    l.cancelLeft = 3 * (l.outerWidth / 4) - l.buttonWidth / 2;
    l.outerHeight = l.labelHeight + Scaled(140, scale);
    return l;
}

bool InputComboText(const QString& caption, const QString& prompt, QString& text, int width,
                    int scale) {
    const QString shortCaption = ToShortText(caption);
    const QString shortPrompt = ToShortText(prompt);
    text = ToShortText(text);

    const int s = scale == 100 ? DialogScale() : scale;
    const InputComboLayout layout = InputComboLayoutFor(s, width, shortPrompt);

    EntryDialog dialog(layout);
    dialog.setObjectName(QStringLiteral("InputComboTextDialog"));
    dialog.setWindowTitle(shortCaption);
    dialog.setBackgroundRole(QPalette::Button);
    dialog.setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(std::max(1, layout.fontPoints));
    dialog.setFont(font);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    dialog.setPalette(palette);

    // Created first so that it lies beneath the label and the entry box it frames.
    auto* bevel = new QFrame(&dialog);
    bevel->setObjectName(QStringLiteral("Bevel"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    dialog.bevel = bevel;

    auto* label = new QLabel(&dialog);
    label->setObjectName(QStringLiteral("Label"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(WithLineFeeds(shortPrompt));
    label->setGeometry(layout.left, layout.labelTop, layout.innerWidth, layout.labelHeight);

    auto* entry = new QComboBox(&dialog);
    entry->setObjectName(QStringLiteral("Edit"));
    entry->setEditable(true);
    // The list of entries is kept here, not by the box.
    entry->setInsertPolicy(QComboBox::NoInsert);
    // Texts differing in letter case are different entries: a case-blind
    // completer would swap a typed "ABC" for a listed "abc" when editing ends.
    entry->completer()->setCaseSensitivity(Qt::CaseSensitive);
    entry->setItemDelegate(new FixedRowHeightDelegate(layout.itemHeight, entry));
    entry->setGeometry(layout.left, layout.entryTop, layout.innerWidth, layout.entryHeight);

    auto* ok =
        MakeButton(&dialog, "OKBtn", QStringLiteral("OK"), OkPicture(), layout, layout.okLeft);
    ok->setDefault(true);
    auto* cancel = MakeButton(&dialog, "CancelBtn", QStringLiteral("&Anuluj"), CancelPicture(),
                              layout, layout.cancelLeft);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, entry);

    entry->addItems(RememberedEntries);
    entry->setEditText(text);
    entry->setFocus();

    const bool accepted = dialog.exec() == QDialog::Accepted;

    QStringList entries;
    entries.reserve(entry->count() + 1);
    for (int i = 0; i < entry->count(); ++i) {
        entries.append(entry->itemText(i));
    }
    if (accepted) {
        const QString typed = entry->currentText();
        text = ToShortText(typed);
        entries.append(typed);
    }
    RememberedEntries = entries;
    return accepted;
}

}  // namespace obroty
