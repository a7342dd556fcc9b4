// SIGTERM and SIGINT as a request on the GUI thread, so that a program asked to end (a logout, kill,
// Ctrl+C in its terminal) shuts down in order instead of dying where it stands.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ui {

// While it exists, a SIGTERM or SIGINT runs onSignal in the event loop of the GUI thread: signals that
// arrive together make one call, one that arrives during the call makes the next. Its destruction
// restores the former handlers. One at a time; make it after the application object.
class TermSignals : public QObject {
public:
    explicit TermSignals(std::function<void()> onSignal);
    ~TermSignals() override;
    TermSignals(const TermSignals&) = delete;
    TermSignals& operator=(const TermSignals&) = delete;

private:
    void readPipe();

    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace ui
