/*
 * Provides a QLineEdit for numbers. TVEdit formats its stored value through the number text
 * functions and reads its text back with ParseNumber, after stripping the extra characters its
 * owner allows. Each text change runs UpdateFontColor, which paints the text red while an enabled
 * minimum, maximum or sign test fails and otherwise lets an owner callback choose the colour; only
 * then is changed emitted. Typed keys, input-method commits, pastes, drops and the menu's paste
 * item all pass through one character filter. Pasted or dropped text must hold a single number, or
 * it is refused with a beep and a tooltip.
 */
#include "numbers/widgets/floatedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QToolTip>

#include <cmath>
#include <exception>
#include <limits>

#include "numbers/diagnostic_hook.h"
#include "numbers/number_text.h"

namespace obroty {
namespace {

// The colours of the platform's standard edit box.
QColor WindowTextColor(const QWidget* widget) {
    return QApplication::palette(widget).color(QPalette::Active, QPalette::Text);
}

QColor WindowColor(const QWidget* widget) {
    return QApplication::palette(widget).color(QPalette::Active, QPalette::Base);
}

QColor ButtonFaceColor(const QWidget* widget) {
    return QApplication::palette(widget).color(QPalette::Active, QPalette::Button);
}

// Stands in for the inactive-border colour: the window colour of inactive
// windows.
QColor InactiveBorderColor(const QWidget* widget) {
    return QApplication::palette(widget).color(QPalette::Inactive, QPalette::Window);
}

bool IsUnsetColor(const QColor& color) {
    // Black counts as unset as well as an invalid colour, since only the low 24 bits (red, green
    // and blue) are compared with zero.
    return !color.isValid() || (color.rgb() & 0xFFFFFF) == 0;
}

}  // namespace

TVEdit::TVEdit(QWidget* parent) : QLineEdit(parent) {
    setBackgroundColor(WindowColor(this));
    FGrayColor = InactiveBorderColor(this);
    FTempColor = backgroundColor();
    // Every text change, whether typed or set through WriteValue, runs Change.
    connect(this, &QLineEdit::textChanged, this, &TVEdit::Change);
}

QColor TVEdit::fontColor() const {
    return palette().color(QPalette::Active, QPalette::Text);
}

void TVEdit::setFontColor(const QColor& color) {
    // Disabled text keeps the platform's grey.
    QPalette colours = palette();
    // Both the active and the inactive groups are set, so the colour stays while another window
    // has focus.
    colours.setColor(QPalette::Active, QPalette::Text, color);
    colours.setColor(QPalette::Inactive, QPalette::Text, color);
    setPalette(colours);
}

QColor TVEdit::backgroundColor() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

void TVEdit::setBackgroundColor(const QColor& color) {
    QPalette colours = palette();
    // Unlike the text colour, the background is set for every colour group.
    colours.setColor(QPalette::Base, color);
    setPalette(colours);
}

QString TVEdit::NumericText() const {
    QString result = text();
    // Every occurrence of each allowed character is removed before parsing, so with % allowed,
    // "12%" reads as 12.
    for (const QChar ch : FAcceptableChars) {
        result.remove(ch);
    }
    return result;
}

Extended TVEdit::ReadValue() const {
    // Never fails: text that is no number reads as 0.
    return ParseNumber(NumericText());
}

qint32 TVEdit::IntValue() const {
    // Rounds to the nearest integer and then clamps, so anything at or beyond the qint32 limits
    // gives the limit itself; 3e10 gives 2147483647.
    const Extended rounded = nearbyintl(ReadValue());
    if (rounded <= std::numeric_limits<qint32>::min()) {
        return std::numeric_limits<qint32>::min();
    }
    if (rounded >= std::numeric_limits<qint32>::max()) {
        return std::numeric_limits<qint32>::max();
    }
    return static_cast<qint32>(rounded);
}

QString TVEdit::AddedChars() const {
    const QString current = text();
    QString result;
    for (const QChar ch : FAcceptableChars) {
        // Lists each allowed character once, in the order of FAcceptableChars, however often the
        // text holds it.
        if (current.contains(ch)) {
            result += ch;
        }
    }
    return result;
}

QString TVEdit::ValueToText() const {
    if (Fvalue == 0) {
        // Zero is right-aligned like the column format, so FBefore 4 gives three spaces and a 0.
        return FBefore > 1 ? Spaces(FBefore - 1) + QLatin1Char('0') : QStringLiteral("0");
    }
    try {
        // FDecimals of -1 selects the general 15-digit format.
        if (FDecimals == -1) {
            return FormatGeneral(Fvalue);
        }
        // An FBefore of zero or below lays the number out in 12 characters and drops the leading
        // blanks. A positive FBefore keeps its right alignment.
        const qint16 width = FBefore < 0 ? 12 : FBefore;
        QString result = width == 0 ? FormatNumberTrim(12, FDecimals, Fvalue)
                                    : FormatNumber(width, FDecimals, Fvalue);
        if (FBefore <= 0) {
            result = TrimLeadingBlanks(result);
        }
        // Trailing blanks come from decimals that FormatNumberDot blanked, so 1.50 with two
        // decimals ends in 1.5 without a space after it.
        return TrimTrailingBlanks(result);
    } catch (const std::exception&) {
        return FormatGeneral(Fvalue);
    }
}

void TVEdit::WriteValue(Extended x) {
    // The value is narrowed to double precision before it is stored and formatted.
    Fvalue = static_cast<double>(x);
    setText(ValueToText());
    // With FDisplayZero off, a zero is formatted first and then emptied, and both setText calls
    // run Change.
    if (!FDisplayZero && x == 0) {
        setText(QString());
    }
}

void TVEdit::setGrayed(bool grayed) {
    FGrayed = grayed;
    // The inactive window colour from the constructor is replaced by the button face colour when
    // it is invalid or black.
    if (IsUnsetColor(FGrayColor)) {
        FGrayColor = ButtonFaceColor(this);
    }
    if (grayed) {
        setBackgroundColor(FGrayColor);
    } else {
        // Ungreying always sets white, not the window colour taken in the constructor.
        setBackgroundColor(Qt::white);
        update();
    }
}

bool TVEdit::GrayedAndDisabled() const {
    // The control's own state, whatever its parents' state.
    return testAttribute(Qt::WA_ForceDisabled);
}

void TVEdit::setGrayedAndDisabled(bool grayed) {
    setEnabled(!grayed);
    setGrayed(grayed);
}

void TVEdit::setTestMinimum(bool test) {
    // Changing a test does not recolour the text by itself; the red or normal colour is decided at
    // the next text change.
    FTestMinimum = test;
    update();
}

void TVEdit::setTestMaximum(bool test) {
    FTestMaximum = test;
    update();
}

void TVEdit::setMinimum(Extended minimum) {
    FMinimum = minimum;
    update();
}

void TVEdit::setMaximum(Extended maximum) {
    Fmaximum = maximum;
    update();
}

void TVEdit::setPositiveNumber(bool positive) {
    FpositiveNumber = positive;
    update();
}

void TVEdit::setDisplayZero(bool display) {
    FDisplayZero = display;
    repaint();
}

void TVEdit::UpdateFontColor() {
    // Only a control that is placed and not hidden on purpose is coloured;
    // its window need not be on the screen yet.
    const bool hidden =
        testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
    if (parentWidget() == nullptr || hidden) {
        return;
    }
    if (FOnGetFontColor) {
        // With an owner callback, the colour first goes back to the application's text colour, so
        // an earlier choice of the callback does not linger.
        setFontColor(WindowTextColor(this));
    }
    if (FTestMinimum || FTestMaximum || FpositiveNumber) {
        const Extended v = ReadValue();
        // With the minimum tested at 0, -1 is out. The positive test passes zero, since only
        // values below zero fail it.
        const bool out = (FTestMinimum && v < FMinimum) || (FTestMaximum && v > Fmaximum) ||
                         (FpositiveNumber && v < 0);
        const QColor before = fontColor();
        const QColor wanted = out ? QColor(Qt::red) : WindowTextColor(this);
        // An unchanged colour costs no repaint.
        if (wanted != before) {
            setFontColor(wanted);
            repaint();
        }
        if (out) {
            // Red for an out-of-range value wins, and the owner callback is not asked.
            return;
        }
    }
    if (FOnGetFontColor) {
        const Extended v = ReadValue();
        QColor color = fontColor();
        // The callback gets the value as a double and may change color in place; only a different
        // colour is applied.
        FOnGetFontColor(this, static_cast<double>(v), color);
        if (color != fontColor()) {
            setFontColor(color);
            repaint();
        }
    }
}

void TVEdit::Change() {
    // A slot must not let an exception into Qt's signal delivery: it stops here.
    try {
        UpdateFontColor();
        // changed is emitted only after the colour is settled, and not at all if UpdateFontColor
        // throws.
        emit changed();
    } catch (const std::exception& error) {
        // Only a developer is told; the user keeps typing undisturbed.
        ShowDiagnosticBox(QApplication::applicationDisplayName(),
                          QStringLiteral("Błąd przy wypełnianiu pola liczbowego tekst = ") +
                              text() + QStringLiteral("\r") +
                              QStringLiteral(" test min/max floatedit") + QStringLiteral("\r") +
                              QString::fromUtf8(error.what()));
    }
}

bool TVEdit::IsAcceptableChar(QChar ch) const {
    return FAcceptableChars.contains(ch);
}

bool TVEdit::IsTypeable(QChar ch) const {
    const char16_t code = ch.unicode();
    // Codes 1 to 29 are control characters such as backspace, tab and enter, and they always pass.
    if (code >= 1 && code <= 29) {
        return true;
    }
    const QChar separator = LocalDecimalSeparator();
    // The separator counts only when its code is at most 255. The other of point and comma is not
    // typeable here unless the owner allows it.
    const bool inSet = code == '+' || code == '-' || (code >= '0' && code <= '9') || code == 'E' ||
                       code == 'e' || (ch == separator && separator.unicode() <= 255);
    return inSet || IsAcceptableChar(ch);
}

std::optional<QChar> TVEdit::Filtered(QChar ch) const {
    if (IsTypeable(ch)) {
        return ch;
    }
    // Whichever decimal key the keyboard has, it writes the locale's separator.
    const QChar separator = LocalDecimalSeparator();
    // The decimal key that is not the separator is turned into it, so a comma typed under a point
    // locale arrives as a point.
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    if (ch == other) {
        return separator;
    }
    return std::nullopt;
}

QString TVEdit::FilteredText(const QString& text) const {
    QString kept;
    for (const QChar ch : text) {
        // Control characters are keys (backspace, enter), never text to insert.
        if (ch.category() == QChar::Other_Control) {
            continue;
        }
        if (const auto inserted = Filtered(ch)) {
            kept += *inserted;
        }
    }
    return kept;
}

std::optional<QString> TVEdit::PastedNumber(const QString& text) const {
    const qsizetype size = text.size();
    const auto digitAt = [&](qsizetype i) {
        return i >= 0 && i < size && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
    };
    const auto separatorAt = [&](qsizetype i) {
        return i < size && (text[i] == QLatin1Char('.') || text[i] == QLatin1Char(','));
    };
    const auto signAt = [&](qsizetype i) {
        return i >= 0 && i < size &&
               (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-') ||
                text[i] == QChar(0x2212));
    };
    // A blank between groups of digits: space, no-break space, thin spaces.
    const auto groupBlankAt = [&](qsizetype i) {
        return i < size && (text[i] == QLatin1Char(' ') || text[i] == QChar(0x00A0) ||
                            text[i] == QChar(0x2009) || text[i] == QChar(0x202F));
    };
    const auto digitsFrom = [&](qsizetype i) {
        qsizetype end = i;
        while (digitAt(end)) {
            ++end;
        }
        return end - i;
    };

    std::optional<QString> found;
    qsizetype i = 0;
    while (i < size) {
        // A number starts at a digit, or at a point or comma directly followed by a digit, as in
        // .5.
        const bool starts = digitAt(i) || (separatorAt(i) && digitAt(i + 1));
        if (!starts) {
            ++i;
            continue;
        }
        if (found) {
            return std::nullopt;  // a second number
        }
        QString number;
        // Only a sign directly before the start belongs to the number, and a Unicode minus becomes
        // an ASCII one.
        if (signAt(i - 1)) {
            number += text[i - 1] == QChar(0x2212) ? QLatin1Char('-') : text[i - 1];
        }
        qsizetype group = digitsFrom(i);
        number += text.mid(i, group);
        i += group;
        // Thousands: a first group of one to three digits, then groups of
        // exactly three after single blanks.
        if (group >= 1 && group <= 3) {
            // Groups join only when a single blank is followed by exactly three digits. "1 234
            // 567" reads as 1234567, while "12 34" is two numbers and refused.
            while (groupBlankAt(i) && digitsFrom(i + 1) == 3) {
                number += text.mid(i + 1, 3);
                i += 4;
            }
        }
        if (separatorAt(i)) {
            // The separator is copied as written; FilteredText below turns the other decimal mark
            // into the local separator.
            number += text[i];
            ++i;
            group = digitsFrom(i);
            number += text.mid(i, group);
            i += group;
        }
        if (i < size && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
            // The exponent needs a digit after the e and its optional sign. Otherwise the e stays
            // outside the number, and, being no start of a number, it is skipped later.
            const qsizetype digits = signAt(i + 1) ? i + 2 : i + 1;
            if (digitAt(digits)) {
                group = digitsFrom(digits);
                number += text.mid(i, digits - i) + text.mid(digits, group);
                number.replace(QChar(0x2212), QLatin1Char('-'));
                i = digits + group;
            }
        }
        // Characters the owner allows (a % sign) may follow the number.
        while (i < size && IsAcceptableChar(text[i])) {
            number += text[i];
            ++i;
        }
        // Goes through the same filter as typed keys; callers refuse an empty result as well as a
        // missing one.
        found = FilteredText(number);
    }
    // Text with no digits, such as "abc", gives no number and is refused.
    return found;
}

void TVEdit::WarnRefusedPaste(const QString& text) {
    constexpr qsizetype kShown = 40;
    // simplified folds line breaks and runs of blanks so that the tooltip stays on one line; text
    // longer than 40 characters is cut and an ellipsis added.
    QString shown = text.simplified();
    if (shown.size() > kShown) {
        shown = shown.left(kShown) + QChar(0x2026);
    }
    QApplication::beep();
    // The tooltip shows under the box's lower-left corner for 5000 ms.
    QToolTip::showText(mapToGlobal(QPoint(0, height())),
                       QStringLiteral("Wklejony tekst nie jest jedną liczbą: „%1”").arg(shown),
                       this, QRect(), 5000);
    emit pasteRefused(text);
}

void TVEdit::insertPasted(const QString& text) {
    // An empty clipboard pastes nothing and is no mistake to warn about.
    if (isReadOnly() || text.trimmed().isEmpty()) {
        return;
    }
    const std::optional<QString> number = PastedNumber(text);
    // A refused paste leaves the text and any selection alone.
    if (!number || number->isEmpty()) {
        WarnRefusedPaste(text);
        return;
    }
    // insert replaces any selection, as an ordinary paste would.
    insert(*number);
}

void TVEdit::pasteFiltered(QClipboard::Mode mode) {
    insertPasted(QGuiApplication::clipboard()->text(mode));
}

void TVEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        // Ctrl+Shift+Insert pastes the selection clipboard where the system has one; every other
        // paste shortcut uses the normal clipboard.
        const bool selection = event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        pasteFiltered(selection ? QClipboard::Selection : QClipboard::Clipboard);
        event->accept();
        return;
    }
    // Only characters the box would insert are filtered. Keys without text
    // (arrows, Home), control characters (backspace, enter, Delete) and Ctrl
    // shortcuts pass on untouched.
    const QString typed = event->text();
    // The keypad flag is ignored, so Ctrl with a keypad key still counts as a shortcut.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shortcut =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    QString kept;
    for (const QChar ch : typed) {
        const QChar::Category category = ch.category();
        const bool inserted =
            category != QChar::Other_Control && (!shortcut || category == QChar::Other_Format);
        if (!inserted) {
            kept += ch;
        } else if (const auto filtered = Filtered(ch)) {
            kept += *filtered;
        }
    }
    // An unchanged text takes the normal path with the original event.
    if (kept == typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (kept.isEmpty()) {
        // Dropped: the key does nothing.
        event->accept();
        return;
    }
    // A copy carrying the filtered text replaces the event, and its acceptance is handed back to
    // the original event.
    QKeyEvent filtered(event->type(), event->key(), event->modifiers(), kept, event->isAutoRepeat(),
                       static_cast<ushort>(kept.size()));
    QLineEdit::keyPressEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

void TVEdit::dropEvent(QDropEvent* event) {
    // Text dragged within the box is the box's own and moves as it is.
    if (event->source() == this || isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const std::optional<QString> kept = PastedNumber(event->mimeData()->text());
    if (!kept || kept->isEmpty()) {
        // The refused drop is ignored and the box repainted before the warning is shown.
        event->ignore();
        update();
        WarnRefusedPaste(event->mimeData()->text());
        return;
    }
    // The drop is replayed with a local mime object holding only the number, with the same
    // position, actions, buttons and modifiers.
    QMimeData data;
    data.setText(*kept);
    QDropEvent filtered(event->position(), event->possibleActions(), &data, event->buttons(),
                        event->modifiers(), event->type());
    // The drop action is carried in and back out, so the source learns whether the box copied or
    // moved the text.
    filtered.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&filtered);
    event->setDropAction(filtered.dropAction());
    event->setAccepted(filtered.isAccepted());
}

void TVEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString committed = event->commitString();
    const QString kept = FilteredText(committed);
    if (kept == committed) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Only the commit string is filtered; the preedit text, its attributes and the replacement
    // range pass unchanged.
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

void TVEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the system has one.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // Without deselect, the insert in the filtered paste would overwrite whatever the box has
        // selected.
        deselect();
        pasteFiltered(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TVEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (menu == nullptr) {
        return;
    }
    // The menu deletes itself once closed, because popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard menu's paste item, known by its text (a tab and the
    // shortcut may follow it).
    const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == pasteText) {
            // All of the item's triggered connections are cut so the unfiltered paste no longer
            // runs, and the filtered paste takes their place.
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { pasteFiltered(); });
        }
    }
    menu->popup(event->globalPos());
}

}  // namespace obroty
