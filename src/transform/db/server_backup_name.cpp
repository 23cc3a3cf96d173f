/*
 * Builds the name of a server-side backup beside the project, and tells whether a path is absolute
 * on the server's file system, using plain string work that accepts either slash.
 */
#include "transform/db/server_backup.h"

#include <QRegularExpression>

#include <algorithm>

namespace obroty {

QString ServerBackupFileFor(const QString& serverPath, const QDateTime& when, const QString& tag) {
    // A server on Windows separates folders with either slash.
    const qsizetype nameStart = std::max(serverPath.lastIndexOf(QLatin1Char('/')),
                                         serverPath.lastIndexOf(QLatin1Char('\\'))) +
                                1;
    const qsizetype dot = serverPath.lastIndexOf(QLatin1Char('.'));
    // The extension is cut only when the last dot lies in the file name: for /d.x/p, nameStart is
    // 5 and the dot is at 2, so the whole path is kept as the stem.
    const QString stem = dot >= nameStart ? serverPath.left(dot) : serverPath;
    return stem + QStringLiteral(".tavrin.") + when.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
           QLatin1Char('_') + tag + QStringLiteral(".fbk");
}

bool IsAbsoluteServerPath(const QString& path) {
    static const QRegularExpression absolute(QStringLiteral(R"(^(/|[A-Za-z]:[\\/]|\\\\))"));
    return absolute.match(path).hasMatch();
}

}  // namespace obroty
