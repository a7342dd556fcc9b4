#include "app/online/Wsonline11.h"

#include "ui/Guard.h"
#include "ui/Job.h"

#include <QPushButton>

#include <chrono>
#include <thread>

namespace verdolux {

TfmOnline11::TfmOnline11(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint),
      // the window stays live while the device runs the protocol
      wait([](int ms) { ui::runJob([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }); }),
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
}

void TfmOnline11::run(int index)
{
    // one run at a time
    setEnabled(false);
    ui::guard([&] { runFixedProtocol(sender_.get(), index, setState, wait); });
    setEnabled(true);
}

void TfmOnline11::btOJIPClick() { run(0); }

void TfmOnline11::btOJIPRClick() { run(1); }

void TfmOnline11::btOJIPBClick() { run(2); }

} // namespace verdolux
