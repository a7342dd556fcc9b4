/*
 * Turns an infix formula into postfix words and runs them on a stack of reference-counted values.
 * evaluate asks program for the conversion; program looks in the vocabulary's cache and, on a
 * miss, has toPostfix cut the text with nextToken and order it by the priority table. Handlers are
 * picked only while running, because their signature depends on the types then on the stack. The
 * operators a formula uses must be registered before it is evaluated, and an engine whose tables
 * change no longer uses conversions made with the old ones. Results stay on the stack for the
 * caller.
 */
#include "formula/Konumerix.h"

#include "library/Kolog.h"

#include <array>
#include <charconv>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace ko {

namespace {

enum ByteClass : unsigned char { kOther, kSkip, kSingle, kOperator, kDigit, kName, kQuote };

// The sets share no byte, so the order of the marks does not matter. A byte in no set stays
// kOther, tab and line break included: only a blank and "]" are skipped between tokens.
constexpr std::array<ByteClass, 256> makeClasses()
{
    std::array<ByteClass, 256> classes{};
    auto mark = [&](std::string_view set, ByteClass c) {
        for (char b : set)
            classes[static_cast<unsigned char>(b)] = c;
    };
    mark("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_'", kName);
    mark("0123456789.", kDigit);
    mark("+-/*&|!~<>=%#$^[{,", kOperator);
    mark("()}", kSingle);
    mark(" ]", kSkip);
    mark("\"", kQuote);
    return classes;
}

constexpr std::array<ByteClass, 256> kClasses = makeClasses();

ByteClass classAt(const std::string& text, size_t i)
{
    // The end of the text counts as kOther, which ends the loops of nextToken without a length
    // test of their own. The cast keeps bytes from 128 up from becoming negative indexes.
    return i < text.size() ? kClasses[static_cast<unsigned char>(text[i])] : kOther;
}

// digits keep a name going ("F1") but never start one
bool continuesName(const std::string& text, size_t i)
{
    ByteClass c = classAt(text, i);
    return c == kName || (c == kDigit && text[i] != '.');
}

// The conversion knows an open bracket by this value alone, so operator priorities must stay above
// it; the built-in ones run from 5 to 60.
constexpr int kBracketPriority = -100;

enum class Scan : unsigned char { none, number, outOfRange };

// The longest decimal prefix of a word that starts with a digit or '.'. A number too large for a double
// cannot be computed: the evaluation raises when it reaches it.
Scan scanNumber(const std::string& word, double& value)
{
    // nextToken joins digits and points freely, so "1.2.3" comes as one word and reads as 1.2.
    // There is no exponent form: "1e5" comes as the two words "1" and "e5".
    size_t n = 0;
    bool point = false;
    bool digit = false;
    for (; n < word.size(); ++n) {
        char c = word[n];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digit)
        return Scan::none;
    double v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + n, v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // below the smallest double it is zero; above the largest the formula cannot be computed
        std::string_view digits(word.data(), n);
        // from_chars reports too large and too small alike. A digit other than 0 before the point
        // means the number is at least 1, so it can only be too large.
        if (digits.substr(0, digits.find('.')).find_first_not_of('0') != std::string_view::npos)
            return Scan::outOfRange;
        v = 0;
    } else if (ec != std::errc()) {
        return Scan::none;
    }
    value = v;
    return Scan::number;
}

// Conversions kept per vocabulary: a bound on their number and size, past which they start anew.
constexpr size_t kProgramLimit = 4096;
constexpr size_t kProgramBytes = 16 << 20;

} // namespace

// The operator tables, and the texts converted with them. The built-in vocabulary is one object that
// every engine furnished with initFunctions alone shares, so a formula is converted once per process
// whichever engine runs it; an engine that changes its tables gets a copy of its own first.
struct TNumerix::TVocabulary {
    std::map<std::string, TPriority> priorities;
    std::map<std::string, THandlers> functions;
    // Set before initFunctions hands the object out. From then on the tables do not change, so
    // threads read them without the mutex.
    bool shared = false;

