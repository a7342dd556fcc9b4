// The tabs and controls of the online-control window, built at run time from the device's replies.
#pragma once

#include "app/online/Onlinelogic.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLabel;
class QScrollArea;
class QSlider;
class QTimeEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace verdolux {

// A switch or a choice: a group of radio items with the device's code.
class TRadioGroupOnline : public QGroupBox {
public:
    explicit TRadioGroupOnline(QWidget* parent);
    std::string code;
    // the user clicked an item
    std::function<void(TRadioGroupOnline*)> onClick;

    void addItem(const std::string& text);
    int count() const;
    // the item's text as it shows, without its mnemonic
    QString itemText(int index) const;
    // -1 when no item is selected
    int itemIndex() const;
    // selects without a click
    void setItemIndex(int index);

private:
    QButtonGroup* group_;
    QVBoxLayout* layout_;
};

// Up and down arrows over a position within min..max.
class TUpDown : public QWidget {
public:
    enum Direction { None, Up, Down };
    explicit TUpDown(QWidget* parent);
    // before a user's step: allow may be cleared to refuse it
    std::function<void(TUpDown*, bool& allow, int newValue, Direction)> onChangingEx;
    QWidget* tag = nullptr; // the value's edit

    void setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return position_; }
    // sets without an event
    void setPosition(int position);
    // what a click of an arrow does
    void step(Direction direction);

    QToolButton* up;
    QToolButton* down;

private:
    int min_ = 0, max_ = 100, position_ = 0;
};

// The edit of a value, with its label and its track bar or up-down.
class TExtraLE : public QLineEdit {
public:
    explicit TExtraLE(QWidget* parent);
    std::string code;
    QSlider* trackBar = nullptr;
    TUpDown* upDown = nullptr;
    int minimum = 0, maximum = 0;
    QLabel* label;
    std::string sent; // the value the device has: the one its reply gave, then the last one sent

    std::function<void(TExtraLE*)> onExit;
    std::function<void(TExtraLE*, int key)> onKeyUp;
    std::function<void(TExtraLE*)> onChange;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class TButtonOnline : public QPushButton {
public:
    TButtonOnline(QWidget* parent, char letter);
    char letter;
};

// One clock group of the Time tab with its timer and pickers.
class TClockGroup : public QGroupBox {
public:
    explicit TClockGroup(QWidget* parent);
    QTimer* timer;
    QTimeEdit* time; // "dtpTime"
    QDateEdit* date; // "dtpDate"
    QPushButton* send;
    QCheckBox* sync;
    // the date and time the pickers show together
    DateTime shown() const;
    // sets both pickers without a change event
    void display(const DateTime& t);
};

// A tooltip that shows outside text as it is.
QString plainTip(const std::string& cp1252);

class TBaseTab : public QWidget {
public:
    TBaseTab(QWidget* owner, const QString& caption);
    QScrollArea* box;
    QWidget* boxClient; // the controls' parent inside the box

    // every control inside, not the labels, and the tab itself
    virtual void setEnabled(bool on);
    int neededWidth() const;
    int neededHeight() const;

protected:
    // the box's client size and the controls' places
    void apply(const TArrangement& a, const std::vector<QWidget*>& controls);
};

class TSwitchTab : public TBaseTab {
public:
    explicit TSwitchTab(QWidget* owner);
    std::function<void(TRadioGroupOnline*)> onClick;
    void addSwitch(const SSwitch& s);
    void arrange();
};

class TValueTab : public TBaseTab {
public:
    explicit TValueTab(QWidget* owner);
    std::function<void(TExtraLE*)> onEditChange, onEditExit;
    std::function<void(TExtraLE*, int key)> onEditKeyUp;
    std::function<void(TUpDown*, bool&, int, TUpDown::Direction)> onUpDownChanging;
    std::function<void(TExtraLE*)> onTrackChange; // the edit whose bar moved
    void addValue(const SValue& v);
    void arrange();
};

class TTimeTab : public TBaseTab {
public:
    explicit TTimeTab(QWidget* owner);
    std::function<void(TClockGroup*)> onSyncClick, onTimer, onPickerChange, onSendClick;
    void addClock(const SClock& c);
    void arrange();
    void setEnabled(bool on) override;
    std::vector<TClockGroup*> clocks() const;
};

class TProtocolTab : public TBaseTab {
public:
    explicit TProtocolTab(QWidget* owner);
    std::function<void(TButtonOnline*)> onClick;
    void addProtocol(const SProtocol& p);
    void arrange();
};

} // namespace verdolux
