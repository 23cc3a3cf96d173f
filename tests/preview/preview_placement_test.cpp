/*
 * Checks PlacePreviewWindow, which places the preview window from the main window's frame, the
 * screen's available area, the wanted size and a smallest size. Each case gives the exact expected
 * rectangle, and every result must also lie within the available area.
 */
#include "preview/preview_placement.h"

#include <gtest/gtest.h>

using namespace obroty;

namespace {

// All rectangles are in the same screen coordinates, so a second screen has its own non-zero
// origin.
struct PlacementCase {
    const char* name;
    QRect mainFrame;
    QRect available;
    QSize wanted;
    QRect expected;
};

// The smallest preview size passed to every case.
constexpr QSize kSmallest(480, 360);

// Worked example: in the first case the main frame ends at 100 + 520 = 620 and the preview starts
// at 628, leaving 8 pixels. In the second it ends at 332 + 960 = 1292, 8 pixels short of the frame
// at 1300. When the preview is larger than the screen it starts at 40 + 520 + 8 = 568 and fills
// the remaining 1032 x 1000.
const PlacementCase kCases[] = {
    {"room on the right",
     {100, 100, 520, 600},
     {0, 0, 1920, 1040},
     {960, 680},
     {628, 100, 960, 680}},
    {"the main window at the right edge: on its left",
     {1300, 100, 520, 600},
     {0, 0, 1920, 1040},
     {960, 680},
     {332, 100, 960, 680}},
    // Scale factor 2 on a 3200 x 2000 screen: 1600 x 1000 logical pixels, and
    // a preview asked for at 1920 x 1360.
    {"larger than the screen: beside, as wide and tall as there is room",
     {40, 30, 520, 640},
     {0, 0, 1600, 1000},
     {1920, 1360},
     {568, 0, 1032, 1000}},
    {"less room than wanted on either side: narrower, beside on the freer one",
     {600, 100, 520, 600},
     {0, 0, 1500, 900},
     {960, 680},
     {0, 100, 592, 680}},
    {"too little room beside: over the main window, flush with the screen's right edge",
     {340, 100, 520, 600},
     {0, 0, 1200, 900},
     {960, 680},
     {240, 100, 960, 680}},
    {"freer on the left: over the main window from the screen's left edge",
     {450, 100, 520, 600},
     {0, 0, 1000, 900},
     {960, 680},
     {0, 100, 960, 680}},
    {"a small screen: the whole of it",
     {0, 0, 520, 450},
     {0, 0, 800, 500},
     {960, 680},
     {0, 0, 800, 500}},
    {"a second screen with its own origin and a task bar at the top",
     {2000, 50, 520, 600},
     {1920, 40, 1600, 860},
     {960, 680},
     {2528, 50, 960, 680}},
    {"a main window low on the screen: the preview is lifted to fit",
     {100, 700, 520, 300},
     {0, 0, 1920, 1040},
     {960, 680},
     {628, 360, 960, 680}},
    {"a main window partly off the screen's left edge",
     {-300, 50, 520, 600},
     {0, 0, 1920, 1040},
     {960, 680},
     {228, 50, 960, 680}},
};

TEST(PreviewPlacementTest, BesideTheMainWindowWhenThereIsRoomAndAlwaysWithinTheScreen) {
    for (const PlacementCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PlacePreviewWindow(c.mainFrame, c.available, c.wanted, kSmallest);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(c.available.contains(placed));
    }
}

}  // namespace
