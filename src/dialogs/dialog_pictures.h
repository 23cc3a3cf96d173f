#pragma once

#include <QIcon>

namespace obroty {

// Pictures of the dialog buttons. The standard kinds come from the current
// style; the two of the list dialog's own buttons are drawn here (20 x 20).
QIcon OkPicture();
QIcon CancelPicture();
QIcon HelpPicture();
QIcon ClosePicture();

// A magnifying glass with a question mark: the list dialog's search button.
QIcon SearchPicture();

// A blue arrow pointing left with red marks: the list dialog's delete button.
QIcon DeletePicture();

}  // namespace obroty
