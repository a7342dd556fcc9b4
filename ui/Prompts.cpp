/*
 * Asks the user through one replaceable Prompts object and carries texts and file names between Qt
 * and the program's byte strings. Texts are converted as CP-1252 and file names by QFile's
 * encoding, and the two must not be mixed. Save requests go through chooseSaveFile, which adds the
 * overwrite question to the plain dialog. While the program is ending, endingAnswer replies in the
 * user's place, both before a box is built and for one already open.
 */
#include "ui/Prompts.h"

#include "library/Kolog.h"
#include "library/Komath.h"
#include "ui/Ending.h"
#include "ui/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>

namespace ui {

namespace {

// Null means the Qt prompts. Not owned: an object set here must outlive its use or be unset first.
Prompts* current = nullptr;

// YesNoDefaultNo has the same buttons as YesNo; showMessage sets its default.
QMessageBox::StandardButtons standardButtons(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::YesNoCancelNoToAll:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton buttonOf(Answer answer)
{
    switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::NoToAll: return QMessageBox::NoToAll;
    case Answer::Cancel: return QMessageBox::Cancel;
    }
    return QMessageBox::Cancel;
}

// The inverse of buttonOf; a value other than the four named counts as Cancel.
Answer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::NoToAll: return Answer::NoToAll;
    default: return Answer::Cancel;
    }
}

// The chosen file as the system names it; a name it cannot represent is refused with a message, never
// replaced by another file.
std::optional<std::string> chosenFile(Prompts& prompts, const QString& path)
{
    // A cancelled dialog gives an empty path. Callers get the same empty result for it as for a
    // refused name, the latter after its message.
    if (path.isEmpty())
        return std::nullopt;
    std::optional<std::string> file = pathFromQString(path);
    if (!file)
        prompts.showMessage(MsgKind::Error,
                            "The file name \"" + path +
                                "\" cannot be used here: its characters do not match the system's encoding.\n"
                                "Please choose or give another name.",
                            Buttons::Ok);
    return file;
}

} // namespace

QString pathToQString(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::optional<std::string> pathFromQString(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // U+FFFD needs its own test, since in UTF-8 it survives the round trip unchanged. A zero byte
    // would cut the name short in system calls, and the last test catches characters lost in
    // encoding.
    if (path.contains(QChar::ReplacementCharacter) || bytes.contains('\0') || QFile::decodeName(bytes) != path)
        return std::nullopt;
    return bytes.toStdString();
}

std::string pathToText(const std::string& path) { return fromQString(pathToQString(path)); }

// The path's bytes are cut out of the text and decoded as a file name, the pieces between them as
// CP-1252. For the path "a.dat", "Cannot open a.dat now" is joined from "Cannot open ", the name
// and " now".
QString textNaming(const std::string& cp1252, const std::string& path)
{
    QString text;
    size_t from = 0;
    // An empty path would match at every position without advancing, so it skips the loop.
    for (size_t at = path.empty() ? std::string::npos : cp1252.find(path); at != std::string::npos;
         from = at + path.size(), at = cp1252.find(path, from))
        text += toQString(cp1252.substr(from, at - from)) + pathToQString(path);
    return text + toQString(cp1252.substr(from));
}

Answer Prompts::message(MsgKind kind, const std::string& text, Buttons buttons, bool stayOnTop)
{
    return showMessage(kind, toQString(text), buttons, stayOnTop);
}

std::optional<Answer> endingAnswer(const QString& text, Buttons buttons)
{
    if (!isEnding() || boxesKept())
        return std::nullopt;
    const QMessageBox::StandardButtons shown = standardButtons(buttons);
    // YesNoCancel gives Cancel, both Yes/No sets give No, and Ok alone gives Ok.
    const Answer answer = shown.testFlag(QMessageBox::Cancel) ? Answer::Cancel
                          : shown.testFlag(QMessageBox::No)   ? Answer::No
                                                              : Answer::Ok;
    // Indexed by Answer, so the order must follow that enum.
    static const char* const names[] = {"Ok", "Cancel", "Yes", "No", "No to All"};
    ko::logPrint("The program is ending: \"%s\" answered %s\n", ko::escapeBytes(fromQString(text)).c_str(),
                 names[static_cast<int>(answer)]);
    return answer;
}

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
    // With an error_code, exists returns false on failure instead of throwing.
    if (std::filesystem::exists(*file, ec)) {
        const QString question = pathToQString(*file) + " \nalredy exist.\nDo you want to replace them ?";
        // Anything but Yes drops the save, including the No that endingAnswer gives.
        if (prompts().showMessage(MsgKind::Warning, question, Buttons::YesNo) != Answer::Yes)
            return std::nullopt;
    }
    return file;
}

Answer QtPrompts::showMessage(MsgKind kind, const QString& text, Buttons buttons, bool stayOnTop)
{
    // Both tables are indexed by MsgKind and must keep its order.
    static const char* const titles[] = {"Warning", "Error", "Information", "Confirm"};
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                              QMessageBox::Question};
    if (std::optional<Answer> answer = endingAnswer(text, buttons))
        return *answer;
    int k = static_cast<int>(kind);
    QMessageBox box(icons[k], titles[k], text, standardButtons(buttons), QApplication::activeWindow());
    // Otherwise Qt guesses the format, and a text or file name with tags in it could be shown as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    if (stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (buttons == Buttons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    // Clicking the button ends exec() with that button's value, so the return below yields the
    // same answer. Declared after the box, the watch is destroyed before it and the captured
    // reference stays valid.
    EndingWatch closer([&] {
        if (std::optional<Answer> answer = endingAnswer(text, buttons))
            box.button(buttonOf(*answer))->click();
    });
    return answerOf(box.exec());
}

std::optional<std::string> QtPrompts::openFile(const FileDialog& d)
{
    QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), toQString(d.title),
                                                pathToQString(d.directory), toQString(d.filter));
    return chosenFile(*this, path);
}

std::optional<std::string> QtPrompts::saveFile(const FileDialog& d)
{
    QFileDialog dialog(QApplication::activeWindow(), toQString(d.title), pathToQString(d.directory),
                       toQString(d.filter));
    // A dialog object, because the suffix and overwrite settings are needed. With the suffix "txt"
    // a typed "report" comes back as "report.txt", the name chooseSaveFile then checks.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(toQString(d.defaultSuffix));
    dialog.selectFile(pathToQString(d.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return chosenFile(*this, dialog.selectedFiles().first());
}

} // namespace ui
