// The online window's logic that needs no widgets: the rules of the value controls and the clock
// display, the arrangement of the tabs and the docking of the window.
#pragma once

#include "device/Onlineform.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace verdolux {

// The value controls. A track bar counts down from the maximum: position and value mirror each other.
int mirrored(int minimum, int maximum, int v);
// v within [minimum, maximum]
int clampTo(int v, int minimum, int maximum);
bool usesUpDown(const SValue& v);
int tickFrequency(const SValue& v);
// "0 - 100 [%]", or "0 - 100" without a unit
std::string valueLabel(const SValue& v);
// the decimal digits of a text, nothing else
std::string digitsOnly(const std::string& text);
// The number an edit holds, clamped to the device's range; raises ko::ConvertError for a text that is
// no number.
int editNumber(const std::string& text, int minimum, int maximum);

// The clock display one tick (a second) later; the date follows at midnight.
DateTime nextSecond(const DateTime& t);

// Arrangement of a tab: the scroll box's client size and one cell per control.
struct TCell {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const TCell&, const TCell&) = default;
};

struct TArrangement {
    int boxWidth = 0, boxHeight = 0;
    std::vector<TCell> cells;
};

using TSizes = std::vector<std::pair<int, int>>; // width, height of each control

// Switches and Time (kind 0), Protocols (kind 1): every control measured and placed in child order.
TArrangement arrangeControls(int kind, const TSizes& controls);
// Values: the value boxes first, then `choices` choice groups, all of the value boxes' size (90 x 145
// when there is no value box).
TArrangement arrangeValues(const TSizes& valueBoxes, int choices);

// Docking to the main window's right edge; screen coordinates.
struct TScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The window's top-left for a dock mode (1 bottom right, 2 top right); nothing for any other mode. At the
// bottom it stays clear of the band of that height at the main window's bottom edge (its status bar).
std::optional<std::pair<int, int>> dockPlace(int mode, const TScreenRect& main, int width, int height,
                                             int bottomBand = 0);
// A top-left moved the least for a window of that size to lie inside the screen's area; the top-left
// corner of the area when the window is larger.
std::pair<int, int> insideScreen(std::pair<int, int> place, int width, int height, const TScreenRect& screen);
// The dock mode after the user moved the window: a centre above the main window's middle docks it at
// the top, one below at the bottom; one move flips the mode at most once.
int dockModeAfterMove(int mode, int top, int height, int mainTop, int mainClientHeight);

} // namespace verdolux
