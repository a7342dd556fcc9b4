// Mnemonics of captions, the main window's menus from the keyboard, and those of the dialogs.
#include "app/AppFixture.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "ui/Mnemonics.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> toStd(const std::vector<QString>& texts)
{
    std::vector<std::string> out;
    for (const QString& text : texts)
        out.push_back(text.toStdString());
    return out;
}

class Keyboard : public app::test::AppTest {};

} // namespace

TEST(Mnemonics, EachCaptionGetsAFreeLetterItsOwnKept)
{
    struct Case {
        std::vector<QString> captions;
        QString taken;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // capital initials first, then other initials, then any letter
        {{"Load", "Save", "Export", "Export to JSON", "Close", "Close All", "Exit"},
         {},
         {"&Load", "&Save", "&Export", "Export to &JSON", "&Close", "Close &All", "E&xit"}},
        {{"Export to json"}, "e", {"Export &to json"}},
        // a mnemonic of its own is kept and its letter is no one else's, also when it comes later
        {{"Open", "Sa&ve", "Over"}, {}, {"&Open", "Sa&ve", "Ov&er"}},
        {{"Save", "&Send"}, {}, {"S&ave", "&Send"}},
        // "&&" is a '&' shown as itself
        {{"R&&D", "Rest"}, {}, {"&R&&D", "R&est"}},
        // digits count, letter case does not; a caption without a free letter stays as it is
        {{"OJIP", "OJIP-R", "OJIP-B", "oj"}, {}, {"&OJIP", "OJIP-&R", "OJIP-&B", "o&j"}},
        {{"On", "Off", "On", "Off"}, {}, {"&On", "O&ff", "O&n", "Off"}},
        {{"Ok", "1 s"}, "ok", {"Ok", "&1 s"}},
        {{"", "-"}, {}, {"", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.empty() ? std::string() : c.expected.front());
        const std::vector<QString> assigned = ui::withMnemonics(c.captions, c.taken);
        EXPECT_EQ(toStd(assigned), c.expected);
        for (size_t i = 0; i < assigned.size(); ++i)
            EXPECT_EQ(ui::captionText(assigned[i]), ui::captionText(c.captions[i])) << "the text is unchanged";
    }
}

// Every menu and item as its caption is written, with a mnemonic unique in its menu: Alt and the title's
// opens the menu, the item's then triggers the item.
TEST_F(Keyboard, EveryMenuAndItemOpensAndTriggersByItsMnemonic)
{
    struct Menu {
        const char* name;
        const char* title;
        std::vector<std::string> items;
    };
    const Menu menus[] = {
        {"File1", "File", {"Load", "Save", "Export", "Export to JSON", "Close", "Close All", "Exit"}},
        {"meDevice", "Device", {"Download", "Erase Memory", "Online Control", "Attach GPS File", "Debug File"}},
        {"meSetup",
         "Setup",
         {"Device ID", "Update Firmware From File", "Update Firmvare via Halvorn Server", "Settings"}},
        {"Help1", "Help", {"About"}},
    };
    TfmMain window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::set<QChar> titles;
    for (const Menu& m : menus) {
        SCOPED_TRACE(m.title);
        auto* menu = window.findChild<QMenu*>(m.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ui::captionText(menu->title()).toStdString(), m.title);
        const QChar title = ui::mnemonicOf(menu->title());
        ASSERT_FALSE(title.isNull());
        EXPECT_TRUE(titles.insert(title).second) << "unique on the bar";
        std::vector<std::string> captions;
        std::set<QChar> letters;
        std::vector<QAction*> items;
        for (QAction* item : menu->actions())
            if (!item->isSeparator()) {
                captions.push_back(ui::captionText(item->text()).toStdString());
                const QChar letter = ui::mnemonicOf(item->text());
                EXPECT_FALSE(letter.isNull()) << captions.back();
                EXPECT_TRUE(letters.insert(letter).second) << captions.back() << ": unique in its menu";
                items.push_back(item);
            }
        EXPECT_EQ(captions, m.items);
        for (QAction* item : items) {
            SCOPED_TRACE(item->text().toStdString());
            // the item's command stays out of it: only its triggering is counted
            QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
            int triggered = 0;
            QObject::connect(item, &QAction::triggered, &window, [&triggered] { ++triggered; });
            item->setVisible(true); // the hidden server item too
            item->setEnabled(true);
            QTest::keyClick(&window, title.toLatin1(), Qt::AltModifier);
            ASSERT_EQ(QApplication::activePopupWidget(), menu);
            QTest::keyClick(menu, ui::mnemonicOf(item->text()).toLatin1());
            EXPECT_EQ(triggered, 1);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
    }
    // F10 opens the first menu
    QTest::keyClick(&window, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), window.File1);
    QTest::keyClick(window.File1, Qt::Key_Escape);
}

// The settings dialog's buttons and check boxes, each with a mnemonic of its own; Alt and it clicks it.
TEST_F(Keyboard, TheSettingsDialogsControlsTakeTheirMnemonics)
{
    TfmGeneral dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    std::set<QChar> letters;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        SCOPED_TRACE(ui::captionText(box->text()).toStdString());
        const QChar letter = ui::mnemonicOf(box->text());
        ASSERT_FALSE(letter.isNull());
        EXPECT_TRUE(letters.insert(letter).second);
        if (!box->isEnabled())
            continue;
        const bool was = box->isChecked();
        QTest::keyClick(&dialog, letter.toLatin1(), Qt::AltModifier);
        // the click comes once the button has shown itself pressed
        EXPECT_TRUE(app::test::pumpUntil([&] { return box->isChecked() != was; }));
    }
    EXPECT_EQ(ui::captionText(dialog.btOk->text()), "Ok   ");
    EXPECT_EQ(ui::captionText(dialog.btCancel->text()), "Cancel");
    for (QPushButton* button : {dialog.btOk, dialog.btCancel})
        EXPECT_TRUE(letters.insert(ui::mnemonicOf(button->text())).second);
    QTest::keyClick(&dialog, ui::mnemonicOf(dialog.btCancel->text()).toLatin1(), Qt::AltModifier);
    EXPECT_TRUE(app::test::pumpUntil([&] { return !dialog.isVisible(); }));
}
