#pragma once

#include <QString>

// What the benchmarks share: the large project they measure on and the
// process's memory figures.
namespace obroty::bench {

// A project with the standard site row and `emitters`, `drawings` and `points`
// generated rows (point types 0..10 in turn). The emitters form a grid of
// `columns` columns whose first corner is (x0, y0).
void BuildBenchProject(const QString& path, int emitters, int drawings, int points,
                       double x0 = 5000, double y0 = -2000, int columns = 1000);

// Starts a new peak of resident memory (the kernel's clear_refs).
void ResetPeakMemory();

// A memory figure of this process in MB: "VmHWM:" (peak since the last reset)
// or "VmRSS:" (now); -1 when it cannot be read.
double MemoryMb(const char* key);

}  // namespace obroty::bench
