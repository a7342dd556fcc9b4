// What the document windows with a grid share: the pages ("Data" with the grid, "Notes", the graph
// pages), a grid that leaves every cell to the window, the notes editor, the value row that takes the
// height the other rows leave, the description gate, the drag that scrolls the value row, and the chart
// frame of a graph page. The windows keep what differs: their rows, their texts and their models.
#pragma once

#include "app/Wsdataform.h"
#include "dataset/Kojson.h"
#include "library/Kostream.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

class QPlainTextEdit;
class TFrameGraf;

namespace ko {
struct TRect;
class TCanvas;
} // namespace ko

namespace ui {
class PageControl;
class StringGrid;
} // namespace ui

class TDocumentForm : public TDataForm {
    Q_OBJECT
public:
    // the record's modified flag
    bool isModified() override;
    // the record as an object file, then the flag cleared; raises with the flag kept when it cannot
    void saveToFile(const std::string& path) override;

    ui::PageControl* pageControl() const { return PageControl; }
    ui::StringGrid* grid() const { return Grid; }
    QPlainTextEdit* notes() const { return Notes; }

    // Event handlers; row and column as in the grid.
    virtual void GridDrawCell(ko::TCanvas& canvas, int column, int row, const ko::TRect& rect, bool focused) = 0;
    // only the description row of a column with a value has an editor
    std::string GridGetEditText(int column, int row) const;
    void GridSetEditText(int column, int row, const std::string& text);
    virtual void GridMouseDown(Qt::MouseButton button, int x, int y) = 0;
    virtual void GridMouseMove(Qt::MouseButtons buttons, int x, int y) = 0;
    virtual void GridMouseUp(int x, int y) = 0;
    virtual void GridDblClick() = 0;
    virtual void NotesExit() = 0;
    // the value row takes the grid's client height less the other rows and 20, and never less than the
    // height its cells' content needs (the grid then scrolls)
    void TabSheet1Resize();

protected:
    // name: the class name in log lines; textSize: the font size centred texts are drawn at, 0 for the
    // font as it is
    TDocumentForm(QWidget* owner, const char* name, int textSize);
    // Called first by the window's destructor: the pages go while the window is whole.
    void closePages();

    void setRows(int rows, int valueRow, int descriptionRow);
    // the least height of the value row: what its tallest cell shows
    void setValueRowContent(int height);
    int valueRowContent() const { return valueRowContent_; }
    // the description of the column's value, empty without one; a column without a value takes none
    virtual std::string descriptionOf(int column) const = 0;
    virtual void setDescriptionOf(int column, const std::string& text) = 0;

    // The press moves the current cell first; only the description row can then be edited.
    void gateDescription(int x, int y);

    // A vertical drag: moving the mouse up scrolls up, never below 0.
    struct Drag {
        int x = 0, y = 0, offset = 0;
        bool active = false;
        void start(int atX, int atY, int from)
        {
            x = atX;
            y = atY;
            offset = from;
            active = true;
        }
        int offsetAt(int atY) const { return std::max(0, offset + y - atY); }
    };

    // the text of a grid cell, given when the grid shows or reads it; empty without one
    virtual std::string cellText(int column, int row) const = 0;
    void drawCentred(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text) const;
    // column 0: the label on the button face
    void drawLabelCell(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text) const;
    // The value cell: paint runs guarded (a failure draws a short error text and is logged once per
    // value), then the focus rectangle on the focused cell and the current column.
    void drawValueCell(ko::TCanvas& canvas, int column, const ko::TRect& rect, bool focused, const void* value,
                       const std::function<void()>& paint);
    // the notes text without the change handler running
    void showNotes(const std::string& text);

    // A graph page with the caption "Graph:" and the time; its frame comes with placeFrame.
    QWidget* addGraphSheet(const std::string& timeText);
    // The chart frame filling the sheet; a double-click on its chart shows the "Data" page.
    TFrameGraf* placeFrame(QWidget* sheet);

    // the array of the items' JSON objects, one object at a time
    template <class Items> static void writeJsonArray(ko::TStream& stream, const Items& items)
    {
        verdolux::JSON json;
        auto put = [&stream](const std::string& text) { stream.write(text.data(), static_cast<int>(text.size())); };
        put(json.beginArray());
        bool first = true;
        for (const auto& item : items) {
            if (!first)
                put(verdolux::JSON::separator());
            first = false;
            put(item->toJson(json));
        }
        put(json.endArray());
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

    ui::PageControl* PageControl;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    ui::StringGrid* Grid;
    QPlainTextEdit* Notes;

private:
    friend class TDocumentGridDelegate;

    const char* name_;
    int textSize_;
    int valueRow_ = 0, descriptionRow_ = 0;
    int valueRowContent_ = 0;
    std::set<const void*> paintFailures_;
};
