#pragma once

#include <QClipboard>
#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "numbers/extended.h"

namespace obroty {

// A single-line edit box for one floating value. It lets only the characters
// of a number be typed, reads its value from its text, writes a value as text
// in a column layout, turns its font red when the value breaks the limits that
// are switched on, lets its owner pick the font colour, and can be greyed.
// Owners listen to changed(), which follows every text change.
class TVEdit : public QLineEdit {
    Q_OBJECT

public:
    // Lets the owner choose the font colour for a value: the handler may
    // change `color`.
    using GetFontColorHandler = std::function<void(TVEdit* sender, double value, QColor& color)>;

    explicit TVEdit(QWidget* parent = nullptr);

    // Width before the decimal separator; 0 or below: width 12, trimmed.
    qint8 BeforeSep() const { return FBefore; }
    void setBeforeSep(qint8 before) { FBefore = before; }

    // Decimals written; -1 writes the general number format.
    qint8 Decimals() const { return FDecimals; }
    void setDecimals(qint8 decimals) { FDecimals = decimals; }

    // The number in the text (not the value last written); 0 when the text is
    // not a number.
    Extended value() const { return ReadValue(); }
    virtual void WriteValue(Extended x);

    bool Grayed() const { return FGrayed; }
    void setGrayed(bool grayed);

    // Background while greyed; black counts as unset (the button face is used).
    QColor GrayColor() const { return FGrayColor; }
    void setGrayColor(const QColor& color) { FGrayColor = color; }

    // True exactly when the control itself is disabled; writing disables and
    // greys it (or enables it and takes the grey away).
    bool GrayedAndDisabled() const;
    void setGrayedAndDisabled(bool grayed);

    // Limits. Changing them does not recolour the font until the text changes.
    bool TestMinimum() const { return FTestMinimum; }
    void setTestMinimum(bool test);
    bool TestMaximum() const { return FTestMaximum; }
    void setTestMaximum(bool test);
    Extended Minimum() const { return FMinimum; }
    void setMinimum(Extended minimum);
    Extended Maximum() const { return Fmaximum; }
    void setMaximum(Extended maximum);
    // A negative value counts as out of range.
    bool PositiveNumber() const { return FpositiveNumber; }
    void setPositiveNumber(bool positive);

    // Further characters that may be typed and that reading the value ignores
    // (for example a % sign).
    QString AcceptableChars() const { return FAcceptableChars; }
    void setAcceptableChars(const QString& chars) { FAcceptableChars = chars; }

    const GetFontColorHandler& OnGetFontColor() const { return FOnGetFontColor; }
    void setOnGetFontColor(GetFontColorHandler handler) { FOnGetFontColor = std::move(handler); }

    // When false, writing the value 0 leaves the text empty.
    bool DisplayZero() const { return FDisplayZero; }
    void setDisplayZero(bool display);

    // The acceptable characters that occur in the text, in their own order.
    QString AddedChars() const;

    // The value rounded to the nearest integer, halves to even (clamped to the
    // 32-bit range).
    qint32 IntValue() const;

    // Recolours the font and tells the owner; runs at every text change.
    // Errors raised on the way are dropped unless a debugger is attached.
    void Change();

    // The text colour and the background colour of the box.
    QColor fontColor() const;
    void setFontColor(const QColor& color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);

    // What typing `text` would insert: the characters of a number and the
    // acceptable characters, the other decimal separator (a point where the
    // separator is a comma, and the reverse) as the locale's one, nothing else.
    QString FilteredText(const QString& text) const;

    // What pasting or dropping `text` inserts: its one number as typing would
    // insert it, words and units around it left out; nothing when the text
    // holds no number or more than one ("Punkt 3: 12,5"). Digits split by
    // single blanks into groups of three count as one number ("1 234,5").
    std::optional<QString> PastedNumber(const QString& text) const;

    // Pastes the clipboard's text (or the selection's, on systems that have
    // one) when it is one number; otherwise the text stays as it is and the
    // box warns.
    void pasteFiltered(QClipboard::Mode mode = QClipboard::Clipboard);

signals:
    // The owner's change event: the text has changed.
    void changed();
    // A paste or drop was refused: `text` is not one number.
    void pasteRefused(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Dropped text, a middle-button paste and the context menu's paste follow
    // the paste rule; input-method text goes through the same filter as typed
    // keys.
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Extended ReadValue() const;
    QString ValueToText() const;
    QString NumericText() const;
    void UpdateFontColor();
    bool IsAcceptableChar(QChar ch) const;
    bool IsTypeable(QChar ch) const;
    // The character typing `ch` inserts, or nothing.
    std::optional<QChar> Filtered(QChar ch) const;
    // Inserts the number of a pasted text, or warns and leaves the text alone.
    void insertPasted(const QString& text);
    void WarnRefusedPaste(const QString& text);

    double Fvalue = 0;
    qint8 FDecimals = 6;
    qint8 FBefore = 0;
    bool FGrayed = false;
    QColor FTempColor;  // the background at construction, kept for reference
    QColor FGrayColor;
    bool FTestMinimum = false;
    bool FTestMaximum = false;
    Extended FMinimum = 0;
    Extended Fmaximum = 0;
    bool FpositiveNumber = false;
    QString FAcceptableChars;
    GetFontColorHandler FOnGetFontColor;
    bool FDisplayZero = true;
};

}  // namespace obroty
