// The main window: menus, tool buttons, one tab per document, and the status bar that follows the device.
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>

#include <map>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolButton;
class TDataForm;
namespace ui {
class PictureBox;
}

// What the window shows of the device data module.
struct TDeviceStatus {
    int state = 2; // 1 searching, 2 idle, 3 downloading, 4 uploading firmware, 5 online measurement, 6 busy
    bool bootMode = false;
    bool features[4] = {}; // download, firmware upload, memory erase, online control
    std::string name;
    std::string version;
    std::string port;
    int memLast = 0;
    int memSize = 0;
};

// Which commands can be used.
struct TMenuFlags {
    bool load, save, exportText, exportJSON, close, closeAll, download, erase, onlineControl, deviceID,
        updateFirmware, settings, attachGPS, debugFileVisible;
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

// The program file's name without its folder, cut before ".exe" when it holds one.
std::string programName(const std::string& programFile);

// Whether a device name may name a picture file: letters, digits, blank, '.', '_', '-', no "..".
bool isPictureName(const std::string& name);

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* owner = nullptr);
    ~TfmMain() override;

    // refresh once, then refresh at every state change of the device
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
    // the progress of a long device operation: gauge position, then pending events
    void onProgress(int percent);
    // destroys the open document windows (at shutdown, before the services go)
    void closeDocuments();

    void meAboutClick();
    void meSettingsClick();
    void meExitClick();
    void meDeviceIDClick();

    QWidget* Panel1;
    QToolButton* btDownload;
    QToolButton* btOpen;
    QToolButton* btSave;
    QToolButton* btExport;
    ui::PictureBox* imgBackground;
    QTabWidget* PageControl;
    QStatusBar* StatusBar;
    QLabel* panels[3];
    QWidget* gaugePanel; // the fourth panel
    QProgressBar* gauge;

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

private:
    void setBusyCursor(bool busy);

    std::map<std::string, QPixmap> devicePictures_; // by device name; null when there is none
    bool busyCursor_ = false;
};

extern TfmMain* fmMain;
