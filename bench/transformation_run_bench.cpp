// A full transformation run on a large project against the database engine's
// own bulk UPDATE statements doing the same arithmetic in SQL, on identical
// fresh copies of one project, in one process. The two are timed in pairs
// whose order alternates (so neither always finds the other's pages in the
// cache), with the project's forced writes on and then off; prints each pair
// (with what the rest of the machine did meanwhile), the median ratio with its
// resampled 95 % range and the ratio of the fastest parts, the peak memory of
// the runs and the walk's exchanges.
// On a shared machine the order within a pair shifts the ratio by a few per
// cent, one way in one invocation and the other way in the next, so the
// default is an even number of pairs (as many of each order), and the medians
// of each order are shown beside the overall one.
//
//   bench_transformation_run [--help] [--server] [--verify] [--pairs N]
//                            [--forced-writes on|off|both] [--batch ROWS]
//                            [--part-times] [EMITTERS DRAWINGS POINTS]
//                            (defaults: 10 pairs, both, the connection's own
//                            batch, 10000 50000 1000000)
//
// With --server, both go through a private Firebird server on this machine
// (loopback; started and stopped here, as the tests' server is), and the run's
// round trips of its table walks are counted.
//
// With --verify, every stored value of the three tables after the run is
// compared bit for bit with what TransformPoint and TurnLabelAngle give for the
// rows read before it (unmoved values must keep their bits); run once embedded
// and once with --server, this also shows both routes store the same bits.
//
// With --part-times, each pair also gives the monotonic clock's reading at the
// start and end of both parts, so that a `perf record -k mono` of this
// process can be split into its parts (bench/perf_parts.py does that).
//
// Stopped with Ctrl+C or SIGTERM, it removes its projects (and stops the
// private server) and ends with 128 + the signal's number.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include "bench_project.h"
#include "project_fixture.h"
#include "stop_signals.h"
#include "test_environment.h"
#include "test_server.h"
#include "transform/moved_columns.h"
#include "transform/point_transform.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

constexpr double kDx = 1234.56;
constexpr double kDy = -789.01;
constexpr double kDegrees = 12.5;

// The benchmark's user, who also times the passes and lets "events run" the way
// a host should: a counter test per row.
class QuietHost : public bench::ConfirmingHost {
public:
    explicit QuietHost(QString path) : ConfirmingHost(std::move(path), kDx, kDy, kDegrees) {}
    void passStarted(const QString& table, qint64) override {
        passes.append({table, clock.nsecsElapsed()});
    }
    void afterRow(qint64 rowsDone) override {
        if ((rowsDone & 0xFFF) == 0) {
            ++slices;
        }
    }
    qint64 slices = 0;
    QElapsedTimer clock;
    QList<QPair<QString, qint64>> passes;  // table, when its pass started
};

// The same shift, turn and rounding to 0.01 as bulk statements of the engine.
// Kept out of line so that a profiler can single it out.
[[gnu::noinline]] void BulkSqlRun(const QString& path) {
    const double angle = DegreesToRadians(kDegrees);
    const QString c = QString::number(std::cos(angle), 'g', 17);
    const QString s = QString::number(std::sin(angle), 'g', 17);
    const QString dx = QString::number(kDx, 'g', 17);
    const QString dy = QString::number(kDy, 'g', 17);
    auto turned = [&](const char* x, const char* y) {
        return QStringLiteral(
                   "%1 = ROUND(%3 * (%1 + %5) - %4 * (%2 + %6), 2), "
                   "%2 = ROUND(%4 * (%1 + %5) + %3 * (%2 + %6), 2)")
            .arg(QLatin1String(x), QLatin1String(y), c, s, dx, dy);
    };
    ExecuteSql(path, QStringLiteral("EXECUTE BLOCK AS BEGIN "
                                    "UPDATE EMITORY SET %1, %2; "
                                    "UPDATE RYSUNKI SET %3, KAT_NAPISU = KAT_NAPISU + %4; "
                                    "UPDATE PUNKTY SET %5, %6 WHERE TYP IN (1,2,3,4,5,7,8,9); "
                                    "END")
                         .arg(turned("XE", "YE"), turned("X_SYMBOLU", "Y_SYMBOLU"),
                              turned("POZX", "POZY"), QString::number(kDegrees), turned("X", "Y"),
                              turned("X_NAPISU", "Y_NAPISU")));
}

