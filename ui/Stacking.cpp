/*
 * An application-wide event filter sees each modal dialog at its show event and makes the window
 * that dialogOwner names its transient parent. The owner is looked up at each show; when it is
 * null, the dialog's transient parent is left as it is.
 */
#include "ui/Stacking.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

class DialogStacker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // at its show the dialog's window exists and is not yet mapped
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = static_cast<QWidget*>(watched);
            if (dialog->isWindow() && dialog->windowModality() != Qt::NonModal && dialog->windowHandle())
                if (QWidget* owner = dialogOwner(*dialog); owner && owner->windowHandle())
                    dialog->windowHandle()->setTransientParent(owner->windowHandle());
        }
        // The filter only observes: the show event goes on to the dialog.
        return false;
    }
};

bool staysOnTop(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
           window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

void keepDialogsOnTop()
{
    static DialogStacker* stacker = nullptr;
    if (stacker)
        return;
    stacker = new DialogStacker(qApp);
    qApp->installEventFilter(stacker);
}

QWidget* dialogOwner(const QWidget& dialog)
{
    // The showing dialog may already be the active modal widget. It is passed over, as a window
    // cannot be its own transient parent, and the search goes on below.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &dialog)
        return modal;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &dialog && window->isVisible() && staysOnTop(*window))
            return window;
    return nullptr;
}

} // namespace ui
