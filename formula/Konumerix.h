// The expression engine: infix formulas converted to postfix and run on a stack of typed values.
#pragma once

#include "formula/Konumvalue.h"
#include "library/Kobase.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ko {

// One entry of the operator stack of the postfix conversion; an opening bracket is the marker
// with an empty name and priority -100.
struct fn_op {
    std::string name;
    int priority;
};

// The next token of the text from the cursor, which moves past it; empty at the end of the text
// or at a byte the formulas do not use.
std::string nextToken(const std::string& text, int& cursor);

class TNumerix : public virtual TBase {
public:
    struct TPriority {
        int priority;
        int arity;
    };
    // takes its operands from the top of the stack; false makes the evaluation fail
    using THandler = bool (*)(TVarStack& stack);
    using THandlers = std::map<std::string, THandler>; // by signature

    // The postfix form: the words to run (a quoted text stays one word) and the text that is logged.
    // A word is an operator when it came off the operator stack, so only those can name a function.
    struct TWord {
        std::string text;
        bool isOperator;
    };
    struct TPostfix {
        std::vector<TWord> words;
        std::string text;
    };

    TNumerix() = default;
    ~TNumerix() override;
    TNumerix(const TNumerix&) = delete;
    TNumerix& operator=(const TNumerix&) = delete;

    void setPriority(const std::string& name, int priority, int arity);
    void addFunction(const std::string& name, const std::string& signature, THandler handler);
    // the table takes over the caller's reference; an earlier binding is released
    void setVariable(const std::string& name, TNumerixVar* value);
    void clearStack();
    void clearVariables();
    TVarStack& varStack() { return stack_; }
    // the value at that depth (0 = top), or null
    TNumerixVar* stackAt(int depth) const;
    // Converts the text (once per text and vocabulary: engines with the same vocabulary share the
    // conversions), logs it and runs it.
    void evaluate(const std::string& text);
    // registers the built-in operators and functions
    void initFunctions();

    TPostfix toPostfix(const std::string& text) const;
    bool getPriority(const std::string& name, int& priority, int& arity) const;
    bool findFunction(const std::string& name, THandler& handler) const;
    bool findVariable(const std::string& name, TNumerixVar*& value) const;
    static bool isQuoted(const std::string& word, std::string& text);

private:
    struct TVocabulary;
    struct TProgram;

    // the setPriority and addFunction calls of initFunctions
    static void registerBuiltIns(TNumerix& engine);
    // the vocabulary to change: the engine's own, copied first when it is shared
    TVocabulary& ownVocabulary();
    std::shared_ptr<const TProgram> program(const std::string& text);
    // the handler for the values on the stack, null when there is none
    THandler handlerOf(const THandlers* handlers, int arity) const;

    // priorities, functions and the conversions made with them; null while empty
    std::shared_ptr<TVocabulary> vocabulary_;
    std::map<std::string, TNumerixVar*> variables_;
    TVarStack stack_;
    mutable std::string signature_; // reused by handlerOf
};

} // namespace ko