// The place of each named column of a table of the standard project.
std::vector<int> ColumnsOf(const QString& table, const QStringList& names) {
    for (const TableSpec& spec : StandardProject().tables) {
        if (spec.name != table) {
            continue;
        }
        std::vector<int> places;
        for (const QString& name : names) {
            for (std::size_t i = 0; i < spec.columns.size(); ++i) {
                if (spec.columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                    places.push_back(int(i));
                }
            }
        }
        if (places.size() == std::size_t(names.size())) {
            return places;
        }
    }
    std::fprintf(stderr, "columns of %s not found\n", qPrintable(table));
    std::exit(1);
}

bool SameBits(const Cell& a, const Cell& b) {
    if (a.number() && b.number()) {
        return std::bit_cast<quint64>(*a.number()) == std::bit_cast<quint64>(*b.number());
    }
    return a == b;
}

// Compares every stored value of table after the run with the value expected
// from the rows before it; `expect` turns a row read before into the row
// expected after. Rows are matched by ID. Returns the number of values that differ.
template <typename Expect>
qint64 VerifyTable(const QString& before, const QString& after, const QString& table,
                   Expect expect) {
    const Rows old = ReadRows(before, table, QStringLiteral("ID"));
    const Rows now = ReadRows(after, table, QStringLiteral("ID"));
    if (old.size() != now.size()) {
        std::fprintf(stderr, "%s: %zu rows before, %zu after\n", qPrintable(table), old.size(),
                     now.size());
        return 1;
    }
    qint64 differing = 0;
    for (std::size_t r = 0; r < old.size(); ++r) {
        const Row wanted = expect(old[r]);
        for (std::size_t c = 0; c < wanted.size(); ++c) {
            if (!SameBits(wanted[c], now[r][c])) {
                if (++differing <= 5) {
                    std::fprintf(stderr, "%s row %zu column %zu differs\n", qPrintable(table), r,
                                 c);
                }
            }
        }
    }
    std::printf("verified %s: %zu rows, %lld values differ\n", qPrintable(table), old.size(),
                static_cast<long long>(differing));
    return differing;
}

qint64 VerifyRun(const QString& before, const QString& after) {
    const double angle = DegreesToRadians(kDegrees);
    const auto movePair = [&](Row& row, int x, int y) {
        if (row[x].isNull() || row[y].isNull()) {
            return;
        }
        double newX = 0;
        double newY = 0;
        TransformPoint(newX, newY, *row[x].number(), *row[y].number(), angle, kDx, kDy);
        row[x] = Cell(newX);
        row[y] = Cell(newY);
    };
    const std::vector<int> e =
        ColumnsOf(kEmitters, {QStringLiteral("XE"), QStringLiteral("YE"),
                              QStringLiteral("X_SYMBOLU"), QStringLiteral("Y_SYMBOLU")});
    const std::vector<int> d = ColumnsOf(
        kDrawings, {QStringLiteral("POZX"), QStringLiteral("POZY"), QStringLiteral("KAT_NAPISU")});
    const std::vector<int> p =
        ColumnsOf(kPoints, {QStringLiteral("TYP"), QStringLiteral("X"), QStringLiteral("Y"),
                            QStringLiteral("X_NAPISU"), QStringLiteral("Y_NAPISU")});
    qint64 differing = VerifyTable(before, after, kEmitters, [&](Row row) {
        movePair(row, e[0], e[1]);
        movePair(row, e[2], e[3]);
        return row;
    });
    differing += VerifyTable(before, after, kDrawings, [&](Row row) {
        movePair(row, d[0], d[1]);
        if (!row[d[2]].isNull()) {
            row[d[2]] = Cell(TurnLabelAngle(*row[d[2]].number(), kDegrees));
        }
        return row;
    });
    differing += VerifyTable(before, after, kPoints, [&](Row row) {
        if (!row[p[0]].isNull() && MovesPointType(ScopeEverything, qint32(*row[p[0]].number()))) {
            movePair(row, p[1], p[2]);
            movePair(row, p[3], p[4]);
        }
        return row;
    });
    return differing;
}

}  // namespace

