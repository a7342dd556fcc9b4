/*
 * Builds the main window and keeps it in step with the device. A state change in the device module
 * leads to a refresh, which copies the module into a plain status value, lets free functions
 * derive command flags and panel texts from it, and then applies those to the widgets. The count
 * of running operations overrides the flags, so commands stay disabled while one waits. The
 * window's place is read from the settings at construction and corrected once when the real frame
 * is known. The device module is reached through a global pointer that may be null, so it is
 * tested before use.
 */
#include "app/Wsmain.h"

#include "app/Wsabout.h"
#include "app/Wsdataform.h"
#include "app/Wsgeneral.h"
#include "app/online/Wsonlineform.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "library/Komath.h"
#include "platform/Paths.h"
#include "ui/Ending.h"
#include "ui/Guard.h"
#include "ui/Label.h"
#include "ui/Mnemonics.h"
#include "ui/PictureBox.h"
#include "ui/Prompts.h"
#include "ui/Text.h"
#include "ui/WindowPlace.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TfmMain* fmMain = nullptr;

namespace {

using verdolux::TDevice;
using verdolux::TFeature;

// The name goes into the path unchecked, so a name that comes from a device has to pass
// isPictureName first.
QString pictureFile(const std::string& name)
{
    return ui::pathToQString(ko::platform::Paths::resourceDir() + "/Image/" + name + ".bmp");
}

// How long a close during a command lets the device end what it does before its waits end.
constexpr int kCloseGraceMs = 1000;

// The window's place at its last close: its frame's top-left, its client size.
const char* const kPlaceSection = "Window";
// The limit also keeps coordinate sums in range: 1048576 for a position plus 1048576 for a size is
// far below what an int holds.
constexpr int kPlaceLimit = 1 << 20; // pixels; a setting beyond it is no place of a window

// A missing file gives a null pixmap, which updateStatusBar can cache and test like a loaded one.
QPixmap loadPicture(const QString& file) { return QFileInfo(file).isFile() ? QPixmap(file) : QPixmap(); }

} // namespace

// Every flag needs the idle state, so a search, transfer or busy device turns them all off. An
// idle module without a connected device still allows loading, saving and the settings, since
// these need no feature of it.
TMenuFlags menuFlags(const TDeviceStatus& d, bool tab, bool any)
{
    bool idle = d.state == TDevice::kIdle;
    bool normal = idle && !d.bootMode;
    // The empty braces start every flag at false, so a flag left unassigned below means a disabled
    // command.
    TMenuFlags f{};
    f.load = idle;
    f.save = f.exportText = f.exportJSON = f.close = idle && tab;
    f.closeAll = idle && any;
    f.download = normal && d.has(TFeature::download);
    f.erase = normal && d.has(TFeature::erase);
    f.onlineControl = normal && d.has(TFeature::online);
    f.deviceID = idle;
    // This tests idle and not normal: a device in boot mode can still take firmware, while
    // download, erase and online control are off even if it supports them.
    f.updateFirmware = idle && d.has(TFeature::firmware);
    f.settings = idle;
    f.attachGPS = idle && tab;
    f.debugFileVisible = idle;
    return f;
}