    std::mutex mutex; // guards the conversions: engines on several threads may share them
    std::unordered_map<std::string, std::shared_ptr<const TProgram>> programs;
    size_t programBytes = 0;

    // A conversion stores arity and handler table of its operators, so it is stale once a table
    // changes.
    void forgetPrograms()
    {
        std::lock_guard<std::mutex> lock(mutex);
        programs.clear();
        programBytes = 0;
    }
};

// A text converted once: the lines its evaluation logs, and each postfix word with what can be known of
// it before it runs. Whether a word names a bound variable is looked up as it runs.
struct TNumerix::TProgram {
    struct TStep {
        std::string word;
        bool isFunction = false;
        int arity = 0;
        const THandlers* handlers = nullptr; // of the vocabulary that converted it; null when none
        Scan number = Scan::none;
        double value = 0;
        bool quoted = false;
        std::string text; // between the quotes
    };
    std::string logLine;
    std::vector<TStep> steps;

    // An estimate: the words' own heap memory is not counted, and program adds the length of the
    // formula used as key.
    size_t bytes() const { return logLine.size() + steps.size() * sizeof(TStep); }
};

std::string nextToken(const std::string& text, int& cursor)
{
    size_t i = cursor < 0 ? 0 : static_cast<size_t>(cursor);
    while (classAt(text, i) == kSkip)
        ++i;
    size_t start = i;
    ByteClass c = classAt(text, i);
    switch (c) {
    case kSingle: ++i; break;
    case kOperator:
    case kDigit:
        // Neighbouring operator bytes form one token: ">=" is one operator, while "> =" is two.
        while (classAt(text, i) == c)
            ++i;
        break;
    case kName:
        while (continuesName(text, i))
            ++i;
        break;
    case kQuote:
        // Without a closing quote the token is the rest of the text, which isQuoted then turns
        // down.
        i = text.find('"', i + 1);
        i = i == std::string::npos ? text.size() : i + 1;
        break;
    default: cursor = static_cast<int>(start); return {};
    }
    cursor = static_cast<int>(i);
    return text.substr(start, i - start);
}

TNumerix::~TNumerix()
{
    clearStack();
    clearVariables();
}

TNumerix::TVocabulary& TNumerix::ownVocabulary()
{
    if (!vocabulary_ || vocabulary_->shared) {
        auto own = std::make_shared<TVocabulary>();
        // Only the tables are copied. Cached steps point into the handler maps of the old object,
        // so the copy starts without conversions.
        if (vocabulary_) {
            own->priorities = vocabulary_->priorities;
            own->functions = vocabulary_->functions;
        }
        vocabulary_ = std::move(own);
    }
    vocabulary_->forgetPrograms();
    return *vocabulary_;
}

void TNumerix::setPriority(const std::string& name, int priority, int arity)
{
    ownVocabulary().priorities[name] = TPriority{priority, arity};
}

void TNumerix::addFunction(const std::string& name, const std::string& signature, THandler handler)
{
    ownVocabulary().functions[name][signature] = handler;
}

void TNumerix::initFunctions()
{
    static const std::shared_ptr<TVocabulary> builtIns = [] {
        TNumerix engine;
        registerBuiltIns(engine);
        engine.vocabulary_->shared = true;
        return engine.vocabulary_;
    }();
    // evaluate may already have made an empty vocabulary, which can be swapped for the shared one
    // without loss. With entries of its own the engine keeps them and gets the built-ins added,
    // which replace entries of the same name.
    if (!vocabulary_ || (vocabulary_->priorities.empty() && vocabulary_->functions.empty()))
        vocabulary_ = builtIns;
    else
        registerBuiltIns(*this);
}

