#pragma once

#include <functional>

namespace obroty {

// The whole window program, from the first line of main to its exit status:
// end signals taken from every thread and turned into a close request of the
// main window (a run in progress finishes first, as for any close request),
// the application object, the per-user folder, the standard texts, the main
// window shown modally until it closes.
//
// started, when given, runs once the main window's event loop is going (a
// seam for tests that drive the program as a real process).
int RunWindowProgram(int& argc, char** argv, const std::function<void()>& started = {});

// Asks every main window to close, from any thread: the request is carried out
// by the user-interface thread as if the window's close box had been pressed,
// except that nothing is asked on the way out.
void RequestMainWindowClose();

}  // namespace obroty
