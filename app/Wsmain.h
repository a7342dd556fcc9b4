// The main window: menus, tool buttons, one tab per document, and the status bar that follows the device.
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

#include "device/Wsdevice.h"
#include "library/Kobase.h"
#include "ui/Prompts.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDataForm;
namespace verdolux {
class TGPSData;
class TOnlineForm;
class TVlData;
} // namespace verdolux
namespace ui {
class PictureBox;
}
namespace verdolux {
class TOnlineForm;
}

// What the window shows of the device data module.
struct TDeviceStatus {
    verdolux::TDevice::TState state = verdolux::TDevice::kIdle;
    bool bootMode = false;
    bool features[4] = {}; // by TFeature: download, firmware upload, memory erase, online control

    bool has(verdolux::TFeature feature) const { return features[int(feature)]; }
    std::string name;
    std::string version;
    std::string port;
    int memLast = 0;
    int memSize = 0;
    bool memLastUnread = false; // the device's last "ML" answer could not be read
    std::string missingPort;    // the remembered port, when the search found no such port
    std::string notSerialPort;  // the remembered port, when the search found it is no serial line
    bool noPortSet = false;     // the settings name no port to search first
};

// Which commands can be used.
struct TMenuFlags {
    bool load, save, exportText, exportJSON, close, closeAll, download, erase, onlineControl, deviceID, updateFirmware,
        settings, attachGPS, debugFileVisible;
    friend bool operator==(const TMenuFlags&, const TMenuFlags&) = default;
};

// tab: a document tab is active; any: at least one tab is open
TMenuFlags menuFlags(const TDeviceStatus& device, bool tab, bool any);

// The three text panels of the status bar, and the gauge and cursor where the state decides them.
struct TStatusView {
    std::string panel1, panel2, panel3;
    std::optional<bool> gaugeVisible;
    std::optional<bool> busyCursor;
    friend bool operator==(const TStatusView&, const TStatusView&) = default;
};

TStatusView statusView(const TDeviceStatus& device);

// The process-wide device data module as the window shows it; a blank status without one.
TDeviceStatus deviceStatus();

// The program file's name without its folder, cut before ".exe" when it holds one.
std::string programName(const std::string& programFile);

// Whether a device name may name a picture file: letters, digits, blank, '.', '_', '-', no "..".
bool isPictureName(const std::string& name);

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* owner = nullptr);
    ~TfmMain() override;

    // refresh once, then refresh at every state change of the device data module
    void attachDevice();
    // menus, status bar and tabs from the device data module
    void refresh();
    // the same from a given status
    void refresh(const TDeviceStatus& device);
    void updateMenus(const TDeviceStatus& device);
    void updateStatusBar(const TDeviceStatus& device);
    void updatePages();
    // puts the window in a new, active tab captioned with its title; the tab owns it
    void addDocument(TDataForm* form);
    // the progress of a long device operation: the gauge's position, set on the GUI thread from any thread
    void onProgress(int percent);
    // destroys the open document windows (at shutdown, before the services go)
    void closeDocuments();
    // destroys the online window without letting it call back
    void closeOnlineForm();
    // the online window tells of its own destruction
    void onlineFormDestroy() { onlineForm = nullptr; }

    void meAboutClick();
    void meSettingsClick();
    void meExitClick();
    void meDeviceIDClick();

    // document commands (Wsmaincommands.cpp)
    void btOpenClick();
    void meSaveClick();
    void meCloseClick();
    void meCloseAllClick();
    // the close query of the main window: true when it may close
    bool FormCloseQuery();
    void meExportClick();
    void meExportJSONClick();
    // destroys the tab and the document window in it
    void closeTab(int index);
    void meDebugFileClick();

    // device commands (Wsmaincommands.cpp)
    void btDownloadClick();
    void meEraseClick();
    void meUpdateFirmwareClick();
    void meOnlineControlClick();

    // Attach GPS File (Wsgpsattach.cpp): the path of the first GPS logger file on the roots of
    // ko::platform::Volumes, empty when there is none; its track, null when the import does not know it
    // (a file that cannot be opened raises)
    void meAttachGPSFileClick();
    std::string findGPSFile();
    ko::Ref<verdolux::TGPSData> loadGPSFile(const std::string& path);
    ko::Ref<verdolux::TGPSData> readGPS();

    // firmware from the update server (Wsupdate.cpp)
    void UpdateFirmvareviaHalvornserverClick();

    QWidget* Panel1;
    QToolButton* btDownload;
    QToolButton* btOpen;
    QToolButton* btSave;
    QToolButton* btExport;
    ui::PictureBox* imgBackground;
    QTabWidget* PageControl;
    QStatusBar* StatusBar;
    QLabel* panels[3] = {};
    QWidget* gaugePanel; // the fourth panel
    QProgressBar* gauge;
    QPushButton* btCancelDownload; // beside the gauge while the firmware comes from the server

    QMenu* File1;
    QAction* meLoad;
    QAction* meSave;
    QAction* meExport;
    QAction* meExportJSON;
    QAction* meClose;
    QAction* meCloseAll;
    QAction* meExit;
    QMenu* meDevice;
    QAction* meDownload;
    QAction* meErase;
    QAction* meOnlineControl;
    QAction* meAttachGPSFile;
    QAction* meDebugFile;
    QMenu* meSetup;
    QAction* meDeviceID;
    QAction* meUpdateFirmware;
    QAction* UpdateFirmvareviaHalvornserver;
    QAction* meSettings;
    QMenu* Help1;
    QAction* meAbout;

    // the open online-control window, or null
    verdolux::TOnlineForm* onlineForm = nullptr;

