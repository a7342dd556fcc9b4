/*
 * Makes the radio groups, value edits, clocks and buttons of the tabs from the reported items, and
 * passes the user's actions on through std::function callbacks. An add method creates a control
 * inside boxClient and gives it its size; arrange later collects the controls, has their places
 * worked out from those sizes and applies them. The tabs keep no list of their controls: the child
 * order of boxClient is the layout order. Callbacks of the switch and value tabs have to be set
 * before items are added, as most are copied into the controls, and arrange has to run before the
 * needed sizes mean anything.
 */
#include "app/online/Wsonlinetabs.h"

#include "ui/Text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace verdolux {

// The qt tag makes Qt treat the tip as rich text in every case, and the escaping turns markup in
// the text into visible characters: "<b>" becomes "&lt;b&gt;" and shows as typed.
QString plainTip(const std::string& cp1252) { return "<qt>" + ui::toQString(cp1252).toHtmlEscaped() + "</qt>"; }

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // The format is set before the text, so that Qt does not guess from the text whether it is
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// Children come in the order they were added, which gives the layout its order. The control
// classes declare no Q_OBJECT, so dynamic_cast is what tells a TRadioGroupOnline from a plain
// QGroupBox.
template <class T> std::vector<T*> directChildren(const QWidget* parent)
{
    std::vector<T*> out;
    for (QObject* o : parent->children())
        if (auto* w = dynamic_cast<T*>(o))
            out.push_back(w);
    return out;
}

// Reads the current sizes, so each control needs its final size before its tab is arranged.
template <class T> TSizes sizesOf(const std::vector<T*>& controls)
{
    TSizes out;
    for (auto* c : controls)
        out.emplace_back(c->width(), c->height());
    return out;
}

template <class T> std::vector<QWidget*> widgets(const std::vector<T*>& controls)
{
    return std::vector<QWidget*>(controls.begin(), controls.end());
}

} // namespace

// ---- controls

TRadioGroupOnline::TRadioGroupOnline(QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(8, 2, 4, 2);
    layout_->setSpacing(0);
    group_->setExclusive(true);
    // idClicked comes from a click, not from setChecked, so setItemIndex does not reach onClick.
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int) {
        if (onClick)
            onClick(this);
    });
}

void TRadioGroupOnline::addItem(const std::string& text)
{
    auto* b = new QRadioButton(ui::plainCaption(ui::toQString(text)), this);
    // The id is the count before the button joins, so items get 0, 1, 2 in the order they are
    // added, and checkedId is directly the item's index.
    group_->addButton(b, count());
    layout_->addWidget(b);
}

int TRadioGroupOnline::count() const { return int(group_->buttons().size()); }

QString TRadioGroupOnline::itemText(int index) const
{
    auto* b = group_->button(index);
    return b ? ui::captionText(b->text()) : QString();
}

int TRadioGroupOnline::itemIndex() const { return group_->checkedId(); }

void TRadioGroupOnline::setItemIndex(int index)
{
    // An index without a button changes nothing: a new group then stays without a selection and
    // itemIndex gives -1.
    if (auto* b = group_->button(index))
        b->setChecked(true);
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up(new QToolButton(this)), down(new QToolButton(this))
{
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(up);
    l->addWidget(down);
    QObject::connect(up, &QToolButton::clicked, this, [this] { step(Up); });
    QObject::connect(down, &QToolButton::clicked, this, [this] { step(Down); });
}

// Does not clamp the position again, so setPosition has to follow. In the other order a value of
// 200 for a range of 0 to 255 would be cut to 100 by the default range.
void TUpDown::setRange(int minimum, int maximum)
{
    min_ = minimum;
    max_ = maximum;
}

void TUpDown::setPosition(int position) { position_ = clampTo(position, min_, max_); }

void TUpDown::step(Direction direction)
{
    // next may lie one outside the range. The callback sees it unclamped, while position_ still
    // holds the old value; setPosition clamps it once the step is allowed.
    const int next = position_ + (direction == Up ? 1 : direction == Down ? -1 : 0);
    bool allow = true;
    if (onChangingEx)
        onChangingEx(this, allow, next, direction);
    if (allow)
        setPosition(next);
}

// The label is a child of the edit's parent, not of the edit, so it can stand above it and is
// placed separately.
TExtraLE::TExtraLE(QWidget* parent) : QLineEdit(parent), label(plainLabel(QString(), parent))
{
    // textChanged also reports setText by the program, so handlers that set the text are called
    // again from within.
    QObject::connect(this, &QLineEdit::textChanged, this, [this] {
        if (onChange)
            onChange(this);
    });
}

// The reason for the loss of focus is not looked at: another window or a popup menu taking it
// counts as an exit too.
void TExtraLE::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (onExit)
        onExit(this);
}

