/*
 * Builds the Data, Notes and graph pages of a document window and passes grid painting, editing
 * and mouse input to the virtual handlers of the derived window. Painting goes from the grid's
 * delegate to GridDrawCell, where a derived window can use the drawing helpers here; mouse events
 * come through a filter on the grid's viewport. The row numbers given to setRows steer both the
 * layout and the editing, so they have to be set before either gives a meaningful result. A
 * derived destructor has to call closePages first, while its handlers still exist.
 */
#include "app/Wsdocform.h"

#include "app/Frgraf.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "records/Kovldata.h"
#include "ui/ChartView.h"
#include "ui/Guard.h"
#include "ui/PageControl.h"
#include "ui/QtCanvas.h"
#include "ui/StringGrid.h"
#include "ui/Text.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr ko::TColor clBtnFace = 0xF0F0F0;
constexpr ko::TColor clWindow = 0xFFFFFF;

// The sheet is returned without a parent, so the caller has to hand it to the page control. The
// margins are zero so that the content fills the page.
QWidget* sheetWith(QWidget* content)
{
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(sheet);
    layout->addWidget(content);
    return sheet;
}

} // namespace

// The grid draws nothing itself: every cell goes to the window, inside the grid's guard; only
// description cells get an editor.
class TDocumentGridDelegate : public QStyledItemDelegate {
public:
    // The form is the delegate's parent because a Qt view does not own its delegate. The delegate
    // therefore outlives the grid, which closePages deletes earlier.
    explicit TDocumentGridDelegate(TDocumentForm* form) : QStyledItemDelegate(form), form_(form) {}

    // Nothing is passed to the base class, so Qt's own cell background and text do not appear.
    // Errors stop here because Qt does not support exceptions thrown through its event handling.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        try {
            painter->setPen(Qt::black);
            ui::QtCanvas canvas(*painter);
            const QRect& r = option.rect;
            // The right and bottom edges are exclusive: a cell at left 120 with width 120 gives
            // 240, while QRect::right() would give 239.
            form_->GridDrawCell(canvas, index.column(), index.row(),
                                {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                                option.state & QStyle::State_HasFocus);
        } catch (const std::exception& e) {
            ko::logPrint("%s::GridDrawCell -> %s\n", form_->name_, e.what());
        } catch (...) {
        }
        // Reached after a failed paint too, so the next cell starts with the painter's earlier
        // state.
        painter->restore();
    }

    // Returning null tells Qt that the cell has no editor; column 0 holds the labels. Each
    // keystroke goes straight to GridSetEditText, with the row and column the editor was opened
    // for. textEdited reports only the user's typing, so the setText in setEditorData does not
    // write the text back.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int row = form_->descriptionRow_;
        if (index.row() != row || index.column() < 1)
            return nullptr;
        auto* editor = new QLineEdit(parent);
        const int column = index.column();
        connect(editor, &QLineEdit::textEdited, form_, [form = form_, column, row](const QString& text) {
            ui::guard([&] { form->GridSetEditText(column, row, ui::fromQString(text)); });
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        ui::guard([&] {
            // The cast holds because createEditor makes nothing but QLineEdit editors.
            static_cast<QLineEdit*>(editor)->setText(
                ui::toQString(form_->GridGetEditText(index.column(), index.row())));
        });
    }

    // the text was stored with every change
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    TDocumentForm* form_;
};

