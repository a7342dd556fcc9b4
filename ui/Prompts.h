// Message boxes and file dialogs, behind an interface so that tests can script the answers.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace ui {

enum class MsgKind { Warning, Error, Information, Confirmation };

// The answers to a message, and the button sets it may show.
enum class Answer { Ok, Cancel, Yes, No, NoToAll };
enum class Buttons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    YesNoCancelNoToAll,
    YesNoDefaultNo, // Yes and No with No as the default: the question before what cannot be undone
};

// Texts are CP-1252; directory, defaultName and the chosen file are file names as the system spells them
// (the bytes of the locale's encoding, not CP-1252).
struct FileDialog {
    std::string title;
    std::string filter; // "Data files (*.dat);;All files (*)"
    std::string directory;
    std::string defaultName; // save dialogs only
    std::string defaultSuffix;
};

// A file name between Qt and the system: QFile's encoding, never the text conversion of ui/Text.h.
QString pathToQString(const std::string& path);
// Empty when the name has no spelling of its own on the system: a byte that the encoding cannot decode
// reaches Qt as U+FFFD, and that name encoded again would be another file.
std::optional<std::string> pathFromQString(const QString& path);
// A file name in a CP-1252 text (an export's heading): each character once from the system's spelling,
// '?' for one that CP-1252 cannot hold.
std::string pathToText(const std::string& path);
// A CP-1252 text that names the file path, with the name shown as the system spells it.
QString textNaming(const std::string& cp1252, const std::string& path);

class Prompts {
public:
    virtual ~Prompts() = default;
    // Shown as plain text.
    virtual Answer showMessage(MsgKind kind, const QString& text, Buttons buttons, bool stayOnTop = false) = 0;
    // A CP-1252 text, shown as plain text.
    Answer message(MsgKind kind, const std::string& text, Buttons buttons, bool stayOnTop = false);
    virtual std::optional<std::string> openFile(const FileDialog& dialog) = 0;
    // No overwrite question of its own: the callers ask theirs.
    virtual std::optional<std::string> saveFile(const FileDialog& dialog) = 0;
};

// The save dialog, then for a file that exists the question whether to replace it; empty when the user
// cancelled either.
std::optional<std::string> chooseSaveFile(const FileDialog& dialog);
// the save dialog of the text exports
inline FileDialog exportDialog() { return {"Export", "Export File (*.txt)", "", "", "txt"}; }

// The answer a message gives by itself while the program ends (Ending.h), logged with its text: the safe
// one of its buttons (Cancel, else No, else Ok). None while the user is to answer: the program is not
// ending, or the boxes are kept (the save question's).
std::optional<Answer> endingAnswer(const QString& text, Buttons buttons);

// The prompts in force: the Qt ones unless a test set others.
Prompts& prompts();
void setPrompts(Prompts* p); // null restores the Qt prompts

// Modal boxes and dialogs; a message box asked for while the program ends is not shown, and one that shows
// when the ending begins closes with its safe answer (endingAnswer).
class QtPrompts : public Prompts {
public:
    Answer showMessage(MsgKind kind, const QString& text, Buttons buttons, bool stayOnTop) override;
    std::optional<std::string> openFile(const FileDialog& dialog) override;
    std::optional<std::string> saveFile(const FileDialog& dialog) override;
};

} // namespace ui
