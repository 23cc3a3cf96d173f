#pragma once

#include <functional>

namespace obroty {

// The whole window program, from the first line of main to its exit status:
// end signals taken from every thread and turned into RequestProgramEnd (a run
// in progress finishes first, as for any close request),
// the application object, the per-user folder, the standard texts, the main
// window shown modally until it closes.
//
// started, when given, runs once the main window's event loop is going (a
// seam for tests that drive the program as a real process).
int RunWindowProgram(int& argc, char** argv, const std::function<void()>& started = {});

// What the window program sets up once its application object exists: the
// per-user folder, the locale's decimal separator, the standard texts and the
// stand-in for the dialogs' font (also for programs that show its windows).
void SetUpWindowTexts();

// Ends the program from any thread, as an end signal asks: the user-interface
// thread closes every box and dialog as if cancelled (a run's confirmation is
// so declined) and then the main window as if its close box had been pressed;
// a run that has got past its questions goes to its end first, and no run
// starts after this.
void RequestProgramEnd();

}  // namespace obroty