// Runs before the derived window is constructed, so the pure virtual handlers wired up here,
// cellText among them, must not be called until that constructor has taken over.
TDocumentForm::TDocumentForm(QWidget* owner, const char* name, int textSize)
    : TDataForm(owner), name_(name), textSize_(textSize)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new ui::PageControl(this);
    PageControl->setObjectName("PageControl");
    layout->addWidget(PageControl);

    Grid = new ui::StringGrid([this](int column, int row) { return cellText(column, row); });
    Grid->setObjectName("Grid");
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    // Without a minimum of 0 the header could refuse the small heights TabSheet1Resize may ask for
    // the value row.
    Grid->verticalHeader()->setMinimumSectionSize(0);
    Grid->verticalHeader()->setDefaultSectionSize(24);
    Grid->setColumnCount(1);
    Grid->setDataColumnWidth(120);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // a selected cell keeps the window colour: the focus rectangle marks it
    QPalette palette = Grid->palette();
    palette.setColor(QPalette::Highlight, ui::toQColor(clWindow));
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    Grid->setPalette(palette);
    // a value row taller than the grid scrolls by the pixel, not by the row
    Grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Editing starts switched off; gateDescription turns it on while the current cell is in the
    // description row.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setItemDelegate(new TDocumentGridDelegate(this));
    Grid->viewport()->setCursor(Qt::PointingHandCursor);
    // The filter sits on the viewport because a Qt scroll area receives its mouse events there,
    // not on the grid widget.
    Grid->viewport()->installEventFilter(this);
    Grid->setFixedCells(1, 0); // the labels
    TabSheet1 = sheetWith(Grid);
    TabSheet1->setObjectName("TabSheet1");
    PageControl->addTab(TabSheet1, "Data");

    Notes = new QPlainTextEdit;
    Notes->setObjectName("Notes");
    TabSheet2 = sheetWith(Notes);
    TabSheet2->setObjectName("TabSheet2");
    PageControl->addTab(TabSheet2, "Notes");
    // textChanged also fires when the program sets the text, which is why showNotes blocks the
    // signals.
    connect(Notes, &QPlainTextEdit::textChanged, this, [this] { ui::guard([&] { NotesExit(); }); });
}

// Must run before the derived part of the window is destroyed, since the grid's delegate, text
// callback and event filter all lead to its virtual methods. Grid, Notes and the sheets go with
// the page control, so none of these pointers may be used afterwards.
void TDocumentForm::closePages()
{
    // the grid paints the window's values: it goes first, without calling back here on its way
    Grid->viewport()->removeEventFilter(this);
    Notes->disconnect(this);
    delete PageControl;
}

void TDocumentForm::setRows(int rows, int valueRow, int descriptionRow)
{
    Grid->setRowCount(rows);
    valueRow_ = valueRow;
    descriptionRow_ = descriptionRow;
}

bool TDocumentForm::isModified() { return getData()->modified; }

void TDocumentForm::saveToFile(const std::string& path)
{
    verdolux::TVlData* record = getData();
    record->saveTo(path.c_str());
    record->modified = false;
}

void TDocumentForm::setValueRowContent(int height)
{
    // The layout is redone at once, because a change of content alone sends the grid no resize
    // event.
    valueRowContent_ = height;
    TabSheet1Resize();
}

// With a viewport 300 high and four other rows of 24, rest is 20 + 96 = 116 and the value row gets
// 184. If its content needs 250 it gets 250 and the grid scrolls; the 0 keeps the height from
// going negative in a very small window.
void TDocumentForm::TabSheet1Resize()
{
    int rest = 20;
    for (int row = 0; row < Grid->rowCount(); ++row)
        if (row != valueRow_)
            rest += Grid->rowHeight(row);
    Grid->setRowHeight(valueRow_, std::max({0, Grid->viewport()->height() - rest, valueRowContent_}));
    Grid->viewport()->update();
}

std::string TDocumentForm::GridGetEditText(int column, int row) const
{
    return row == descriptionRow_ ? descriptionOf(column) : std::string();
}

void TDocumentForm::GridSetEditText(int column, int row, const std::string& text)
{
    if (row == descriptionRow_)
        setDescriptionOf(column, text);
}

// When called from GridMouseDown this runs before the grid handles the same press, so the new
// triggers already apply to it. A press outside the cells keeps the current cell, and the triggers
// then follow that cell's row.
void TDocumentForm::gateDescription(int x, int y)
{
    const QModelIndex at = Grid->indexAt(QPoint(x, y));
    if (at.isValid())
        Grid->setCurrentCell(at.row(), at.column());
    Grid->setEditTriggers(Grid->currentRow() == descriptionRow_
                              ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed
                              : QAbstractItemView::NoEditTriggers);
    // The whole viewport is repainted because drawValueCell frames the value cell of the current
    // column even when the current cell is in another row.
    Grid->viewport()->update();
}

