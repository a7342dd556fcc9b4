#include "ui/Job.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <thread>

namespace ui {

void runJob(const std::function<void()>& job)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        job();
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // delivered by whichever event loop the GUI thread runs; the loop stops once it is its own again.
        // An event that only Qt reads, rather than a queued call whose slot object is read by code of
        // ours: Qt's queue orders it, out of ThreadSanitizer's sight.
        QCoreApplication::postEvent(&loop, new QEvent(QEvent::Quit));
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ui
