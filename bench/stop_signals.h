#pragma once

#include <QString>

#include <functional>

// A benchmark stopped with Ctrl+C, SIGTERM or SIGHUP in the middle of its work leaves
// nothing behind: a watching thread runs the clean-ups registered here (the
// latest first) and ends the process with 128 + the signal's number.
namespace obroty::bench {

// Call first thing in main, before any other thread starts.
void CleanUpOnStopSignals();

// Registers a clean-up; the key given back forgets it again.
int OnStopSignal(std::function<void()> cleanUp);
void ForgetOnStopSignal(int key);

// Registers the removal of a folder and all it holds.
void RemoveOnStopSignal(const QString& folder);

}  // namespace obroty::bench
