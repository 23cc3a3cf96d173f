#pragma once

#include <QString>

#include "transform/run_host.h"

// What the benchmarks share: the large project they measure on and the
// process's memory figures.
namespace obroty::bench {

// A project with the standard site row and `emitters`, `drawings` and `points`
// generated rows (point types 0..10 in turn). The emitters form a grid of
// `columns` columns whose first corner is (x0, y0).
void BuildBenchProject(const QString& path, int emitters, int drawings, int points,
                       double x0 = 5000, double y0 = -2000, int columns = 1000);

// Plays a user who asked for a run of (dx, dy, degrees) over everything and
// confirms it; boxes go to standard error.
class ConfirmingHost : public RunHost {
public:
    ConfirmingHost(QString path, double dx, double dy, double degrees);
    QString fileBoxText() const override { return path_; }
    bool backupWanted() const override { return false; }
    int scope() const override { return ScopeEverything; }
    Extended value(RunValue which) const override;
    void setStatus(const QString&) override {}
    void showBox(const QString& caption, const QString& text) override;
    bool confirmYesNo(const QString&, const QString&) override { return true; }
    void appendToHistory(const QString&) override {}
    void setActionEnabled(bool) override {}
    void afterRow(qint64) override {}

private:
    QString path_;
    double dx_;
    double dy_;
    double degrees_;
};

// CPU time (user and system, all threads) a process has used so far, in
// seconds: this process for pid 0; -1 when it cannot be read.
double CpuSeconds(qint64 pid = 0);

// What the whole machine's processors have done so far (the first line of
// /proc/stat), in seconds summed over processors: time spent on any process,
// time idle waiting for the disk, and time the hypervisor gave to others
// (steal). Zero when it cannot be read.
struct MachineTimes {
    double busy = 0;
    double iowait = 0;
    double steal = 0;
};
MachineTimes MachineTimesNow();

// Starts a new peak of resident memory (the kernel's clear_refs).
void ResetPeakMemory();

// A memory figure of this process in MB: "VmHWM:" (peak since the last reset)
// or "VmRSS:" (now); -1 when it cannot be read.
double MemoryMb(const char* key);

}  // namespace obroty::bench
