/*
 * Builds the benchmark project from the standard fixture and reads process and machine figures
 * from Linux /proc. BuildBenchProject empties the fixture's tables except ZAKLAD, creates the
 * file, then fills EMITORY, RYSUNKI and PUNKTY with rows whose values are SQL expressions of the
 * row number :I. ConfirmingHost answers a run with fixed values. Calling ResetPeakMemory before
 * MemoryMb("VmHWM:") gives the peak memory of the work in between.
 */
#include "bench_project.h"

#include <QFile>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <utility>

#include "project_fixture.h"

namespace obroty::bench {

using namespace obroty::test;

void BuildBenchProject(const QString& path, int emitters, int drawings, int points, double x0,
                       double y0, int columns) {
    ProjectSpec spec = StandardProject();
    // Only ZAKLAD keeps its fixture rows, so the other tables end up holding only the generated
    // rows below.
    for (TableSpec& table : spec.tables) {
        if (table.name != QLatin1String("ZAKLAD")) {
            table.rows.clear();
        }
    }
    CreateProject(path, spec);
    const QString x = QString::number(x0);
    const QString y = QString::number(y0);
    // Symbols sit 2 units up and right of their emitter and take the same grid offsets.
    const QString symbolX = QString::number(x0 + 2);
    const QString symbolY = QString::number(y0 + 2);
    // With 1000 columns, I = 2503 is in grid column MOD(2503, 1000) = 503, so its x offset is 503
    // * 3.17 = 1594.51; the row offset uses :I / columns, spaced 2.71 apart.
    const QString column = QStringLiteral(" + MOD(:I, %1) * 3.17").arg(columns);
    const QString row = QStringLiteral(" + (:I / %1) * 2.71").arg(columns);
    AddGeneratedRows(path, QStringLiteral("EMITORY"), emitters,
                     {{"ID", ":I"},
                      {"NAZWA", "'E' || :I"},
                      {"XE", x + column},
                      {"YE", y + row},
                      {"X_SYMBOLU", symbolX + column},
                      {"Y_SYMBOLU", symbolY + row},
                      {"WYSOKOSC", "10 + MOD(:I, 40)"}});
    AddGeneratedRows(path, QStringLiteral("RYSUNKI"), drawings,
                     {{"ID", ":I"},
                      {"POZX", "MOD(:I, 500) * 1.25"},
                      {"POZY", "(:I / 500) * 0.75"},
                      {"KAT_NAPISU", "MOD(:I, 360)"},
                      {"TEKST", "'R' || :I"}});
    AddGeneratedRows(path, QStringLiteral("PUNKTY"), points,
                     {{"ID", ":I"},
                      {"TYP", "MOD(:I, 11)"},
                      {"X", "MOD(:I, 1000) * 0.5 + 0.123"},
                      {"Y", "(:I / 1000) * 0.5 - 0.456"},
                      {"X_NAPISU", "MOD(:I, 1000) * 0.5 + 1"},
                      {"Y_NAPISU", "(:I / 1000) * 0.5 + 1"},
                      {"OPIS", "'P' || :I"}});
}

ConfirmingHost::ConfirmingHost(QString path, double dx, double dy, double degrees)
    : path_(std::move(path)), dx_(dx), dy_(dy), degrees_(degrees) {}

Extended ConfirmingHost::value(RunValue which) const {
    // Any RunValue other than ShiftX or ShiftY yields degrees_.
    return which == RunValue::ShiftX ? dx_ : which == RunValue::ShiftY ? dy_ : degrees_;
}

void ConfirmingHost::showBox(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

double CpuSeconds(qint64 pid) {
    QFile stat(pid == 0 ? QStringLiteral("/proc/self/stat")
                        : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const QByteArray text = stat.readAll();
    // Skipping ") " makes the state (field 3) index 0, so field n of the line sits at index n - 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 12 must exist.
    if (fields.size() < 13) {
        return -1;
    }
    // utime and stime are fields 14 and 15 of the whole line.
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    // Ticks to seconds, e.g. 250 ticks at 100 ticks per second give 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

MachineTimes MachineTimesNow() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    // cpu user nice system idle iowait irq softirq steal ...
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    if (fields.size() < 9 || fields[0] != "cpu") {
        return {};
    }
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    const auto seconds = [&](int i) { return fields[i].toDouble() * tick; };
    // Busy is user, nice, system, irq and softirq (indices 1, 2, 3, 6 and 7); idle (index 4) is
    // left out, and iowait and steal are indices 5 and 8.
    return {seconds(1) + seconds(2) + seconds(3) + seconds(6) + seconds(7), seconds(5), seconds(8)};
}

void ResetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        // Writing "5" resets the kernel's peak resident size (VmHWM); when the file cannot be
        // opened the old peak stays.
        clear.write("5");
    }
}

double MemoryMb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    // /proc files report no size: read them whole rather than line by line.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(key)) {
                // "VmHWM:   204800 kB" gives the first token after the key, 204800, and 204800 /
                // 1024 = 200 MB.
                return line.mid(qsizetype(std::strlen(key)))
                           .trimmed()
                           .split(' ')
                           .first()
                           .toDouble() /
                       1024.0;
            }
        }
    }
    // Also returned when no line starts with the key.
    return -1;
}

}  // namespace obroty::bench
