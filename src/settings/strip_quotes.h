#pragma once

#include <QString>

namespace obroty {

// The file box puts a path with blanks between double quotes; every reader of
// the box's text removes all double quotes first, wherever they stand.
QString StripQuotes(const QString& text);

}  // namespace obroty
