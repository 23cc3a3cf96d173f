#pragma once

#include <QPushButton>

#include <optional>

#include "transform/control_point_fit.h"

namespace obroty {

class ControlPointsDialog;
class TfrmZamiana;

// The button "Z punktów…" beside the shift and angle boxes of the main window.
// It opens the control-points dialog; its OK writes the values into xed, yed
// and kated and enables the action button, and the run goes on as usual from
// there. The dialog is kept while the window lives, so its pairs, their states
// and the pivot tab are there again at the next opening, whichever way it was
// closed. Positions offered from the project are read through a connection of
// their own, the way the summary reads, and the file is left free; while a run
// goes the button is disabled and the reading is refused.
class ControlPointsButton : public QPushButton {
    Q_OBJECT

public:
    explicit ControlPointsButton(TfrmZamiana& window);

    // The fit behind the values last written into the boxes (its pairs, the
    // move, the residuals), for anything that wants to show it; nothing when
    // they came from the pivot tab or the dialog has not been accepted.
    const std::optional<ControlPointFit>& lastFit() const { return lastFit_; }

    // The dialog, once it has been opened.
    ControlPointsDialog* dialog() const { return dialog_; }

    // Before the window closes: offers to save pairs typed or pasted and not
    // saved; false when the window is to stay open.
    bool mayClose() const;

signals:
    // The boxes have been given new values from the dialog.
    void valuesEntered();

private:
    void OpenDialog();

    TfrmZamiana& window_;
    ControlPointsDialog* dialog_ = nullptr;
    std::optional<ControlPointFit> lastFit_;
};

// Creates the button on the window, in the gap beside the Y shift box.
ControlPointsButton* AddControlPointsButton(TfrmZamiana& window);

}  // namespace obroty