// Runs firebird_test_server.sh with the action on the state folder. This
// program blocks the end signals in all its threads; the server the script
// starts must take them as any server does, so the child lets them through.
void RunServerScript(const QString& action, const QString& state) {
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    script.start(QStringLiteral(OBROTY_TEST_SERVER_SCRIPT), {action, state});
    script.waitForFinished(-1);
}

// The private server of firebird_test_server.sh, for as long as it lives.
class PrivateServer {
public:
    explicit PrivateServer(const QString& state) : state_(state) {
        stopOnSignal_ =
            bench::OnStopSignal([state] { RunServerScript(QStringLiteral("stop"), state); });
        RunServerScript(QStringLiteral("start"), state_);
        const TestServer started = ServerOfState(state_);
        address = started.address;
        pid = started.pid;
    }
    ~PrivateServer() {
        bench::ForgetOnStopSignal(stopOnSignal_);
        RunServerScript(QStringLiteral("stop"), state_);
    }
    QString address;
    qint64 pid = 0;

private:
    QString state_;
    int stopOnSignal_ = 0;
};

namespace {

constexpr char kUsage[] =
    "Usage: bench_transformation_run [--server] [--verify] [--pairs N]\n"
    "                                [--forced-writes on|off|both] [--batch ROWS]\n"
    "                                [--part-times] [EMITTERS DRAWINGS POINTS]\n"
    "  (defaults: 10 pairs, both, the connection's own batch, 10000 50000 1000000)\n";

// What the command line asks for.
struct Options {
    bool throughServer = false;
    bool verify = false;
    bool partTimes = false;
    int pairs = 10;
    QString forcedWrites = QStringLiteral("both");
    unsigned batch = 0;
    int emitters = 10000;
    int drawings = 50000;
    int points = 1000000;
};

// The options of `args` (the program's name first); nothing when they are not
// understood.
std::optional<Options> ParseOptions(const QStringList& args) {
    Options options;
    QList<int> sizes;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--server")) {
            options.throughServer = true;
        } else if (arg == QLatin1String("--verify")) {
            options.verify = true;
        } else if (arg == QLatin1String("--part-times")) {
            options.partTimes = true;
        } else if (arg == QLatin1String("--pairs") && hasValue) {
            options.pairs = std::max(1, args[++i].toInt(&ok));
        } else if (arg == QLatin1String("--forced-writes") && hasValue) {
            options.forcedWrites = args[++i];
            ok = QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("both")}
                     .contains(options.forcedWrites);
        } else if (arg == QLatin1String("--batch") && hasValue) {
            options.batch = args[++i].toUInt(&ok);
        } else if (!arg.startsWith(QLatin1Char('-')) && sizes.size() < 3) {
            sizes.append(arg.toInt(&ok));
            ok = ok && sizes.back() >= 0;
        } else {
            ok = false;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    if (sizes.size() == 3) {
        options.emitters = sizes[0];
        options.drawings = sizes[1];
        options.points = sizes[2];
    } else if (!sizes.isEmpty()) {
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    bench::CleanUpOnStopSignals();
    const QStringList args = [&] {
        QStringList all;
        for (int i = 0; i < argc; ++i) {
            all.append(QString::fromLocal8Bit(argv[i]));
        }
        return all;
    }();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::optional<Options> parsed = ParseOptions(args);
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool throughServer = parsed->throughServer;
    const bool verify = parsed->verify;
    const bool partTimes = parsed->partTimes;
    const int pairs = parsed->pairs;
    const QString forcedWrites = parsed->forcedWrites;
    const unsigned batch = parsed->batch;
    const int emitters = parsed->emitters;
    const int drawings = parsed->drawings;
    const int points = parsed->points;
    PrepareTestEnvironment();
    // The scratch home the test environment made for this process.
    bench::RemoveOnStopSignal(qEnvironmentVariable("HOME"));
    QCoreApplication app(argc, argv);
    QList<bool> settings;
    if (forcedWrites != QLatin1String("off")) {
        settings.append(true);
    }
    if (forcedWrites != QLatin1String("on")) {
        settings.append(false);
    }

    QTemporaryDir dir;
    bench::RemoveOnStopSignal(dir.path());
    std::unique_ptr<PrivateServer> server;
    if (throughServer) {
        server = std::make_unique<PrivateServer>(dir.filePath(QStringLiteral("server")));
        if (server->address.isEmpty()) {
            std::fprintf(stderr, "the private server did not start\n");
            return 1;
        }
        std::printf("through the server %s (loopback)\n", qPrintable(server->address));
        // The project builder and the bulk statements log in with the client
        // library's defaults; the private server's SYSDBA has this password.
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", "plumbevan");
    }
    const auto named = [&](const QString& file) {
        return server ? server->address + QLatin1Char(':') + file : file;
    };
    const QString base = dir.filePath(QStringLiteral("base.tavrin"));
    QElapsedTimer timer;
    timer.start();
    bench::BuildBenchProject(base, emitters, drawings, points);
    std::printf("project: %d emitters, %d drawing items, %d points (built in %.1f s)\n", emitters,
                drawings, points, timer.elapsed() / 1000.0);
    if (partTimes) {
        // Both parts run in this thread (embedded, the engine works in the caller's thread).
        std::printf("timed thread: %d\n", int(getpid()));
    }
    const qint64 rows = qint64(emitters) + drawings + points;
    const QString forRun = dir.filePath(QStringLiteral("run.tavrin"));
    const QString forSql = dir.filePath(QStringLiteral("sql.tavrin"));
    const auto freshCopy = [&](const QString& target) {
        QFile::remove(target);
        if (!QFile::copy(base, target)) {
            std::fprintf(stderr, "cannot copy the project to %s\n", qPrintable(target));
            std::exit(1);
        }
    };

    // Wall clock, and the CPU time of this process and of the server: the
    // machine's other load shows in the first far more than in the second.
    struct Timing {
        double wall = 0;
        double cpu = 0;     // both processes
        double server = 0;  // of which the server's
        double others = 0;  // processor time of every other process meanwhile
        double steal = 0;   // processor time the hypervisor gave elsewhere
        double iowait = 0;  // processor time idle waiting for the disk
        double from = 0;    // the monotonic clock at the start, in seconds
        double to = 0;      // and at the end
    };
    const auto monotonicNow = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const auto serverCpuNow = [&] { return server ? bench::CpuSeconds(server->pid) : 0.0; };
    const auto timed = [&](auto&& body) {
        const bench::MachineTimes machineBefore = bench::MachineTimesNow();
        const double programBefore = bench::CpuSeconds();
        const double serverBefore = serverCpuNow();
        const double from = monotonicNow();
        body();
        const double to = monotonicNow();
        const double wall = to - from;
        const double serverCpu = serverCpuNow() - serverBefore;
        const double cpu = bench::CpuSeconds() - programBefore + serverCpu;
        const bench::MachineTimes machine = bench::MachineTimesNow();
        return Timing{wall,
                      cpu,
                      serverCpu,
                      std::max(0.0, machine.busy - machineBefore.busy - cpu),
                      machine.steal - machineBefore.steal,
                      machine.iowait - machineBefore.iowait,
                      from,
                      to};
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    // How far the median of these pairs could lie from that of many more: the
    // middle 95 % of the medians of 10,000 resamples of the pairs (a fixed
    // seed, so the same pairs give the same interval).
    const auto medianInterval = [&](const std::vector<double>& values) {
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
        std::vector<double> medians(10000);
        std::vector<double> sample(values.size());
        for (double& m : medians) {
            for (double& v : sample) {
                v = values[pick(random)];
            }
            m = median(sample);
        }
        std::sort(medians.begin(), medians.end());
        return std::pair{medians[medians.size() / 40],
                         medians[medians.size() - 1 - medians.size() / 40]};
    };

    double peakMb = 0;
    quint64 exchanges = 0;
    RunCounts counts;
    QList<QPair<QString, qint64>> passes;
    const auto timedRun = [&] {
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        connection.setWalkBatch(batch);
        QuietHost host(named(forRun));
        bench::ResetPeakMemory();
        const Timing timing = timed([&] {
            host.clock.start();
            TransformationRun run(host, connection);
            if (run.execute() != RunOutcome::Succeeded) {
                std::fprintf(stderr, "the run did not succeed\n");
                std::exit(1);
            }
            counts = run.counts();
        });
        peakMb = std::max(peakMb, bench::MemoryMb("VmHWM:"));
        exchanges = connection.walkExchanges();
        passes = host.passes;
        passes.append({QString(), host.clock.nsecsElapsed()});
        return timing;
    };
    const auto timedSql = [&] { return timed([&] { BulkSqlRun(named(forSql)); }); };

    for (const bool on : settings) {
        SetForcedWrites(named(base), on);
        std::printf("forced writes %s, %d pairs:\n", on ? "on" : "off", pairs);
        std::vector<double> wallRatios;
        // The machine can only slow a part down: the fastest of each side are
        // the least disturbed.
        double fastestRun = std::numeric_limits<double>::infinity();
        double fastestSql = std::numeric_limits<double>::infinity();
        std::vector<double> cpuRatios;
        for (int pair = 0; pair < pairs; ++pair) {
            freshCopy(forRun);
            freshCopy(forSql);
            // Neither starts while the kernel still writes the other's pages back.
            ::sync();
            Timing run;
            Timing sql;
            if (pair % 2 == 0) {
                run = timedRun();
                ::sync();
                sql = timedSql();
            } else {
                sql = timedSql();
                ::sync();
                run = timedRun();
            }
            wallRatios.push_back(run.wall / sql.wall);
            fastestRun = std::min(fastestRun, run.wall);
            fastestSql = std::min(fastestSql, sql.wall);
            cpuRatios.push_back(run.cpu / sql.cpu);
            std::printf(
                "  %s first: run %.2f s (CPU %.2f s), bulk SQL UPDATE %.2f s (CPU %.2f s), "
                "ratio %.3f (CPU %.3f)\n",
                pair % 2 == 0 ? "run" : "SQL", run.wall, run.cpu, sql.wall, sql.cpu,
                wallRatios.back(), cpuRatios.back());
            if (server) {
                std::printf("    server CPU: run %.2f s, bulk SQL UPDATE %.2f s\n", run.server,
                            sql.server);
            }
            std::printf(
                "    meanwhile, run / bulk SQL UPDATE: other processes %.2f / %.2f s, "
                "steal %.2f / %.2f s, disk wait %.2f / %.2f s\n",
                run.others, sql.others, run.steal, sql.steal, run.iowait, sql.iowait);
            if (partTimes) {
                std::printf(
                    "    parts (monotonic s): run %.6f to %.6f, bulk SQL UPDATE %.6f to %.6f\n",
                    run.from, run.to, sql.from, sql.to);
            }
        }
        std::printf("  median ratio run / SQL: %.3f (CPU time %.3f)\n", median(wallRatios),
                    median(cpuRatios));
        if (pairs > 1) {
            const auto [low, high] = medianInterval(wallRatios);
            std::printf("  95 %% interval of that median (resampled pairs): %.3f to %.3f\n", low,
                        high);
            std::printf("  fastest run / fastest bulk SQL UPDATE: %.3f (%.2f s / %.2f s)\n",
                        fastestRun / fastestSql, fastestRun, fastestSql);
            std::vector<double> runFirst;
            std::vector<double> sqlFirst;
            for (std::size_t i = 0; i < wallRatios.size(); ++i) {
                (i % 2 == 0 ? runFirst : sqlFirst).push_back(wallRatios[i]);
            }
            std::printf("  median ratio by order: run first %.3f, SQL first %.3f\n",
                        median(runFirst), median(sqlFirst));
        }
    }

    std::printf("last run: %lld + %lld + %lld rows changed\n",
                static_cast<long long>(counts.emitters), static_cast<long long>(counts.drawings),
                static_cast<long long>(counts.points));
    for (qsizetype i = 0; i + 1 < passes.size(); ++i) {
        std::printf("  %-8s pass: %.2f s\n", qPrintable(passes[i].first),
                    (passes[i + 1].second - passes[i].second) / 1e9);
    }
    std::printf("peak memory during the runs: %.1f MB\n", peakMb);
    // Embedded, an exchange is a call into the engine in this process, not a
    // round trip.
    std::printf("walk exchanges (%s): %llu, %.4f per row, %.0f per million rows\n",
                server ? "round trips through the server" : "calls into the embedded engine",
                static_cast<unsigned long long>(exchanges), double(exchanges) / double(rows),
                1e6 * double(exchanges) / double(rows));
    if (verify && VerifyRun(named(base), named(forRun)) != 0) {
        std::fprintf(stderr, "the run's stored values differ from the independent computation\n");
        return 1;
    }
    return 0;
}