void TExtraLE::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // Both Return keys become 13, the code the window's handler tests for; other keys keep Qt's
    // numbers.
    const int key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? 13 : event->key();
    if (onKeyUp)
        onKeyUp(this, key);
}

// The size has to be set here because the layout takes each button's current size.
TButtonOnline::TButtonOnline(QWidget* parent, char aLetter) : QPushButton(parent), letter(aLetter) { resize(75, 25); }

TClockGroup::TClockGroup(QWidget* parent)
    : QGroupBox("Verdolux Time:", parent), timer(new QTimer(this)), time(new QTimeEdit(this)),
      date(new QDateEdit(this)), send(new QPushButton("Send", this)),
      sync(new QCheckBox("Synchronize with computer time", this))
{
    timer->setInterval(1000);
    plainLabel("Time:", this)->move(25, 20);
    time->setObjectName("dtpTime");
    time->setDisplayFormat("HH:mm:ss");
    // never narrower than the whole time or date in this font (both stay left of the Send button)
    time->setGeometry(25, 35, std::max(73, time->sizeHint().width()), time->sizeHint().height());
    // The pickers start disabled, so the running time cannot be edited until the window's handlers
    // or TTimeTab::setEnabled enable them.
    time->setEnabled(false);
    plainLabel("Date:", this)->move(20, 60);
    date->setObjectName("dtpDate");
    date->setGeometry(20, 75, std::max(90, date->sizeHint().width()), date->sizeHint().height());
    date->setEnabled(false);
    send->move(140, 25);
    // the check box shows its whole text in this font; the group widens to hold it
    const int syncWidth = std::max(170, sync->sizeHint().width());
    sync->setGeometry(140, 80, syncWidth, sync->sizeHint().height());
    // With the least check box width, 140 + 170 + 10 is 320 and the group stays 330 wide; a check
    // box of 200 makes it 350.
    resize(std::max(330, 140 + syncWidth + 10), 110);
}