// Pure function of the status. The gauge and cursor are optional values: left empty, they tell
// updateStatusBar to keep what is shown, which differs from false.
TStatusView statusView(const TDeviceStatus& d)
{
    TStatusView v;
    // the device's own texts as the log writes them: a control character draws no second line
    v.panel1 = "Device: " + (d.name.empty() ? std::string("Not Connected") : ko::escapeBytes(d.name));
    // Just one reason is added, the first that applies: a missing port comes before a port that is
    // no serial line, and that before no port being set.
    if (d.name.empty() && !d.missingPort.empty())
        v.panel1 += ", " + d.missingPort + " not found";
    else if (d.name.empty() && !d.notSerialPort.empty())
        v.panel1 += ", " + d.notSerialPort + " not a serial port";
    else if (d.name.empty() && d.noPortSet)
        v.panel1 += ", no port set";
    if (!d.name.empty())
        v.panel2 = "Version: " + ko::escapeBytes(d.version);
    // Searching decides the cursor but not the gauge, and a busy device decides neither, so both
    // carry over from the state before. Idle is the state that resets the two, so a transfer has
    // to end in it for the gauge to go away.
    switch (d.state) {
    case TDevice::kSearching:
        v.busyCursor = true;
        v.panel3 = "Searching on " + d.port;
        break;
    case TDevice::kIdle:
        v.gaugeVisible = false;
        v.busyCursor = false;
        // Without a name there is no device whose memory could be reported, so the third panel
        // stays empty.
        if (d.name.empty())
            break;
        // Boot mode hides the memory figures, and an unreadable answer hides them too, because
        // memLast would then be no real count. Otherwise 512 used of 2048 reads "512 of 2048 Bytes
        // used".
        if (d.bootMode)
            v.panel3 = "Boot Mode";
        else if (d.memLastUnread)
            v.panel3 = "Used memory could not be read";
        else
            v.panel3 = ko::strFormat("%d of %d Bytes used", d.memLast, d.memSize);
        break;
    case TDevice::kDownloading:
        v.busyCursor = true;
        v.gaugeVisible = true;
        v.panel3 = "Download data";
        break;
    case TDevice::kUploading:
        v.busyCursor = true;
        v.gaugeVisible = true;
        v.panel3 = "Uploading program";
        break;
    case TDevice::kBusy: v.panel3 = "Busy"; break;
    default: break;
    }
    return v;
}

std::string programName(const std::string& programFile)
{
    // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole string is kept.
    // "/opt/tool.exe" becomes "tool.exe" here and "tool" below.
    std::string name = programFile.substr(programFile.rfind('/') + 1);
    auto exe = name.find(".exe");
    return exe == std::string::npos ? name : name.substr(0, exe);
}

