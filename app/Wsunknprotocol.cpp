/*
 * Builds a frameless dialog of fixed size that stays above other windows, and ends it through its
 * two buttons. A click on Ok or Cancel goes through the guard to done(), so the caller of exec()
 * can tell them apart by the result.
 */
#include "app/Wsunknprotocol.h"

#include "ui/Guard.h"
#include "ui/Mnemonics.h"

#include <QPushButton>
#include <QStyle>

TfmUnknProtocol* fmUnknProtocol = nullptr;

TfmUnknProtocol::TfmUnknProtocol(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("fmUnknProtocol");
    setWindowTitle("Unknown protocol");
    setFixedSize(435, 263);
    btOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Ok", this);
    btOk->setObjectName("btOk");
    // The top edge is 263 - 8 - 25 = 230, which leaves 8 pixels below the button.
    btOk->setGeometry(8, 263 - 8 - 25, 75, 25);
    btCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    btCancel->setObjectName("btCancel");
    btCancel->setGeometry(435 - 8 - 75, 263 - 8 - 25, 75, 25);
    // the modal results of the old forms: 1 OK, 2 Cancel
    connect(btOk, &QPushButton::clicked, this, [this] { ui::guard([this] { done(1); }); });
    connect(btCancel, &QPushButton::clicked, this, [this] { ui::guard([this] { done(2); }); });
    ui::assignMnemonics(*this);
}
