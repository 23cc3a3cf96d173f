#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace obroty {

// Style bits of ShowBox: a button set (low four bits) and an icon (next four).
// Every caller in the program passes BoxStyleOk (0); the questions and the
// program's own error and information boxes use the others.
enum BoxStyle : quint16 {
    BoxStyleOk = 0x0000,
    BoxStyleYesNo = 0x0004,
    BoxStyleIconError = 0x0010,
    BoxStyleIconInformation = 0x0040,
    BoxStyleDefaultSecond = 0x0100,  // the second button (No) is the default
};

// Results of a box: the identifier of the button that closed it.
enum BoxResult : int {
    BoxResultOk = 1,
    BoxResultCancel = 2,
    BoxResultYes = 6,
    BoxResultNo = 7,
    BoxResultClose = 8,
    BoxResultContinue = 11,
};

// Shows a modal message box and returns the identifier of the button that closed
// it (BoxResultOk for style 0, also on Esc and the close box).
int ShowBox(const QString& caption, const QString& text, quint16 style);

// Asks a Yes/No question (warning icon, Yes is the default button; Esc and the
// close box answer No). True only for Yes.
bool ConfirmYesNo(const QString& caption, const QString& question);
// The same question with No as the default button, for a Yes that should not
// be given by a careless Enter.
bool ConfirmYesNoDefaultNo(const QString& caption, const QString& question);

// A plain information message with one OK button, titled with the
// application's name.
void ShowInformation(const QString& text);

// The box of an error that nothing else caught: titled "Wystąpił błąd", shows
// the text and lets the user continue (the default, also on Esc and the close
// box) or close the program. True when the user chose to continue.
bool AskContinueAfterError(const QString& text);

// Lets the number code's developer diagnostics appear as ShowBox(caption,
// text, 0).
void InstallDiagnosticBoxes();

// --- Seam for tests -------------------------------------------------------
// Every box above goes through the installed answerer when there is one, so
// tests can answer boxes without a modal loop and record what was asked.
struct BoxRequest {
    // UncaughtError is answered with BoxResultClose to close the program; any
    // other answer continues.
    enum class Kind { Message, Question, Information, UncaughtError };
    Kind kind;
    QString caption;
    QString text;
    quint16 style = BoxStyleOk;
};
using BoxAnswerer = std::function<int(const BoxRequest&)>;

// Installs an answerer (an empty one restores the real boxes) and returns the
// previous one.
BoxAnswerer SetBoxAnswerer(BoxAnswerer answerer);

}  // namespace obroty