void TDocumentForm::drawCentred(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text) const
{
    // measured with the font as it is
    const ko::TPoint at = ko::centerRect(rect, canvas.textWidth(text), canvas.textHeight(text));
    if (textSize_ > 0)
        canvas.setFontSize(textSize_);
    canvas.textRect(rect, at.X, at.Y, text);
}

void TDocumentForm::drawLabelCell(ko::TCanvas& canvas, const ko::TRect& rect, const std::string& text) const
{
    canvas.setBrushColor(clBtnFace);
    // The fill stays one pixel inside the cell: {0, 0, 120, 24} is filled as {1, 1, 119, 23}.
    canvas.fillRect({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1});
    drawCentred(canvas, rect, text);
}

// A failing paint does not stop the focus rectangle from being drawn. Exceptions not derived from
// std::exception pass through to the delegate, which drops them without a log line.
void TDocumentForm::drawValueCell(ko::TCanvas& canvas, int column, const ko::TRect& rect, bool focused,
                                  const void* value, const std::function<void()>& paint)
{
    try {
        paint();
    } catch (const std::exception& e) {
        canvas.setBrushColor(clWindow);
        canvas.textRect(rect, rect.Left + 2, rect.Top + 2, "Paint error");
        // insert reports true only the first time a value's address is added, so repeated repaints
        // of a failing cell do not fill the log.
        if (paintFailures_.insert(value).second)
            ko::logPrint("%s::GridDrawCell -> %s\n", name_, e.what());
    }
    if (focused || column == Grid->currentColumn())
        canvas.drawFocusRect(rect);
}

void TDocumentForm::showNotes(const std::string& text)
{
    QSignalBlocker block(Notes);
    Notes->setPlainText(ui::toQString(text));
}

QWidget* TDocumentForm::addGraphSheet(const std::string& timeText)
{
    auto* sheet = new QWidget;
    // The Data and Notes pages are already counted, so the first graph page, added at a count of
    // 2, becomes GraphSheet0 and the next GraphSheet1.
    sheet->setObjectName(QString("GraphSheet%1").arg(PageControl->count() - 2));
    PageControl->addTab(sheet, ui::toQString("Graph:" + timeText));
    return sheet;
}

// Call it once per sheet: a Qt widget that already has a layout does not accept a second one.
TFrameGraf* TDocumentForm::placeFrame(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new TFrameGraf(sheet);
    layout->addWidget(frame);
    connect(frame->chart(), &ui::ChartView::doubleClicked, this,
            [this] { ui::guard([&] { PageControl->setCurrentIndex(0); }); });
    return frame;
}

// Sees the viewport's events before the grid does. Apart from the double-click they are passed on
// afterwards, so the grid still selects cells and opens editors.
bool TDocumentForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid->viewport()) {
        const QEvent::Type type = event->type();
        // the grid's own size, once the Data page has laid it out
        if (type == QEvent::Resize)
            ui::guard([&] { TabSheet1Resize(); });
        if (type == QEvent::MouseButtonDblClick) {
            // The first click of the pair may have started the grid's delayed edit, which would
            // otherwise open an editor after the double-click. Qt sends press, release,
            // double-click, release, so GridMouseDown has already run once and GridMouseUp follows
            // again.
            Grid->cancelDelayedEdit();
            ui::guard([&] { GridDblClick(); });
            return true;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int x = static_cast<int>(mouse->position().x()), y = static_cast<int>(mouse->position().y());
            ui::guard([&] {
                if (type == QEvent::MouseButtonPress)
                    GridMouseDown(mouse->button(), x, y);
                else if (type == QEvent::MouseMove)
                    GridMouseMove(mouse->buttons(), x, y);
                else
                    GridMouseUp(x, y);
            });
        }
    }
    return TDataForm::eventFilter(watched, event);
}