// The name comes from the device and becomes part of a file path. Slashes and backslashes fail the
// character test and ".." is refused separately, so the path stays in the picture folder. An empty
// name is refused as well.
bool isPictureName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // Read as unsigned char and compared with ASCII ranges, so the result does not depend on the
    // locale and bytes above 127 are refused.
    for (unsigned char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// Creates the widgets first, then the connections, and places the window last, because
// placeOnScreen asks the finished menu bar for its height. Actions start enabled; their proper
// state comes with the first refresh, which attachDevice makes.
TfmMain::TfmMain(QWidget* owner) : QMainWindow(owner)
{
    setObjectName("fmMain");

    // menus
    auto item = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    auto menu = [this](const char* name, const char* caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(name);
        return m;
    };
    File1 = menu("File1", "File");
    meLoad = item(File1, "meLoad", "Load");
    meSave = item(File1, "meSave", "Save");
    meExport = item(File1, "meExport", "Export");
    meExportJSON = item(File1, "meExportJSON", "Export to JSON");
    meClose = item(File1, "meClose", "Close");
    meCloseAll = item(File1, "meCloseAll", "Close All");
    File1->addSeparator();
    meExit = item(File1, "meExit", "Exit");
    meDevice = menu("meDevice", "Device");
    meDownload = item(meDevice, "meDownload", "Download");
    meErase = item(meDevice, "meErase", "Erase Memory");
    meDevice->addSeparator();
    meOnlineControl = item(meDevice, "meOnlineControl", "Online Control");
    meAttachGPSFile = item(meDevice, "meAttachGPSFile", "Attach GPS File");
    meDebugFile = item(meDevice, "meDebugFile", "Debug File");
    meSetup = menu("meSetup", "Setup");
    meDeviceID = item(meSetup, "meDeviceID", "Device ID");
    meDeviceID->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    meUpdateFirmware = item(meSetup, "meUpdateFirmware", "Update Firmware From File");
    UpdateFirmvareviaHalvornserver =
        item(meSetup, "UpdateFirmvareviaHalvornserver", "Update Firmvare via Halvorn Server");
    // updateMenus sets only the enabled state of this entry, so a refresh does not bring it back
    // into view.
    UpdateFirmvareviaHalvornserver->setVisible(false);
    meSettings = item(meSetup, "meSettings", "Settings");
    Help1 = menu("Help1", "Help");
    meAbout = item(Help1, "meAbout", "About");
    ui::keyboardMenus(*menuBar());

    // tool panel
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(49);
    auto* tools = new QVBoxLayout(Panel1);
    tools->setContentsMargins(6, 6, 6, 6);
    auto button = [this, tools](const char* name, const char* hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(36, 36);
        b->setAutoRaise(true);
        tools->addWidget(b);
        return b;
    };
    btDownload = button("btDownload", "Download", QStyle::SP_ArrowDown);
    btOpen = button("btOpen", "Load", QStyle::SP_DialogOpenButton);
    btSave = button("btSave", "Save", QStyle::SP_DialogSaveButton);
    btExport = button("btExport", "Export", QStyle::SP_FileDialogDetailedView);
    tools->addStretch();

    // the background picture shows while the hidden page control leaves the area free
    imgBackground = new ui::PictureBox(this);
    imgBackground->setObjectName("imgBackground");
    imgBackground->setPicture(loadPicture(pictureFile("backgroundAll")));
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->hide();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(Panel1);
    auto* area = new QGridLayout;
    // Picture and page control share one grid cell, so whichever is visible fills the area;
    // updatePages shows the page control once it has a tab.
    area->addWidget(imgBackground, 0, 0);
    area->addWidget(PageControl, 0, 0);
    row->addLayout(area, 1);
    setCentralWidget(central);

    // status bar: three text panels, each as wide as its text (cut, with the whole text as its tooltip,
    // when the window is too narrow), and the gauge's panel, which takes the rest of the width
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    static const char* const names[3] = {"panel1", "panel2", "panel3"};
    for (int i = 0; i < 3; ++i) {
        panels[i] = new ui::ElidedLabel(StatusBar, names[i]);
        panels[i]->setContentsMargins(2, 0, 12, 0); // apart from the next panel
        StatusBar->addWidget(panels[i]);
    }
    panels[0]->setText("Device: Not Connected");
    panels[1]->setText("Version: ");
    gaugePanel = new QWidget(StatusBar);
    gaugePanel->setObjectName("panel4");
    gaugePanel->setMinimumWidth(50);
    StatusBar->addWidget(gaugePanel, 1);
    auto* gaugeLayout = new QHBoxLayout(gaugePanel);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    gauge = new QProgressBar(gaugePanel);
    gauge->setObjectName("gauge");
    // The range matches the percentages that onProgress clamps to 0 to 100.
    gauge->setRange(0, 100);
    gauge->setValue(0);
    QPalette blue = gauge->palette();
    blue.setColor(QPalette::Highlight, Qt::blue);
    gauge->setPalette(blue);
    gauge->hide();
    gaugeLayout->addWidget(gauge);
    btCancelDownload = new QPushButton("Cancel", gaugePanel);
    btCancelDownload->setObjectName("btCancelDownload");
    btCancelDownload->hide();
    gaugeLayout->addWidget(btCancelDownload);
    closeGrace_.setSingleShot(true);
    closeGrace_.setInterval(kCloseGraceMs);
    // The state is read when the timer fires, not when it starts. An upload running at that moment
    // keeps its waits, since cutting it short would leave the firmware half written.
    connect(&closeGrace_, &QTimer::timeout, this, [] {
        if (verdolux::TDevice* device = verdolux::Device; device && device->state() != TDevice::kUploading)
            device->port()->setWaitsEnded(true);
    });
    // cancel_ is set only while a TCancellable exists, and calling an empty std::function would
    // throw, hence the test.
    connect(btCancelDownload, &QPushButton::clicked, this, [this] {
        if (cancel_)
            ui::guard(cancel_);
    });
    setStatusBar(StatusBar);

    connect(meAbout, &QAction::triggered, this, [this] { ui::guard([this] { meAboutClick(); }); });
    connect(meSettings, &QAction::triggered, this, [this] { ui::guard([this] { meSettingsClick(); }); });
    connect(meExit, &QAction::triggered, this, [this] { ui::guard([this] { meExitClick(); }); });
    connect(meDeviceID, &QAction::triggered, this, [this] { ui::guard([this] { meDeviceIDClick(); }); });
    connectCommands();

    setWindowTitle(ui::pathToQString(programName(ko::platform::Paths::programFile())));
    placeOnScreen();
}

void TfmMain::placeOnScreen()
{
    const ko::platform::IniRegistry settings;
    // A missing entry reads as 0. The lower bound is 0 for sizes, so a negative width counts as
    // none, but negative for positions, since a screen left of or above the primary one has
    // negative coordinates.
    auto setting = [&settings](const char* name, int low) {
        return std::clamp(settings.readInteger(kPlaceSection, name, 0), low, kPlaceLimit);
    };
    const QSize remembered(setting("Width", 0), setting("Height", 0));
    const QMargins frame = ui::frameMargins(*this);
    // A size with either side 0 is empty, so the first start, or a damaged entry, falls through to
    // the centred default.
    if (!remembered.isEmpty()) {
        ui::placeFrame(*this, QRect(QPoint(setting("Left", -kPlaceLimit), setting("Top", -kPlaceLimit)),
                                    remembered.grownBy(frame)));
        return;
    }
    // The menu bar's height is added so that 600 pixels remain below it: with a bar 22 high the
    // client area is 800 by 622 before the frame is added.
    QRect centred(QPoint(), QSize(800, 600 + menuBar()->sizeHint().height()).grownBy(frame));
    if (const QScreen* s = screen())
        centred.moveCenter(s->availableGeometry().center());
    ui::placeFrame(*this, centred);
}

// Stores the frame's corner but the client's size, the form placeOnScreen expects. With margins of
// 8 left and 30 on top, a client area at (108, 130) is stored as (100, 100), and the next start
// adds the margins to the size again. Changing one of the two methods alone would make the window
// drift or grow from run to run.
void TfmMain::rememberPlace()
{
    // the place it takes when not maximised
    const QRect normal = normalGeometry();
    const QMargins frame = ui::frameMargins(*this);
    try {
        ko::platform::IniRegistry settings;
        settings.writeInteger(kPlaceSection, "Left", normal.left() - frame.left());
        settings.writeInteger(kPlaceSection, "Top", normal.top() - frame.top());
        settings.writeInteger(kPlaceSection, "Width", normal.width());
        settings.writeInteger(kPlaceSection, "Height", normal.height());
    } catch (const ko::Exception&) {
        // logged; the next start places the window as the first did
    }
}

// Called from both the show and the move event. While frame and client geometry are equal the
// frame is not known yet, and the check stays pending for a later move.
void TfmMain::fitShownFrame()
{
    // The frame becomes known at the show, or with the first move after it, when the window system has
    // added it: the place given with an estimate of it is corrected once.
    if (!framePending_ || !isVisible() || frameGeometry() == geometry())
        return;
    // Cleared before placeFrame, because moving the window raises another move event that enters
    // this method again.
    framePending_ = false;
    const QRect frame = frameGeometry();
    const QRect area = ui::availableArea(*this, frame);
    if (!area.isEmpty() && !area.contains(frame))
        ui::placeFrame(*this, frame);
}

// The override cursor belongs to the application, not to this window, so a wait cursor still set
// has to be taken back here.
TfmMain::~TfmMain()
{
    closeOnlineForm();
    setBusyCursor(false);
}

// Takes a snapshot, so the rest of a refresh works from one consistent set of values. It relies on
// the module having a current device whenever the module exists.
TDeviceStatus deviceStatus()
{
    TDeviceStatus s;
    verdolux::TDevice* device = verdolux::Device;
    if (!device)
        return s;
    s.state = device->state();
    s.bootMode = device->isBootMode();
    verdolux::TVlDevice* current = device->device();
    // The array is indexed by the enum's value, the same way TDeviceStatus::has reads it.
    for (TFeature feature : {TFeature::download, TFeature::firmware, TFeature::erase, TFeature::online})
        s.features[int(feature)] = current->supports(feature);
    s.name = device->deviceName();
    s.version = device->version();
    s.port = device->portName();
    s.memLast = current->memLast();
    s.memSize = current->memSize();
    s.memLastUnread = !current->memLastKnown();
    s.missingPort = device->missingPort();
    s.notSerialPort = device->notSerialPort();
    s.noPortSet = device->noPortSet();
    return s;
}

// Needs the device module to exist already; without one the state handler is not installed. The
// handler captures this window, so the module must report no state change once the window is gone.
void TfmMain::attachDevice()
{
    refresh();
    if (verdolux::Device)
        verdolux::Device->onStateChange = [this] { ui::guard([this] { refresh(); }); };
    // The notice captures nothing and looks the module up at each call, so it depends neither on
    // this window's life nor on the module's.
    ui::setEndingNotice([](bool ending) {
        if (verdolux::Device)
            verdolux::Device->port()->setEnding(ending);
    });
    // The notice tells of changes from now on; an ending already under way is passed on here.
    if (verdolux::Device)
        verdolux::Device->port()->setEnding(ui::isEnding());
}

void TfmMain::refresh() { refresh(deviceStatus()); }

void TfmMain::refresh(const TDeviceStatus& device)
{
    updateMenus(device);
    updateStatusBar(device);
    updatePages();
}

// Must run again whenever operations_, the tabs or the device state change, since the flags are
// computed from all three. During an operation the blank flags also hide the Debug File entry,
// which is shown or hidden instead of greyed.
void TfmMain::updateMenus(const TDeviceStatus& device)
{
    // nothing that starts another command while one waits off the GUI thread
    const TMenuFlags f =
        operations_ > 0 ? TMenuFlags{} : menuFlags(device, PageControl->currentIndex() >= 0, PageControl->count() > 0);
    meLoad->setEnabled(f.load);
    meSave->setEnabled(f.save);
    meExport->setEnabled(f.exportText);
    meExportJSON->setEnabled(f.exportJSON);
    meClose->setEnabled(f.close);
    meCloseAll->setEnabled(f.closeAll);
    meDownload->setEnabled(f.download);
    meErase->setEnabled(f.erase);
    meOnlineControl->setEnabled(f.onlineControl);
    meDeviceID->setEnabled(f.deviceID);
    meUpdateFirmware->setEnabled(f.updateFirmware);
    UpdateFirmvareviaHalvornserver->setEnabled(f.updateFirmware);
    meSettings->setEnabled(f.settings);
    meAttachGPSFile->setEnabled(f.attachGPS);
    meDebugFile->setVisible(f.debugFileVisible);
    // The tool buttons copy the state of their menu entries, so the entries have to be set first.
    btDownload->setEnabled(meDownload->isEnabled());
    btOpen->setEnabled(meLoad->isEnabled());
    btSave->setEnabled(meSave->isEnabled());
    btExport->setEnabled(meExport->isEnabled());
    // The cast gives null both when no online window is open and when it is of another class. Its
    // tabs follow the device alone and not the operation count.
    if (auto* online = dynamic_cast<verdolux::TFormOnLine*>(onlineForm))
        online->setTabsEnabled(device.state == TDevice::kIdle && !device.bootMode);
}

void TfmMain::updateStatusBar(const TDeviceStatus& device)
{
    TStatusView v = statusView(device);
    // ASCII but for a port's name (the device's texts are escaped): shown as the system spells it
    panels[0]->setText(ui::pathToQString(v.panel1));
    panels[1]->setText(ui::toQString(v.panel2));
    panels[2]->setText(ui::toQString(v.panel3));
    // the panels take their new widths now, not at the next layout pass
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(StatusBar)})
        if (QLayout* l = w->layout())
            l->activate();
    // The picture changes only for a named device that has one. After a disconnect, or for a
    // device without a picture, the last one stays.
    if (!device.name.empty() && isPictureName(device.name)) {
        // looked up once per name: the refresh runs about once a second
        auto found = devicePictures_.find(device.name);
        // A null pixmap is stored too, so a name without a file is not looked up on disk again at
        // each refresh.
        if (found == devicePictures_.end())
            found = devicePictures_.emplace(device.name, loadPicture(pictureFile(device.name))).first;
        if (!found->second.isNull())
            imgBackground->setPicture(found->second);
    }
    // An empty optional leaves the gauge as it is; the test asks whether a value exists, and the
    // dereference gives the value.
    if (v.gaugeVisible)
        gauge->setVisible(*v.gaugeVisible);
    if (v.busyCursor)
        setBusyCursor(*v.busyCursor);
}

