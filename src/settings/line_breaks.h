#pragma once

#include <QString>

namespace obroty {

// The program's texts break lines with CR (alone or before LF), as its
// messages are written; widgets and terminals want LF. Returns the text with
// every CR LF and every lone CR turned into one LF.
QString WithLineFeeds(QString text);

}  // namespace obroty
