// Prompts whose answers a test gives in advance; every message and dialog asked for is recorded.
#pragma once

#include "ui/Prompts.h"
#include "ui/Text.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ui::test {

// Installs itself as the prompts in force for its lifetime.
class ScriptedPrompts : public Prompts {
public:
    struct Message {
        MsgKind kind;
        std::string text; // in CP-1252, '?' for what it cannot hold
        Buttons buttons;
        bool stayOnTop;
        QString shown; // as the box shows it
    };

    ScriptedPrompts() { setPrompts(this); }
    ~ScriptedPrompts() override { setPrompts(nullptr); }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    Answer showMessage(MsgKind kind, const QString& text, Buttons buttons, bool stayOnTop) override
    {
        messages.push_back({kind, fromQString(text), buttons, stayOnTop, text});
        return take(answers, Answer::Ok);
    }
    std::optional<std::string> openFile(const FileDialog& dialog) override
    {
        dialogs.push_back(dialog);
        return take(files, std::optional<std::string>());
    }
    std::optional<std::string> saveFile(const FileDialog& dialog) override
    {
        dialogs.push_back(dialog);
        return take(files, std::optional<std::string>());
    }

    // the texts of the messages shown, in order
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Message& m : messages)
            out.push_back(m.text);
        return out;
    }

    std::deque<Answer> answers;                   // to message(); Ok when none is left
    std::deque<std::optional<std::string>> files; // to the file dialogs; cancelled when none is left
    std::vector<Message> messages;
    std::vector<FileDialog> dialogs;

private:
    template <class T> static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T next = queue.front();
        queue.pop_front();
        return next;
    }
};

} // namespace ui::test