void TfmMain::updatePages() { PageControl->setVisible(PageControl->count() > 0); }

// addTab makes the page control the owner of the form, so the caller must not delete it
// afterwards.
void TfmMain::addDocument(TDataForm* form)
{
    int index = PageControl->addTab(form, ui::plainCaption(form->windowTitle()));
    form->show();
    PageControl->setCurrentIndex(index);
    // shown now: a message that follows (the erase after a download) appears over the document
    updatePages();
}

// Qt widgets may be touched only on the GUI thread. A call from another thread is therefore queued
// and returns at once, before the gauge has moved. Out-of-range input is clamped: 130 shows as
// 100.
void TfmMain::onProgress(int percent)
{
    const int value = std::clamp(percent, 0, 100);
    if (QThread::currentThread() == thread())
        gauge->setValue(value);
    else
        QMetaObject::invokeMethod(gauge, "setValue", Qt::QueuedConnection, Q_ARG(int, value));
}

// removeTab takes a page out without destroying it, so the page is deleted explicitly. Index 0 is
// used each time because the remaining tabs move down. Nothing is asked or saved here; unsaved
// changes have to be dealt with before.
void TfmMain::closeDocuments()
{
    while (PageControl->count() > 0) {
        QWidget* page = PageControl->widget(0);
        PageControl->removeTab(0);
        delete page;
    }
}

