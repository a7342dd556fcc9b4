#include "ui/Ending.h"

#include <utility>

namespace ui {

namespace {

bool ending = false;
int keeps = 0;
std::function<void(bool)> notice;
EndingWatch* watches = nullptr; // the innermost box's first

} // namespace

bool isEnding() { return ending; }

void beginEnding()
{
    if (ending)
        return;
    ending = true;
    if (notice)
        notice(true);
    // a watch goes when its box's event loop returns, which is after this call
    for (EndingWatch* w = watches; w; w = w->next_)
        w->onEnd_();
}

void cancelEnding()
{
    ending = false;
    if (notice)
        notice(false);
}

void setEndingNotice(std::function<void(bool ending)> onChange) { notice = std::move(onChange); }

EndingWatch::EndingWatch(std::function<void()> onEnd) : onEnd_(std::move(onEnd)), next_(watches) { watches = this; }

EndingWatch::~EndingWatch() { watches = next_; }

KeepBoxes::KeepBoxes() { ++keeps; }

KeepBoxes::~KeepBoxes() { --keeps; }

bool boxesKept() { return keeps > 0; }

} // namespace ui
