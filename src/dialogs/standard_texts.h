#pragma once

namespace obroty {

// Gives Qt's standard dialogs and buttons their Polish texts: Qt's own Polish
// translation where it is installed, and over it the program's texts below,
// which win where the two differ. Call once the
// application object exists and before the first window is created; later
// calls do nothing.
//
// Two families of standard buttons exist. Buttons of a message box (every
// QMessageBox) read "&Tak", "&Nie", "&OK", "&Anuluj", ... and keep "&Close" in
// English. Every other standard button (QDialogButtonBox and any button that
// asks the platform theme for its text) reads "Anuluj", "&Zamknij", ... and
// keeps "OK" in English. Qt has one text per standard button for both, so the
// second family comes from a translator of Qt's own texts and a message box
// relabels its standard buttons whenever it is shown.
void ApplyStandardTexts();

}  // namespace obroty
