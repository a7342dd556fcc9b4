// Prompts whose answers a test gives in advance; every message and dialog asked for is recorded. While
// the program ends, a message takes its safe answer, as the real boxes do.
#pragma once

#include "ui/Ending.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <deque>
#include <functional>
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
        Answer answer = Answer::Ok;
        bool byEnding = false; // the ending gave the answer
    };

    ScriptedPrompts() { setPrompts(this); }
    ~ScriptedPrompts() override { setPrompts(nullptr); }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    Answer showMessage(MsgKind kind, const QString& text, Buttons buttons, bool stayOnTop) override
    {
        messages.push_back({kind, fromQString(text), buttons, stayOnTop, text});
        const std::size_t at = messages.size() - 1; // a message asked for meanwhile comes after it
        std::optional<Answer> ended = endingAnswer(text, buttons);
        if (!ended && !holdUntilEnding.empty() && messages[at].text.starts_with(holdUntilEnding) && !boxesKept()) {
            // a box nobody answers: it shows, the event loop runs, until the ending closes it
            holding = true;
            EndingWatch closer([&] { ended = endingAnswer(text, buttons); });
            QElapsedTimer limit;
            limit.start();
            while (!ended && limit.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            holding = false;
        }
        if (!ended && onShow)
            onShow(messages[at].text);
        messages[at].byEnding = ended.has_value();
        messages[at].answer = ended ? *ended : take(answers, Answer::Ok);
        return messages[at].answer;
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

    // the message that starts with this text stays shown, unanswered, until the ending closes it
    std::string holdUntilEnding;
    bool holding = false;                                // that message shows
    std::deque<Answer> answers;                          // to message(); Ok when none is left
    std::function<void(const std::string& text)> onShow; // the user reads a message before answering it
    std::deque<std::optional<std::string>> files;        // to the file dialogs; cancelled when none is left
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
