// The document window as the main window knows it: one per tab of the page control.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

namespace ko {
class TStream;
}

namespace verdolux {
class TVlData;
class TGPSData;
} // namespace verdolux

// How many of a document's measurements hold a GPS position, and of those how many lie near a fix of a
// given track (within verdolux::kFixTolerance).
struct TPositionCount {
    int positioned = 0;
    int measurements = 0;
    int positionedNearTrack = 0;
};

class TDataForm : public QWidget {
    Q_OBJECT
public:
    explicit TDataForm(QWidget* owner = nullptr);
    ~TDataForm() override = default;

    // changed since loaded, downloaded-and-saved or saved
    virtual bool isModified() = 0;
    // writes the record to a document file and clears the modified flag; raises when it cannot
    virtual void saveToFile(const std::string& path) = 0;
    // asks for the options and the file, then writes the text export
    virtual void exportData() = 0;
    // the whole document as JSON, written to the stream as it is made
    virtual void exportJSON(ko::TStream& stream) = 0;
    // merges another record: true when merged, false when this window does not merge; may raise
    virtual bool addData(verdolux::TVlData* record) = 0;
    // the document's record; the window keeps its reference
    virtual verdolux::TVlData* getData() = 0;
    // merges a GPS track; a window without GPS support declines every track
    virtual bool attachGPS(verdolux::TGPSData* track);
    // the counts for the fixes of track; a window without GPS support counts none
    virtual TPositionCount positions(const verdolux::TGPSData&) { return {}; }

    // The document's file (its bytes as the system spells it), which titles the window.
    void setFileName(const std::string& path);
    // The name in a text export's heading, in CP-1252: the file's name, else the window's title.
    std::string exportTitle() const;
    // What the question to save it adds (CP-1252): that the device's copy of a download was or may have
    // been erased. Empty when nothing is to be added.
    std::string eraseNote;

    // Runs write (an export of the document) off the GUI thread while the event loop goes on, with this
    // window disabled so that nothing changes the document while it is read; an error is raised again here.
    // Called under the main window's operation(), so the window cannot close meanwhile.
    void writeOffThread(const std::function<void()>& write);

private:
    std::string fileName_;
};