void TNumerix::setVariable(const std::string& name, TNumerixVar* value)
{
    // The value must not be null, as clearing and evaluation use it untested. Binding the same
    // object again is fine: the table's earlier reference is released and the caller's kept.
    auto [it, inserted] = variables_.try_emplace(name, value);
    if (!inserted) {
        TNumerixVar* old = it->second;
        it->second = value;
        old->release();
    }
}

void TNumerix::clearStack()
{
    while (!stack_.empty()) {
        TNumerixVar* top = stack_.back();
        stack_.pop_back();
        top->release();
    }
}

void TNumerix::clearVariables()
{
    for (auto& [name, value] : variables_)
        value->release();
    variables_.clear();
}

TNumerixVar* TNumerix::stackAt(int depth) const
{
    if (depth < 0 || static_cast<size_t>(depth) >= stack_.size())
        return nullptr;
    return stack_[stack_.size() - 1 - static_cast<size_t>(depth)];
}

TNumerix::TPostfix TNumerix::toPostfix(const std::string& text) const
{
    TPostfix out;
    std::vector<fn_op> ops;
    auto emit = [&](std::string word, bool isOperator) {
        out.text += word;
        out.text += ' ';
        // A bracket left open is popped at the end as an empty word: it adds a blank to the logged
        // text but no word to run.
        if (!word.empty())
            out.words.push_back(TWord{std::move(word), isOperator});
    };
    auto popOperator = [&] {
        emit(std::move(ops.back().name), true);
        ops.pop_back();
    };
    auto popToBracket = [&] {
        while (!ops.empty() && ops.back().priority != kBracketPriority)
            popOperator();
    };
    int cursor = 0;
    for (;;) {
        std::string token = nextToken(text, cursor);
        if (token.empty())
            break;
        char first = token[0];
        if (first == '(' || first == '{') {
            // "{" leaves a marker and then goes on as an operator above it, so "}" emits it after
            // the index: "U{5}" becomes "U 5 {".
            ops.push_back(fn_op{{}, kBracketPriority});
            if (first == '(')
                continue;
        }
        int priority = 0;
        int arity = 0;
        if (getPriority(token, priority, arity)) {
            // Equal priorities pop too, so operators group from the left: "a-b-c" becomes "a b - c
            // -". A stronger one stays above a weaker: "a=b+c*2" becomes "a b c 2 * + =".
            while (!ops.empty() && ops.back().priority >= priority)
                popOperator();
            ops.push_back(fn_op{std::move(token), priority});
        } else if (first == ')' || first == '}') {
            popToBracket();
            // Removes the marker; a closing bracket without an opening one finds the stack empty
            // and is dropped.
            if (!ops.empty())
                ops.pop_back();
        } else if (first == ',') {
            // Ends one argument but keeps the marker for the next: "maxi(U,a+1,b)" becomes "U a 1
            // + b maxi".
            popToBracket();
        } else {
            emit(std::move(token), false);
        }
    }
    while (!ops.empty())
        popOperator();
    return out;
}

bool TNumerix::getPriority(const std::string& name, int& priority, int& arity) const
{
    if (!vocabulary_)
        return false;
    auto it = vocabulary_->priorities.find(name);
    if (it == vocabulary_->priorities.end())
        return false;
    priority = it->second.priority;
    arity = it->second.arity;
    return true;
}

TNumerix::THandler TNumerix::handlerOf(const THandlers* handlers, int arity) const
{
    if (!handlers || static_cast<size_t>(arity < 0 ? 0 : arity) > stack_.size())
        return nullptr;
    signature_.clear();
    // Deepest operand first, so the signature reads in the order of the formula's arguments.
    // signature_ is unguarded, so one engine must not run on two threads at once.
    for (int depth = arity - 1; depth >= 0; --depth) {
        signature_ += stackAt(depth)->typeName();
        if (depth > 0)
            signature_ += '|';
    }
    auto it = handlers->find(signature_);
    return it == handlers->end() ? nullptr : it->second;
}

