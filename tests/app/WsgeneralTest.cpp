/*
 * Tests the settings dialog and the numeric edit fields. The dialog tests set the boxes and the
 * timeout, leave by OK, Cancel or Escape, and then look at the settings file, at a second dialog
 * that reads it and at the global commTimeOut. The edit tests send key and focus events straight
 * to a field and compare the text that is left. Focus matters to them: entering a field saves its
 * value, and leaving it clamps the text or brings the saved value back.
 */
#include "app/Wsgeneral.h"
#include "app/AppFixture.h"
#include "app/LmEdit.h"
#include "device/Kovldevice.h"
#include "library/IniRegistry.h"

#include "support/Files.h"
#include "support/Locale.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

#include <fstream>

namespace {

using app::test::AppTest;
using ko::platform::IniRegistry;

class SettingsTest : public AppTest {
protected:
    std::string fileText() const { return vltest::readFile(settingsFile()); }
    std::vector<bool> boxes(const TfmGeneral& g) const
    {
        return {g.cbMemoryErase->isChecked(), g.cbSpeedUp->isChecked(),    g.cbInverted->isChecked(),
                g.cbAddToOpened->isChecked(), g.cbSingleGraf->isChecked(), g.cbVisibleGPS->isChecked()};
    }
};

TEST_F(SettingsTest, DefaultsWithoutAnySettings)
{
    TfmGeneral dialog;
    EXPECT_EQ(boxes(dialog), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(dialog.IntEditTimeout->text(), "1");
    EXPECT_FALSE(dialog.cbSpeedUp->isEnabled());
    EXPECT_TRUE(dialog.isAddToOpened());
    EXPECT_FALSE(dialog.isMemoryErase() || dialog.isInverted() || dialog.isSingleGraph() || dialog.isGPSVisible());
    EXPECT_EQ(dialog.windowTitle(), "Settings");
}

TEST_F(SettingsTest, OkWritesEverySettingAndANewDialogReadsThem)
{
    verdolux::commTimeOut = 1;
    {
        TfmGeneral dialog;
        dialog.cbMemoryErase->setChecked(true);
        dialog.cbInverted->setChecked(true);
        dialog.cbAddToOpened->setChecked(false);
        dialog.cbSingleGraf->setChecked(true);
        dialog.cbVisibleGPS->setChecked(true);
        dialog.IntEditTimeout->setText("5");
        dialog.btOk->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(verdolux::commTimeOut, 5); // at once, without a restart
    }
    std::string text = fileText();
    // Each text is a section heading with the line right below it, so the key has to be the first
    // of its section. SpeedUp is written as 0 even though its box is disabled.
    for (const char* line : {"[General\\AfterDownload]\nMemoryErase=1\n", "[General\\CommSpeed]\nSpeedUp=0\n",
                             "[General\\Graph]\nSingle=1\n", "[General\\GPS]\nVisible=1\n", "[Config]\nTimeOut=5\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    // These two keys share one section, so they are read by name. Each default is the opposite of
    // what is expected, so a missing key would fail the check.
    IniRegistry general("Software\\Halvorn\\Verdolux\\General");
    EXPECT_TRUE(general.readBool("Data", "Inverted", false));
    EXPECT_FALSE(general.readBool("Data", "AddToOpened", true));

    TfmGeneral again;
    EXPECT_EQ(boxes(again), (std::vector<bool>{true, false, true, false, true, true}));
    EXPECT_EQ(again.IntEditTimeout->value(), 5);
}

TEST_F(SettingsTest, StoredTimeOutIsClampedAndConfirmedClamped)
{
    IniRegistry().writeInteger("Config", "TimeOut", 50);
    TfmGeneral dialog;
    EXPECT_EQ(dialog.IntEditTimeout->text(), "20");
    dialog.btOkClick();
    EXPECT_EQ(IniRegistry().readInteger("Config", "TimeOut", 0), 20);
    EXPECT_EQ(verdolux::commTimeOut, 20);
    verdolux::commTimeOut = 1;
}

TEST_F(SettingsTest, CancelAndEscapeWriteNothingButTheBoxesStayInForce)
{
    TfmGeneral dialog;
    dialog.cbAddToOpened->setChecked(false);
    dialog.btCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.cbMemoryErase->setChecked(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    // The accessors read the boxes themselves, whether or not the dialog was accepted, so an
    // unsaved change holds for as long as this dialog lives.
    EXPECT_FALSE(dialog.isAddToOpened());
    EXPECT_TRUE(dialog.isMemoryErase());
    EXPECT_TRUE(fileText().empty());
    EXPECT_TRUE(TfmGeneral().isAddToOpened()); // the next start
}

TEST_F(SettingsTest, FailedWriteIsShownAndTheDialogStaysOpen)
{
    // the settings folder is a file: nothing can be written below it
    std::ofstream(home / "config").put('x');
    TfmGeneral dialog;
    dialog.btOk->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Error);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// ---- numeric edits

void type(QWidget& edit, const QString& text, Qt::Key key = Qt::Key_unknown)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &press);
}

void focus(QWidget& edit, bool in)
{
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&edit, &event);
}

TEST_F(AppTest, IntEditKeyFilter)
{
    TIntEdit edit;
    EXPECT_EQ(edit.text(), "0");
    edit.clear();
    // Digits, signs and the point stay, while letters, blank, comma and return are dropped. The
    // filter looks at characters and not at the whole, so a text that is no number, such as
    // "1+-.", can be typed.
    for (const char* c : {"1", "+", "-", ".", "a", "e", "E", " ", ",", "\r"})
        type(edit, c, *c == '\r' ? Qt::Key_Return : Qt::Key_unknown);
    EXPECT_EQ(edit.text(), "1+-.");
    type(edit, "\b", Qt::Key_Backspace); // a control character passes
    EXPECT_EQ(edit.text(), "1+-");
    type(edit, "9x"); // a key whose text holds a rejected character is dropped whole
    EXPECT_EQ(edit.text(), "1+-");

    TFloatEdit floats;
    floats.clear();
    for (const char* c : {"1", "e", "E", "-", "x", "\r"})
        type(floats, c, *c == '\r' ? Qt::Key_Return : Qt::Key_unknown);
    EXPECT_EQ(floats.text(), "1eE-");
}

TEST_F(AppTest, IntEditClampsWhenLeft)
{
    struct Row {
        int min, max;
        const char* typed;
        const char* shown;
    };
    // Bounds given the wrong way round work as if swapped: 20 and 1 still bring 35 down to 20 and
    // 0 up to 1. "+9" parses and is shown again as "9". Neither "7-" nor the empty text parses, so
    // the 7 saved on entering comes back.
    const Row rows[] = {
        {1, 20, "35", "20"}, {1, 20, "0", "1"},  {1, 20, "-7", "1"}, {20, 1, "35", "20"},
        {20, 1, "0", "1"},   {20, 1, "+9", "9"}, {1, 20, "7-", "7"}, {1, 20, "", "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        TIntEdit edit;
        edit.checkRange = true;
        edit.setMinValue(row.min);
        edit.setMaxValue(row.max);
        // Set after both bounds, because each bound clamps the text as soon as it is set.
        edit.setValue(7);
        focus(edit, true); // saved value 7
        edit.setText(row.typed);
        focus(edit, false);
        EXPECT_EQ(edit.text().toStdString(), row.shown);
    }
}

TEST_F(AppTest, IntEditValueAndFallbacks)
{
    TIntEdit edit;
    edit.setText("35");
    EXPECT_EQ(edit.value(), 35); // no range check
    edit.checkRange = true;
    // The upper bound has not been set yet, so 35 comes out as 1; with the 20 in place it would
    // have been clamped to 20.
    edit.setMinValue(1); // re-clamps at once
    EXPECT_EQ(edit.text(), "1");
    edit.setMaxValue(20);
    edit.setValue(99);
    EXPECT_EQ(edit.text(), "20");

    // a text that did not parse at focus time falls back to the lower bound
    edit.setText("abc");
    focus(edit, true);
    EXPECT_EQ(edit.value(), 1);
    EXPECT_EQ(edit.text(), "abc"); // not changed by value()
    edit.setText("12");
    EXPECT_EQ(edit.value(), 12);
}

TEST_F(AppTest, FloatEditTextsAndClamping)
{
    struct Row {
        double value;
        const char* text;
    };
    // At most 15 significant digits are shown: 0.1 + 0.2 is 0.30000000000000004 as a double and
    // becomes 0.3, and 2/3 ends in a rounded 7. Large values take the exponent form from 1E15 on,
    // while 15 whole digits are still written out; among small ones 0.00001 is plain and 0.000001
    // is not.
    const Row rows[] = {{0, "0"},
                        {1200, "1200"},
                        {1.5, "1.5"},
                        {-0.25, "-0.25"},
                        {0.00001, "0.00001"},
                        {0.000001, "1E-6"},
                        {1e15, "1E15"},
                        {123456789012345.0, "123456789012345"},
                        {-1.5e20, "-1.5E20"},
                        {0.1 + 0.2, "0.3"},
                        {2.0 / 3.0, "0.666666666666667"}};
    for (const Row& row : rows)
        EXPECT_EQ(floatToStr(row.value), row.text) << row.value;

    TFloatEdit edit;
    edit.checkRange = true;
    edit.setMaxValue(2.5);
    edit.setMinValue(-1);
    edit.setText("3e1");
    EXPECT_DOUBLE_EQ(edit.value(), 2.5);
    EXPECT_EQ(edit.text(), "2.5");
    focus(edit, true);
    // The comma is no decimal sign here, so "1,5" does not parse and leaving the field brings back
    // the 2.5 saved on entering.
    edit.setText("1,5");
    focus(edit, false);
    EXPECT_EQ(edit.text(), "2.5");
}

TEST_F(AppTest, NumberTextsIgnoreACommaLocale)
{
    vltest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    TFloatEdit edit;
    // In such a locale the C library's own conversions would write 0,75 and would stop reading
    // "-2.5e-1" at the point, giving -2. The field has to use the point both ways.
    edit.setValue(0.75);
    EXPECT_EQ(edit.text(), "0.75");
    edit.setText("-2.5e-1");
    EXPECT_DOUBLE_EQ(edit.value(), -0.25);
}

} // namespace
