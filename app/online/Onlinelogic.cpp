/*
 * Holds the widget-free rules of the online window: value ranges and number entry, the placing of
 * controls on tabs, and docking. The arrange functions reduce the controls to one common cell size
 * and draw cells from a single TLayout, whose cursor carries the position from one cell to the
 * next. The docking functions are plain arithmetic on screen coordinates and keep no state.
 */
#include "app/online/Onlinelogic.h"

#include "app/online/Kolayout.h"
#include "library/Kobase.h"
#include "library/Komath.h"

#include <algorithm>
#include <charconv>

namespace verdolux {

// ---- value controls and clock display

int mirrored(int minimum, int maximum, int v) { return maximum + minimum - v; }

int clampTo(int v, int minimum, int maximum) { return v > maximum ? maximum : v < minimum ? minimum : v; }

// The limit is inclusive: a range of 0 to 20 qualifies, 0 to 21 does not.
bool usesUpDown(const SValue& v) { return v.maximum - v.minimum <= 20; }

int tickFrequency(const SValue& v) { return (v.maximum - v.minimum) / 10; }

std::string valueLabel(const SValue& v)
{
    std::string label = ko::intToString(v.minimum) + " - " + ko::intToString(v.maximum);
    if (!v.unit.empty())
        label += " [" + v.unit + "]";
    return label;
}

std::string digitsOnly(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

int editNumber(const std::string& text, int minimum, int maximum)
{
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number too large even for long long is still clamped by its sign. Reading text[0] is fine,
    // as an empty text never yields this error code.
    if (ec == std::errc::result_out_of_range)
        return text[0] == '-' ? minimum : maximum;
    // Comparing end with the text's end rejects trailing characters such as "12x"; from_chars
    // itself accepts no leading space or plus sign.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ko::ConvertError("'" + ko::escapeBytes(text) + "' is not a valid integer value");
    return v > maximum ? maximum : v < minimum ? minimum : int(v);
}

DateTime nextSecond(const DateTime& t) { return ko::platform::decodeDateTime(ko::platform::encodeDateTime(t) + 1); }

// ---- arrangement

namespace {

// Takes the largest width and the largest height separately: 60 x 25 and 90 x 20 give 90 x 25. An
// empty list gives 0 x 0.
void fold(const TSizes& controls, int& w, int& h)
{
    w = h = 0;
    for (auto [cw, ch] : controls) {
        w = TLayout::maxWidth(w, cw);
        h = TLayout::maxHeight(h, ch);
    }
}

TCell nextCell(TLayout& layout, int kind, int w, int h, int n)
{
    TCell c{0, 0, w, h};
    // The result is ignored because false may just mean that this cell ended its row.
    layout.place(kind, w, h, n, c.left, c.top);
    return c;
}

} // namespace

TArrangement arrangeControls(int kind, const TSizes& controls)
{
    TArrangement a;
    TLayout layout;
    int w, h;
    fold(controls, w, h);
    const int n = int(controls.size());
    layout.windowSize(kind, w, h, n, a.boxWidth, a.boxHeight);
    for (int i = 0; i < n; ++i)
        a.cells.push_back(nextCell(layout, kind, w, h, n));
    return a;
}

TArrangement arrangeValues(const TSizes& valueBoxes, int choices)
{
    TArrangement a;
    TLayout layout;
    int w = 90, h = 145;
    if (!valueBoxes.empty())
        fold(valueBoxes, w, h);
    // Boxes and choices are counted together because the first place call fixes the grid shape;
    // the choices then continue where the boxes stopped.
    const int n = int(valueBoxes.size()) + choices;
    for (std::size_t i = 0; i < valueBoxes.size(); ++i)
        a.cells.push_back(nextCell(layout, 0, w, h, n));
    layout.windowSize(0, w, h, n, a.boxWidth, a.boxHeight);
    for (int i = 0; i < choices; ++i)
        a.cells.push_back(nextCell(layout, 0, w, h, n));
    return a;
}

// ---- docking

std::optional<std::pair<int, int>> dockPlace(int mode, const TScreenRect& main, int width, int height, int bottomBand)
{
    const int left = main.left + main.width - width;
    if (mode == 1)
        return std::make_pair(left, main.top + main.height - bottomBand - height);
    if (mode == 2)
        return std::make_pair(left, main.top + 20);
    return std::nullopt;
}

std::pair<int, int> insideScreen(std::pair<int, int> place, int width, int height, const TScreenRect& screen)
{
    // The outer max wins when the window exceeds the room, which pins it to the near edge.
    // Position 900 with size 200 in a room of 0 to 1000 becomes 800.
    auto within = [](int at, int size, int from, int room) { return std::max(from, std::min(at, from + room - size)); };
    return {within(place.first, width, screen.left, screen.width),
            within(place.second, height, screen.top, screen.height)};
}

int dockModeAfterMove(int mode, int top, int height, int mainTop, int mainClientHeight)
{
    // Compares centres: top 100 and height 200 give 200, above a main middle of 300, so mode 1
    // becomes 2. Equal centres keep the mode.
    const int c = top + height / 2;
    const int m = mainTop + mainClientHeight / 2;
    if (mode == 1 && c < m)
        return 2;
    if (mode == 2 && c > m)
        return 1;
    return mode;
}

} // namespace verdolux