bool TNumerix::findFunction(const std::string& name, THandler& handler) const
{
    handler = nullptr;
    int priority = 0;
    int arity = 0;
    if (!getPriority(name, priority, arity))
        return false;
    auto table = vocabulary_->functions.find(name);
    // True with a null handler means the name is an operator but nothing fits the values now on
    // the stack.
    handler = handlerOf(table == vocabulary_->functions.end() ? nullptr : &table->second, arity);
    return true;
}

bool TNumerix::findVariable(const std::string& name, TNumerixVar*& value) const
{
    auto it = variables_.find(name);
    if (it == variables_.end())
        return false;
    // The pointer is lent without a reference of its own; rebinding or clearing the variable may
    // end it.
    value = it->second;
    return true;
}

bool TNumerix::isQuoted(const std::string& word, std::string& text)
{
    // A lone quote is both first and last character, hence the length test.
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        return false;
    text = word.substr(1, word.size() - 2);
    return true;
}

std::shared_ptr<const TNumerix::TProgram> TNumerix::program(const std::string& text)
{
    if (!vocabulary_)
        ownVocabulary();
    TVocabulary& v = *vocabulary_;
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        auto it = v.programs.find(text);
        if (it != v.programs.end())
            return it->second;
    }
    auto p = std::make_shared<TProgram>();
    TPostfix postfix = toPostfix(text);
    // the log shows the texts as printed with %s
    p->logLine = "TNumerix::evaluate -> " + std::string(text.c_str()) + "\npostfix -> " +
                 std::string(postfix.text.c_str()) + "\n";
    p->steps.reserve(postfix.words.size());
    for (TWord& w : postfix.words) {
        TProgram::TStep& step = p->steps.emplace_back();
        int priority = 0;
        step.isFunction = w.isOperator && getPriority(w.text, priority, step.arity);
        if (step.isFunction) {
            auto table = v.functions.find(w.text);
            step.handlers = table == v.functions.end() ? nullptr : &table->second;
        } else {
            step.number = scanNumber(w.text, step.value);
            step.quoted = step.number == Scan::none && isQuoted(w.text, step.text);
        }
        step.word = std::move(w.text);
    }
    const size_t size = text.size() + p->bytes();
    std::lock_guard<std::mutex> lock(v.mutex);
    // A text over the whole limit is converted on each call and not kept, so it does not push the
    // others out.
    if (size <= kProgramBytes) {
        if (v.programs.size() >= kProgramLimit || v.programBytes + size > kProgramBytes) {
            v.programs.clear();
            v.programBytes = 0;
        }
        // The lock was free during the conversion, so another thread may have stored the same text
        // first; its size must then not be counted twice.
        if (v.programs.emplace(text, p).second)
            v.programBytes += size;
    }
    return p;
}

void TNumerix::evaluate(const std::string& text)
{
    std::shared_ptr<const TProgram> p = program(text);
    // Formulas may contain "%", so the line is passed as an argument and not as the format.
    logPrint("%s", p->logLine.c_str());
    for (const TProgram::TStep& step : p->steps) {
        if (step.isFunction) {
            THandler handler = handlerOf(step.handlers, step.arity);
            if (!handler || !handler(stack_))
                logError("TNumerix::evaluate error in function %s", step.word.c_str());
            continue;
        }
        auto bound = variables_.find(step.word);
        if (bound != variables_.end()) {
            // The stack needs its own reference, since handlers release what they pop. It holds
            // the variable's object itself, which lets "=" change it in place.
            bound->second->addRef();
            stack_.push_back(bound->second);
        } else if (step.number == Scan::number) {
            stack_.push_back(new TDoubleVar(step.value));
        } else if (step.number == Scan::outOfRange) {
            logError("TNumerix::evaluate number out of range %s", step.word.c_str());
        } else if (step.quoted) {
            stack_.push_back(new TStringVar(step.text));
        } else {
            // An unknown name is no error here: it becomes a value that "=" and "double" can take
            // as their target.
            stack_.push_back(new TNamedVar(this, step.word));
        }
    }
}

} // namespace ko
