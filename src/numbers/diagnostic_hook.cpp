#include "numbers/diagnostic_hook.h"

#include <QFile>

namespace obroty {
namespace {

DiagnosticBoxHook& InstalledHook() {
    static DiagnosticBoxHook hook;
    return hook;
}

}  // namespace

bool UnderDebugger() {
    // Linux reports the process that traces us in /proc/self/status.
    // /proc files report no size, so read the whole file rather than by lines.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:")) {
            return line.mid(10).trimmed().toLongLong() != 0;
        }
    }
    return false;
}

void SetDiagnosticBoxHook(DiagnosticBoxHook hook) {
    InstalledHook() = std::move(hook);
}

void ShowDiagnosticBox(const QString& caption, const QString& text) {
    if (UnderDebugger() && InstalledHook()) {
        InstalledHook()(caption, text);
    }
}

}  // namespace obroty
