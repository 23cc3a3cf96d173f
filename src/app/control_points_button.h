#pragma once

class QPushButton;

namespace obroty {

class TfrmZamiana;

// Puts the button "Z punktów…" beside the shift and angle boxes of the main
// window. It opens the control-points dialog; its OK writes the values into
// xed, yed and kated and enables the action button, and the run goes on as
// usual from there. Positions offered from the project are read through the
// window's connection the way the summary reads, and the file is left free.
QPushButton* AddControlPointsButton(TfrmZamiana& window);

}  // namespace obroty
