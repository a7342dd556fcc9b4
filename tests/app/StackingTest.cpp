// Modal dialogs above every window of the program: what the window system is told of their stacking.
#include "ui/Stacking.h"
#include "app/AppFixture.h"
#include "app/Wsmain.h"
#include "app/online/Wsonline11.h"
#include "app/online/Wsonlineform.h"
#include "ui/Prompts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

class Stacking : public app::test::AppTest {
protected:
    Stacking() { ui::keepDialogsOnTop(); }

    // Shows the modal dialog that `open` opens, notes what it is transient for, and closes it.
    static const QWindow* ownerOf(const std::function<void()>& open)
    {
        const QWindow* owner = nullptr;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            shown = dialog && dialog->windowHandle();
            if (shown)
                owner = dialog->windowHandle()->transientParent();
            if (auto* d = qobject_cast<QDialog*>(dialog))
                d->reject();
        });
        open();
        EXPECT_TRUE(shown);
        return owner;
    }
};

} // namespace

TEST_F(Stacking, EveryModalDialogGoesAboveTheWindowThatStaysOnTop)
{
    TfmMain main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ui::QtPrompts qt;
    using Open = std::function<void()>;
    const Open message = [&] { qt.showMessage(ui::MsgKind::Confirmation, "Save?", ui::Buttons::YesNoCancel, false); };
    const Open openFile = [&] { qt.openFile({"Load", "Data (*.dat)", "", "", "dat"}); };
    const Open saveFile = [&] { qt.saveFile({"Save", "Data (*.dat)", "", "data.dat", "dat"}); };
    const Open dialog = [&] {
        QDialog settings(&main);
        settings.exec();
    };
    const auto activate = [](QWidget& window) {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    };
    ASSERT_TRUE(activate(main));

    // without a window that stays on top, each is its parent's
    for (const Open& open : {message, dialog})
        EXPECT_EQ(ownerOf(open), main.windowHandle());

    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "firmware 1.1" : "firmware 1.2");
        QWidget* online = older ? static_cast<QWidget*>(new verdolux::TfmOnline11(&main))
                                : static_cast<QWidget*>(new verdolux::TFormOnLine(&main));
        if (older)
            online->show();
        else
            static_cast<verdolux::TFormOnLine*>(online)->UpdateControls();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(online));
        // the online window stays on top of the program, above the main window it belongs to
        EXPECT_TRUE(online->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(online->windowHandle()->transientParent(), main.windowHandle());
        EXPECT_EQ(online->windowModality(), Qt::NonModal);

        // the main window active, as at its close
        ASSERT_TRUE(activate(main));
        for (const Open& open : {message, openFile, saveFile, dialog})
            EXPECT_EQ(ownerOf(open), online->windowHandle());
        // one that opens over a modal dialog goes above that one
        const QWindow* nested = nullptr;
        const QWindow* under = nullptr;
        QTimer::singleShot(0, [&] {
            under = QApplication::activeModalWidget()->windowHandle();
            nested = ownerOf(message);
            qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        });
        dialog();
        EXPECT_NE(under, nullptr);
        EXPECT_EQ(nested, under);
        delete online;
    }
}
