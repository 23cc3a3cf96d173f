/*
 * Every box request goes through Ask. An installed answerer gets the request and returns a result
 * without showing anything; otherwise a real QMessageBox is built over the active window and run
 * modally. The public functions differ only in the request kind, caption and style bits they pass,
 * and in how they map the numeric result to their return value. An uncaught error gets two buttons
 * of its own (carry on, close the program); every other kind gets standard buttons from
 * SetUpStandardBox.
 */
#include "dialogs/message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "numbers/diagnostic_hook.h"
#include "settings/line_breaks.h"

namespace obroty {
namespace {

BoxAnswerer& InstalledAnswerer() {
    // This is a function-local static created on first use, and it stays empty until an answerer
    // is installed.
    static BoxAnswerer answerer;
    return answerer;
}

QMessageBox::Icon IconFor(quint16 style) {
    // Only the bits under 0x00F0 choose the icon; any value other than error or information gives
    // no icon.
    switch (style & 0x00F0) {
        case BoxStyleIconError:
            return QMessageBox::Critical;
        case BoxStyleIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape;
};

ButtonSet ButtonsFor(quint16 style) {
    // Only the low four bits choose the buttons; any value other than yes/no gives a single OK,
    // which is also the escape button.
    switch (style & 0x000F) {
        case BoxStyleYesNo:
            // No escape button is set for a yes/no message.
            return {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton};
        default:
            return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

int ResultFor(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Cancel:
            return BoxResultCancel;
        case QMessageBox::Yes:
            return BoxResultYes;
        case QMessageBox::No:
            return BoxResultNo;
        default:
            // OK and any button not listed map to BoxResultOk.
            return BoxResultOk;
    }
}

// Fills in a box for the requests that use standard buttons only.
void SetUpStandardBox(QMessageBox& box, const BoxRequest& request) {
    switch (request.kind) {
        case BoxRequest::Kind::Question:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // With BoxStyleDefaultSecond, No is the default button, so Enter declines.
            box.setDefaultButton((request.style & BoxStyleDefaultSecond) != 0 ? QMessageBox::No
                                                                              : QMessageBox::Yes);
            // Escape answers a question with No.
            box.setEscapeButton(QMessageBox::No);
            break;
        case BoxRequest::Kind::Information:
            box.setIcon(QMessageBox::Information);
            box.setStandardButtons(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case BoxRequest::Kind::Message: {
            box.setIcon(IconFor(request.style));
            const ButtonSet set = ButtonsFor(request.style);
            box.setStandardButtons(set.buttons);
            if (set.escape != QMessageBox::NoButton) {
                box.setEscapeButton(set.escape);
            }
            break;
        }
        case BoxRequest::Kind::UncaughtError:
            // This kind is set up in ShowRealBox, with its own buttons.
            break;
    }
}

// A message box wraps a long line at about half the screen's width. A question
// keeps its lines whole instead: its text label is given the width of its
// longest line, as its own font lays it out, up to what the screen can show.
class Box : public QMessageBox {
public:
    Box(QWidget* parent, bool keepLinesWhole)
        : QMessageBox(parent), keepLinesWhole_(keepLinesWhole) {}

protected:
    // The font is final here (the box is polished), and the box sizes itself
    // right after, taking the label's minimum width into account.
    void showEvent(QShowEvent* event) override {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (keepLinesWhole_ && label != nullptr) {
            const bool wrapped = label->wordWrap();
            label->setWordWrap(false);
            // With wrapping off, the size hint is the width of the longest line in the label's own
            // font.
            const int linesWidth = label->sizeHint().width();
            label->setWordWrap(wrapped);
            int room = linesWidth;
            if (const QScreen* shownOn = screen()) {
                // The icon and the margins need their share of the screen.
                room = shownOn->availableGeometry().width() * 9 / 10 - 100;
            }
            // This sets a minimum width, not a fixed one, so the box can still grow wider.
            label->setMinimumWidth(std::min(linesWidth, room));
        }
        QMessageBox::showEvent(event);
    }

private:
    bool keepLinesWhole_;
};

int ShowRealBox(const BoxRequest& request) {
    // Only a question keeps its lines whole.
    Box box(QApplication::activeWindow(), request.kind == BoxRequest::Kind::Question);
    box.setWindowTitle(request.caption);
    box.setText(WithLineFeeds(request.text));
    // With plain text, characters that look like markup are shown as written.
    box.setTextFormat(Qt::PlainText);
    if (request.kind == BoxRequest::Kind::UncaughtError) {
        box.setIcon(QMessageBox::Critical);
        QPushButton* carryOn = box.addButton(QStringLiteral("&Kontynuuj"), QMessageBox::AcceptRole);
        QPushButton* close =
            box.addButton(QStringLiteral("&Zamknij program"), QMessageBox::DestructiveRole);
        box.setDefaultButton(carryOn);
        box.setEscapeButton(carryOn);
        box.exec();
        // Closing the box any way other than the close button counts as carrying on.
        return box.clickedButton() == close ? BoxResultClose : BoxResultContinue;
    }
    SetUpStandardBox(box, request);
    box.exec();
    const auto* clicked = box.clickedButton();
    // If the box closed without a button being clicked, a question counts as No and anything else
    // as OK.
    if (clicked == nullptr) {
        return request.kind == BoxRequest::Kind::Question ? BoxResultNo : BoxResultOk;
    }
    return ResultFor(box.standardButton(box.clickedButton()));
}

int Ask(const BoxRequest& request) {
    // An installed answerer takes over every box, the uncaught-error box included.
    if (const auto& answerer = InstalledAnswerer()) {
        return answerer(request);
    }
    return ShowRealBox(request);
}

}  // namespace

int ShowBox(const QString& caption, const QString& text, quint16 style) {
    return Ask({BoxRequest::Kind::Message, caption, text, style});
}

bool ConfirmYesNo(const QString& caption, const QString& question) {
    // Only a Yes result returns true.
    return Ask({BoxRequest::Kind::Question, caption, question, BoxStyleYesNo}) == BoxResultYes;
}

bool ConfirmYesNoDefaultNo(const QString& caption, const QString& question) {
    return Ask({BoxRequest::Kind::Question, caption, question,
                quint16(BoxStyleYesNo | BoxStyleDefaultSecond)}) == BoxResultYes;
}

void ShowInformation(const QString& text) {
    // The caption is the application's display name.
    Ask({BoxRequest::Kind::Information, QApplication::applicationDisplayName(), text,
         BoxStyleOk | BoxStyleIconInformation});
}

bool AskContinueAfterError(const QString& text) {
    return Ask({BoxRequest::Kind::UncaughtError, QStringLiteral("Wystąpił błąd"), text,
                BoxStyleIconError}) != BoxResultClose;
}

void InstallDiagnosticBoxes() {
    // Diagnostic boxes go through ShowBox, so an installed answerer gets them too.
    SetDiagnosticBoxHook(
        [](const QString& caption, const QString& text) { ShowBox(caption, text, BoxStyleOk); });
}

BoxAnswerer SetBoxAnswerer(BoxAnswerer answerer) {
    // The previous answerer is moved out and returned, so a caller can put it back later.
    BoxAnswerer previous = std::move(InstalledAnswerer());
    InstalledAnswerer() = std::move(answerer);
    return previous;
}

}  // namespace obroty
