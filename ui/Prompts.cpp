#include "ui/Prompts.h"

#include "ui/Text.h"

#include "library/Komath.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>

namespace ui {

namespace {

Prompts* current = nullptr;

QMessageBox::StandardButtons standardButtons(Buttons buttons)
{
    switch (buttons) {
    case ButtonsOk: return QMessageBox::Ok;
    case ButtonsOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case ButtonsYesNo:
    case ButtonsYesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
    case ButtonsYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case ButtonsYesNoCancelNoToAll:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll;
    }
    return QMessageBox::Ok;
}

int answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return Ok;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    case QMessageBox::NoToAll: return NoToAll;
    default: return Cancel;
    }
}

} // namespace

Prompts& prompts()
{
    static QtPrompts qt;
    return current ? *current : qt;
}

void setPrompts(Prompts* p) { current = p; }

std::optional<std::string> chooseSaveFile(const FileDialog& dialog)
{
    std::optional<std::string> file = prompts().saveFile(dialog);
    if (!file)
        return std::nullopt;
    std::error_code ec;
    if (std::filesystem::exists(*file, ec)) {
        std::string question = ko::strFormat("%s \nalredy exist.\nDo you want to replace them ?", file->c_str());
        if (prompts().message(MsgKind::Warning, question, ButtonsYesNo) != Yes)
            return std::nullopt;
    }
    return file;
}

int QtPrompts::message(MsgKind kind, const std::string& text, Buttons buttons, bool stayOnTop)
{
    static const char* const titles[] = {"Warning", "Error", "Information", "Confirm"};
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                              QMessageBox::Question};
    int k = static_cast<int>(kind);
    QMessageBox box(icons[k], titles[k], toQString(text), standardButtons(buttons), QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (buttons == ButtonsYesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    return answerOf(box.exec());
}

std::optional<std::string> QtPrompts::openFile(const FileDialog& d)
{
    QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), toQString(d.title),
                                                toQString(d.directory), toQString(d.filter));
    if (path.isEmpty())
        return std::nullopt;
    return fromQString(path);
}

std::optional<std::string> QtPrompts::saveFile(const FileDialog& d)
{
    QFileDialog dialog(QApplication::activeWindow(), toQString(d.title), toQString(d.directory), toQString(d.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(toQString(d.defaultSuffix));
    dialog.selectFile(toQString(d.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return fromQString(dialog.selectedFiles().first());
}

} // namespace ui
