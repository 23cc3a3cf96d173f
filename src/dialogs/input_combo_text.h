#pragma once

#include <QString>
#include <QStringList>

namespace obroty {

// Texts accepted in the text entry dialog since the program started, oldest
// first; offered again in its drop-down. Duplicates are kept, nothing trims it
// and it never leaves memory.
extern QStringList RememberedEntries;

// Sizes of the text entry dialog for one scale, in pixels at 96 per inch.
struct InputComboLayout {
    int scale = 0;         // S, percent
    int fontPoints = 0;    // F
    int outerWidth = 0;    // W
    int outerHeight = 0;   // LH + 140 % of S
    int innerWidth = 0;    // M: label and entry box
    int left = 0;          // X: label and entry box
    int lineCount = 0;     // N, at least 2
    int labelTop = 0;      //
    int labelHeight = 0;   // LH
    int entryTop = 0;      //
    int entryHeight = 0;   //
    int itemHeight = 0;    // rows of the drop-down
    int margin = 0;        // G: bevel margin
    int bevelHeight = 0;   // BVH
    int buttonWidth = 0;   // BW
    int buttonHeight = 0;  // BH
    int buttonTop = 0;     // BT
    int okLeft = 0;
    int cancelLeft = 0;
};

// The automatic scale for a screen of the given size in pixels: 80 % of the
// square root of its megapixels, as a whole percentage, never below 100.
int DialogScaleForScreen(int screenWidth, int screenHeight);

// The automatic scale for the primary screen.
int DialogScale();

// Lines of a prompt: CR, LF and CR LF end a line; a final line break starts no
// further line. An empty prompt has no lines.
int PromptLineCount(const QString& prompt);

// The dialog's sizes at scale S (used as given) for an outer width of `width`
// pixels at scale 100 and the given prompt.
InputComboLayout InputComboLayoutFor(int scale, int width, const QString& prompt);

// Asks for one line of text in a modal dialog built for this call. `scale` 100
// selects DialogScale(); other values are used unchanged. Caption, prompt and
// text are first cut to 255 characters and passed through the system's 8-bit
// code page. Returns true on OK, with `text` set to the entry (reduced the same
// way) and the entry appended to RememberedEntries; otherwise false, with
// `text` as it came in (reduced).
bool InputComboText(const QString& caption, const QString& prompt, QString& text, int width,
                    int scale);

}  // namespace obroty
