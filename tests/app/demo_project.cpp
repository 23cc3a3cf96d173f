// Not a test: makes the small project of the README's pictures.
//   demo_project <out.tavrin>
// A site of some 300 by 200 metres near the origin: six stacks with their
// symbols, the outlines of three buildings as drawing items, and the points
// of the site fence, of a grid and of the ground's roughness.
#include <QCoreApplication>

#include <cmath>
#include <cstdio>

#include "project_fixture.h"
#include "test_environment.h"

using namespace obroty::test;

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: demo_project <out.tavrin>\n", stderr);
        return 2;
    }
    ProjectSpec spec = StandardProject();
    auto& emitters = spec.table(QStringLiteral("EMITORY")).rows;
    emitters.clear();
    const double stacks[][2] = {{210, 150}, {245, 162}, {300, 240},
                                {352, 118}, {390, 205}, {420, 270}};
    int id = 1;
    for (const auto& [x, y] : stacks) {
        emitters.push_back({id, QStringLiteral("Emitor %1").arg(id), x, y, x + 4, y + 4, 30.0});
        ++id;
    }
    auto& drawings = spec.table(QStringLiteral("RYSUNKI")).rows;
    drawings.clear();
    const double buildings[][4] = {{190, 120, 60, 40}, {280, 200, 80, 30}, {370, 90, 50, 70}};
    id = 1;
    for (const auto& [x0, y0, w, h] : buildings) {
        for (double t = 0; t < 2 * (w + h); t += 5) {
            const double x = t < w           ? x0 + t
                             : t < w + h     ? x0 + w
                             : t < 2 * w + h ? x0 + (2 * w + h - t)
                                             : x0;
            const double y = t < w           ? y0
                             : t < w + h     ? y0 + (t - w)
                             : t < 2 * w + h ? y0 + h
                                             : y0 + (2 * (w + h) - t);
            drawings.push_back({id++, x, y, 0.0, "budynek"});
        }
    }
    auto& points = spec.table(QStringLiteral("PUNKTY")).rows;
    points.clear();
    id = 1;
    // The fence (type 1), every 8 m round 150..460 x 60..310.
    for (double t = 0; t < 2 * (310 + 250); t += 8) {
        const double x = t < 310 ? 150 + t : t < 560 ? 460 : t < 870 ? 460 - (t - 560) : 150;
        const double y = t < 310 ? 60 : t < 560 ? 60 + (t - 310) : t < 870 ? 310 : 310 - (t - 870);
        points.push_back({id++, 1, x, y, x + 1.5, y + 1.5, "ogrodzenie"});
    }
    // A grid (type 3) every 20 m, and the ground's roughness (type 9) in between.
    for (double x = 160; x <= 450; x += 20) {
        for (double y = 70; y <= 300; y += 20) {
            points.push_back({id++, 3, x, y, Null, Null, "siatka"});
            const double jitter = std::fmod(x * 7.31 + y * 3.17, 9.0);
            points.push_back(
                {id++, 9, x + 6 + jitter, y + 11 - jitter / 2, Null, Null, "szorstkość"});
        }
    }
    CreateProject(app.arguments()[1], spec);
    return 0;
}
