// The program's ending: from an end request (a close of the main window, a logout, a termination signal)
// until the program has ended, or until the user keeps it at the question to save a document. Meanwhile
// every message box gives its safe answer by itself (Prompts.h), and no command that changes the device
// starts. GUI thread only.
#pragma once

#include <functional>

namespace ui {

bool isEnding();
// Enters the ending: the boxes showing close with their safe answers and the notice hears it. Once
// ending, nothing more.
void beginEnding();
// Leaves it: the user kept the program (Cancel at the save question); also a new run's start.
void cancelEnding();
// Told at once of every start (true) and end (false) of the ending: the device refuses its changing
// commands from the moment of the request.
void setEndingNotice(std::function<void(bool ending)> notice);

// While it exists, the start of the ending calls onEnd: a box that shows closes itself with it.
class EndingWatch {
public:
    explicit EndingWatch(std::function<void()> onEnd);
    ~EndingWatch();
    EndingWatch(const EndingWatch&) = delete;
    EndingWatch& operator=(const EndingWatch&) = delete;

private:
    std::function<void()> onEnd_;
    EndingWatch* next_; // the watch made before, an outer box's
    friend void beginEnding();
};

// While it exists, the message boxes are shown and wait for the user also while the program ends: the
// question to save a modified document, and what saving asks and tells.
class KeepBoxes {
public:
    KeepBoxes();
    ~KeepBoxes();
    KeepBoxes(const KeepBoxes&) = delete;
    KeepBoxes& operator=(const KeepBoxes&) = delete;
};

bool boxesKept();

} // namespace ui