void TfmMain::closeOnlineForm()
{
    if (!onlineForm)
        return;
    // The callback is removed before the delete, so the dying window cannot reach back into this
    // one. Setting the pointer to null afterwards makes a second call, as from the destructor, do
    // nothing.
    onlineForm->onDestroy = nullptr;
    delete onlineForm;
    onlineForm = nullptr;
}

void TfmMain::dockOnlineForm()
{
    if (auto* online = dynamic_cast<verdolux::TFormOnLine*>(onlineForm))
        online->dock();
}

void TfmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ui::guard([this] { dockOnlineForm(); });
}

void TfmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ui::guard([this] { fitShownFrame(); });
}

// The frame check comes first, so the online window docks to the corrected place. A move while
// another window is active leaves the online window where it is.
void TfmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    ui::guard([this] {
        fitShownFrame();
        if (isActiveWindow())
            dockOnlineForm();
    });
}

// The action is stored before the button appears, so a visible Cancel has something to call. Only
// one of these may exist at a time: a second would replace the action, and its end would clear it
// for the first as well.
TfmMain::TCancellable::TCancellable(TfmMain& window, std::function<void()> cancel) : window_(window)
{
    window_.cancel_ = std::move(cancel);
    window_.btCancelDownload->show();
}

TfmMain::TCancellable::~TCancellable()
{
    window_.btCancelDownload->hide();
    window_.cancel_ = nullptr;
}

void TfmMain::meAboutClick()
{
    // Subtracting the dialog's own centre from the window's gives the top-left corner that centres
    // it: a window centre of (500, 400) and a dialog centre of (150, 100) give (350, 300).
    fmAbout->move(frameGeometry().center() - fmAbout->rect().center());
    fmAbout->exec();
}

void TfmMain::meSettingsClick()
{
    fmGeneral->move(frameGeometry().center() - fmGeneral->rect().center());
    fmGeneral->exec();
}

// Goes through the normal close event, so leaving by the menu meets the same checks as closing the
// window by its frame.
void TfmMain::meExitClick() { close(); }

void TfmMain::meDeviceIDClick()
{
    // the search stops the presence monitor, whose last exchange may still wait for the device
    if (verdolux::Device)
        operation([] { verdolux::Device->search(); });
}

// Qt keeps override cursors on a stack, and refreshes repeat the same value many times. The early
// return pushes one cursor per busy period, so the single restore really brings the normal cursor
// back.
void TfmMain::setBusyCursor(bool busy)
{
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