DateTime TClockGroup::shown() const
{
    const QDate d = date->date();
    const QTime t = time->time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void TClockGroup::display(const DateTime& t)
{
    // Without the blockers each timer tick would count as a change of the pickers and send a clock
    // command every second. They end with the scope, so the user's changes are reported again.
    const QSignalBlocker blockTime(time), blockDate(date);
    time->setTime(QTime(t.hour, t.minute, t.second));
    date->setDate(QDate(t.year, t.month, t.day));
}

// ---- tabs

TBaseTab::TBaseTab(QWidget* owner, const QString& caption)
    : QWidget(owner), box(new QScrollArea(this)), boxClient(new QWidget)
{
    box->setFrameShape(QFrame::NoFrame);
    box->move(0, 0);
    // The scroll area takes ownership of boxClient. It does not resize it by itself, so apply has
    // to give it its size.
    box->setWidget(boxClient);
    // The window uses this title as the text of the tab.
    setWindowTitle(caption);
}

void TBaseTab::setEnabled(bool on)
{
    // findChildren goes through all levels and sets each control's own state, so enabling also
    // turns on controls that were off for another reason; TTimeTab corrects this for its pickers.
    for (QWidget* w : findChildren<QWidget*>())
        if (!dynamic_cast<QLabel*>(w))
            w->setEnabled(on); // NOLINT(clang-analyzer-core.CallAndMessage): findChildren lists no null child
    QWidget::setEnabled(on);
}

int TBaseTab::neededWidth() const { return box->width() + 10; }

// Valid only after apply has sized the box. The 30 includes room for a tab bar of up to 20 pixels;
// the window adds what a higher bar needs.
int TBaseTab::neededHeight() const { return box->height() + 30; }

// Cell i belongs to control i, so both lists need the same order; the shorter one ends the loop.
void TBaseTab::apply(const TArrangement& a, const std::vector<QWidget*>& controls)
{
    box->resize(a.boxWidth, a.boxHeight);
    int right = 0, bottom = 0;
    for (std::size_t i = 0; i < controls.size() && i < a.cells.size(); ++i) {
        const TCell& c = a.cells[i];
        controls[i]->setGeometry(c.left, c.top, c.width, c.height);
        right = std::max(right, c.left + c.width);
        bottom = std::max(bottom, c.top + c.height);
    }
    // The client ends just past the outermost controls: with the furthest right edge at 216 and
    // the lowest at 63 it becomes 226 by 68. Where that exceeds the box, the scroll area can
    // scroll.
    boxClient->resize(right + 10, bottom + 5);
}

TSwitchTab::TSwitchTab(QWidget* owner) : TBaseTab(owner, "Switches") {}

void TSwitchTab::addSwitch(const SSwitch& s)
{
    auto* g = new TRadioGroupOnline(boxClient);
    // This copies the callback, so setting the tab's onClick later does not reach groups already
    // made.
    g->onClick = onClick;
    g->code = s.code;
    g->setTitle(ui::plainCaption(ui::toQString(s.caption)));
    const QFontMetrics m(g->font());
    const int widest =
        std::max({m.horizontalAdvance(ui::toQString(s.text0)), m.horizontalAdvance(ui::toQString(s.text1)),
                  m.horizontalAdvance(ui::toQString(s.caption))});
    g->addItem(s.text0);
    g->addItem(s.text1);
    g->setItemIndex(s.state);
    // never narrower than an item with its indicator and the group's margins in the current style
    g->resize(std::max(widest + 20, g->minimumSizeHint().width()), 55);
}

void TSwitchTab::arrange()
{
    auto groups = directChildren<TRadioGroupOnline>(boxClient);
    apply(arrangeControls(0, sizesOf(groups)), widgets(groups));
}

TValueTab::TValueTab(QWidget* owner) : TBaseTab(owner, "Values") {}

void TValueTab::addValue(const SValue& v)
{
    auto* g = new QGroupBox(ui::plainCaption(ui::toQString(v.caption)), boxClient);
    g->resize(90, 145);
    g->setToolTip(plainTip(v.caption));

    // The first setText comes before the callbacks are set, so filling the edit reports nothing.
    auto* e = new TExtraLE(g);
    e->code = v.code;
    e->minimum = v.minimum;
    e->maximum = v.maximum;
    e->setGeometry(16, 112, 60, e->sizeHint().height());
    e->label->setGeometry(16, 112 - 17, 100, 15);
    e->setText(QString::number(v.value));
    e->onExit = onEditExit;
    e->onKeyUp = onEditKeyUp;
    e->onChange = onEditChange;

    if (usesUpDown(v)) {
        auto* u = new TUpDown(g);
        e->upDown = u;
        u->setGeometry(16, 32, 25, 50);
        u->onChangingEx = onUpDownChanging;
        u->tag = e;
        // Range before position, since setPosition clamps to the range in force.
        u->setRange(v.minimum, v.maximum);
        u->setPosition(v.value);
    } else {
        auto* t = new QSlider(Qt::Vertical, g);
        e->trackBar = t;
        t->setGeometry(16, 16, 25, 70);
        // the minimum at the top: the position counts down from the maximum
        t->setInvertedAppearance(true);
        // The range comes first here too, as the slider would cut the value to its default range.
        // The signal is connected only after both, so the starting position sends no command.
        t->setRange(v.minimum, v.maximum);
        t->setValue(mirrored(v.minimum, v.maximum, v.value));
        t->setTickPosition(QSlider::TicksRight);
        t->setTickInterval(tickFrequency(v));
        QObject::connect(t, &QSlider::valueChanged, e, [this, e] {
            if (onTrackChange)
                onTrackChange(e);
        });
    }
    e->setText(QString::number(v.value));
    // Taken from the edit itself, so that later comparisons are text against text: with a value of
    // 42 both hold "42", and leaving the edit untouched sends nothing.
    e->sent = ui::fromQString(e->text());
    e->label->setText(ui::toQString(valueLabel(v)));
}

void TValueTab::arrange()
{
    auto choices = directChildren<TRadioGroupOnline>(this);
    // Moves the choices into the box last one first, so A, B, C become the children C, B, A.
    // setParent hides a widget, hence the show. On a later call they are already in the box and
    // keep that order.
    for (auto it = choices.rbegin(); it != choices.rend(); ++it) {
        (*it)->setParent(boxClient);
        (*it)->show();
    }
    std::vector<QGroupBox*> boxes;
    std::vector<QWidget*> moved;
    for (QGroupBox* g : directChildren<QGroupBox>(boxClient)) {
        // A choice is a QGroupBox as well, so it has to be sorted out here.
        if (dynamic_cast<TRadioGroupOnline*>(g))
            moved.push_back(g);
        else
            boxes.push_back(g);
    }
    std::vector<QWidget*> controls = widgets(boxes);
    // Value boxes first, then choices: arrangeValues gets the sizes of the boxes and only the
    // number of choices, and the controls have to match its cells in that order.
    controls.insert(controls.end(), moved.begin(), moved.end());
    apply(arrangeValues(sizesOf(boxes), int(moved.size())), controls);
}

TTimeTab::TTimeTab(QWidget* owner) : TBaseTab(owner, "Time") {}

void TTimeTab::addClock(const SClock& c)
{
    auto* g = new TClockGroup(boxClient);
    g->display(c.time);
    // The callback is looked up at each signal, not copied, so it may be set after the clock is
    // added. With g as context the connections end when the group is destroyed.
    QObject::connect(g->timer, &QTimer::timeout, g, [this, g] {
        if (onTimer)
            onTimer(g);
    });
    QObject::connect(g->time, &QDateTimeEdit::dateTimeChanged, g, [this, g] {
        if (onPickerChange)
            onPickerChange(g);
    });
    QObject::connect(g->date, &QDateTimeEdit::dateTimeChanged, g, [this, g] {
        if (onPickerChange)
            onPickerChange(g);
    });
    QObject::connect(g->send, &QPushButton::clicked, g, [this, g] {
        if (onSendClick)
            onSendClick(g);
    });
    // clicked comes from the user, not from setChecked, so the program can change the box without
    // a report.
    QObject::connect(g->sync, &QCheckBox::clicked, g, [this, g] {
        if (onSyncClick)
            onSyncClick(g);
    });
    g->timer->start();
}

std::vector<TClockGroup*> TTimeTab::clocks() const { return directChildren<TClockGroup>(boxClient); }

void TTimeTab::arrange()
{
    auto groups = clocks();
    apply(arrangeControls(0, sizesOf(groups)), widgets(groups));
}

void TTimeTab::setEnabled(bool on)
{
    // The base call enables everything inside, so it has to come first; the loop then locks the
    // pickers of clocks that follow the computer's time again.
    TBaseTab::setEnabled(on);
    for (TClockGroup* g : clocks()) {
        const bool pickers = on && !g->sync->isChecked();
        g->time->setEnabled(pickers);
        g->date->setEnabled(pickers);
    }
}

TProtocolTab::TProtocolTab(QWidget* owner) : TBaseTab(owner, "Protocols") {}

void TProtocolTab::addProtocol(const SProtocol& p)
{
    // The button carries the protocol's letter, from which the window builds the command; the name
    // is only shown.
    auto* b = new TButtonOnline(boxClient, p.letter);
    b->setText(ui::plainCaption(ui::toQString(p.name)));
    QObject::connect(b, &QPushButton::clicked, b, [this, b] {
        if (onClick)
            onClick(b);
    });
}

void TProtocolTab::arrange()
{
    auto buttons = directChildren<TButtonOnline>(boxClient);
    apply(arrangeControls(1, sizesOf(buttons)), widgets(buttons));
}

} // namespace verdolux