protected:
    // keep a docked online window at the window's edge; the show and the first move after it keep the
    // frame within the screen
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // where the last run left the window, else the design's size at the screen's centre; within the screen
    void placeOnScreen();
    void rememberPlace();
    void fitShownFrame();
    void dockOnlineForm();
    void setBusyCursor(bool busy);
    // Wsmaincommands.cpp
    void connectCommands();
    TDataForm* formAt(int index) const;
    ui::Answer askToSave(int index, ui::Buttons buttons);
    // file: the document file the record came from, empty for one from the device. The document that
    // holds the record now (a new one, or the one it was merged into); null when none could take it.
    TDataForm* openRecord(verdolux::TVlData* record, const std::string& file, const char* failure);
    // Runs a command whose waits go off the GUI thread (ui::runJob): meanwhile every command that would
    // start another is disabled and a close waits; a close asked for meanwhile happens once it has ended.
    void operation(const std::function<void()>& command);
    bool confirmFirmwareUpdate();
    // The device restarted after a firmware upload: it is looked for again, but not while the program
    // ends (a program kept meanwhile looks for it then).
    void searchAfterUpload();
    // What became of an erase, when the user is to be told: the used memory is shown again first when
    // nobody knows whether the device erased.
    void tellErase(verdolux::TEraseOutcome outcome);
    void programDevice(const std::function<bool(const std::function<void(int)>&)>& upload);

    // While it exists, the Cancel beside the gauge shows and calls cancel, and so does a close of the
    // window (which then waits for the command's end as usual).
    class TCancellable {
    public:
        TCancellable(TfmMain& window, std::function<void()> cancel);
        ~TCancellable();
        TCancellable(const TCancellable&) = delete;
        TCancellable& operator=(const TCancellable&) = delete;

    private:
        TfmMain& window_;
    };

    int operations_ = 0;           // commands running under operation()
    bool closePending_ = false;    // the window was asked to close during one
    bool searchWhenKept_ = false;  // a search after a firmware upload waits for the program to be kept
    std::function<void()> cancel_; // ends the wait of the command running, set by TCancellable
    QTimer closeGrace_;            // from a close during a command to the end of the device's waits

    std::map<std::string, QPixmap> devicePictures_; // by device name; null when there is none
    bool busyCursor_ = false;
    bool framePending_ = true; // the frame's place is still to be checked once the window system knows it
};

extern TfmMain* fmMain;
