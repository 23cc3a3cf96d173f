#pragma once

#include <QString>

#include <functional>

namespace obroty {

// True when a debugger (a tracer) is attached to this process. Decides whether
// the developer diagnostics below reach the screen at all.
bool UnderDebugger();

// Developer diagnostics of the number code (a caption and a text) reach the user
// through a hook that the window layer installs; with no hook they are dropped.
using DiagnosticBoxHook = std::function<void(const QString& caption, const QString& text)>;
void SetDiagnosticBoxHook(DiagnosticBoxHook hook);

// Shows a diagnostic through the hook, but only under a debugger.
void ShowDiagnosticBox(const QString& caption, const QString& text);

}  // namespace obroty
