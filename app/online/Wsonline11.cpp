#include "app/online/Wsonline11.h"

#include "library/Kosync.h"
#include "ui/Guard.h"
#include "ui/Mnemonics.h"
#include "ui/Prompts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace verdolux {

namespace {

// owned by the application, not by the window: the run's end comes also when the window is gone
void applicationTimer(int ms, std::function<void()> then)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer of seconds may end up to 5 % early
    QObject::connect(timer, &QTimer::timeout, timer, [timer, then = std::move(then)] {
        timer->deleteLater();
        ui::guard(then);
    });
    timer->start(ms);
}

} // namespace

TCommandSender::TNotSent tellNotSent(QWidget* window)
{
    // Through the request queue, whose lock orders the copy made on the sender's thread before its use on
    // the GUI thread (Qt's own queue does so out of ThreadSanitizer's sight); the request waits for nothing.
    return [alive = QPointer<QWidget>(window)](const std::string&) {
        ko::synchronize(
            nullptr,
            [alive](ko::TBase*) {
                if (alive)
                    ui::guard([] {
                        ui::prompts().message(ui::MsgKind::Error, "The command was not sent to the device.",
                                              ui::Buttons::Ok);
                    });
            },
            false);
    };
}

TfmOnline11::TfmOnline11(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint), wait(applicationTimer),
      btOJIP(new QPushButton("OJIP", this)), btOJIPR(new QPushButton("OJIP-R", this)),
      btOJIPB(new QPushButton("OJIP-B", this))
{
    setObjectName("fmOnline11");
    setWindowTitle("Online Control");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(150, 139);
    btOJIP->setObjectName("btOJIP");
    btOJIPR->setObjectName("btOJIPR");
    btOJIPB->setObjectName("btOJIPB");
    btOJIP->setGeometry(16, 24, 121, 25);
    btOJIPR->setGeometry(16, 64, 121, 25);
    btOJIPB->setGeometry(16, 104, 121, 25);
    connect(btOJIP, &QPushButton::clicked, this, [this] { btOJIPClick(); });
    connect(btOJIPR, &QPushButton::clicked, this, [this] { btOJIPRClick(); });
    connect(btOJIPB, &QPushButton::clicked, this, [this] { btOJIPBClick(); });
    ui::assignMnemonics(*this);
}

void TfmOnline11::run(int index)
{
    // one run at a time
    setEnabled(false);
    QPointer<TfmOnline11> self(this);
    auto ended = [self] {
        if (self)
            self->setEnabled(true);
    };
    if (!ui::guard([&] { runFixedProtocol(sender_.get(), index, setState, wait, ended); }))
        ended();
}

void TfmOnline11::btOJIPClick() { run(0); }

void TfmOnline11::btOJIPRClick() { run(1); }

void TfmOnline11::btOJIPBClick() { run(2); }

} // namespace verdolux
