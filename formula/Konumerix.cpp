#include "formula/Konumerix.h"

#include "library/Kolog.h"

#include <array>
#include <charconv>
#include <string_view>

namespace ko {

namespace {

enum ByteClass : unsigned char { kOther, kSkip, kSingle, kOperator, kDigit, kName, kQuote };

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
    return i < text.size() ? kClasses[static_cast<unsigned char>(text[i])] : kOther;
}

// digits keep a name going ("F1") but never start one
bool continuesName(const std::string& text, size_t i)
{
    ByteClass c = classAt(text, i);
    return c == kName || (c == kDigit && text[i] != '.');
}

constexpr int kBracketPriority = -100;

} // namespace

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
        while (classAt(text, i) == c)
            ++i;
        break;
    case kName:
        while (continuesName(text, i))
            ++i;
        break;
    case kQuote:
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

void TNumerix::setPriority(const std::string& name, int priority, int arity)
{
    priorities_[name] = TPriority{priority, arity};
}

void TNumerix::addFunction(const std::string& name, const std::string& signature, THandler handler)
{
    functions_[name][signature] = handler;
}

void TNumerix::setVariable(const std::string& name, TNumerixVar* value)
{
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
            ops.push_back(fn_op{{}, kBracketPriority});
            if (first == '(')
                continue;
        }
        int priority = 0;
        int arity = 0;
        if (getPriority(token, priority, arity)) {
            while (!ops.empty() && ops.back().priority >= priority)
                popOperator();
            ops.push_back(fn_op{std::move(token), priority});
        } else if (first == ')' || first == '}') {
            popToBracket();
            if (!ops.empty())
                ops.pop_back();
        } else if (first == ',') {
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
    auto it = priorities_.find(name);
    if (it == priorities_.end())
        return false;
    priority = it->second.priority;
    arity = it->second.arity;
    return true;
}

bool TNumerix::findFunction(const std::string& name, THandler& handler) const
{
    handler = nullptr;
    auto entry = priorities_.find(name);
    if (entry == priorities_.end())
        return false;
    int arity = entry->second.arity;
    if (static_cast<size_t>(arity < 0 ? 0 : arity) > stack_.size())
        return true;
    auto table = functions_.find(name);
    if (table == functions_.end())
        return true;
    std::string signature;
    for (int depth = arity - 1; depth >= 0; --depth) {
        signature += stackAt(depth)->typeName();
        if (depth > 0)
            signature += '|';
    }
    auto it = table->second.find(signature);
    if (it != table->second.end())
        handler = it->second;
    return true;
}

bool TNumerix::findVariable(const std::string& name, TNumerixVar*& value) const
{
    auto it = variables_.find(name);
    if (it == variables_.end())
        return false;
    value = it->second;
    return true;
}

bool TNumerix::isNumber(const std::string& word, double& value)
{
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
        return false;
    double v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + n, v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // below the smallest double it is zero; above the largest the formula cannot be computed
        std::string_view digits(word.data(), n);
        if (digits.substr(0, digits.find('.')).find_first_not_of('0') != std::string_view::npos)
            logError("TNumerix::evaluate number out of range %s", word.c_str());
        v = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

bool TNumerix::isQuoted(const std::string& word, std::string& text)
{
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        return false;
    text = word.substr(1, word.size() - 2);
    return true;
}

void TNumerix::evaluate(const std::string& text)
{
    TPostfix postfix = toPostfix(text);
    // both lines in one write: the log flushes every call
    logPrint("TNumerix::evaluate -> %s\npostfix -> %s\n", text.c_str(), postfix.text.c_str());
    for (const TWord& w : postfix.words) {
        const std::string& word = w.text;
        THandler handler = nullptr;
        TNumerixVar* bound = nullptr;
        double number = 0;
        std::string quoted;
        if (w.isOperator && findFunction(word, handler)) {
            if (!handler || !handler(stack_))
                logError("TNumerix::evaluate error in function %s", word.c_str());
        } else if (findVariable(word, bound)) {
            bound->addRef();
            stack_.push_back(bound);
        } else if (isNumber(word, number)) {
            stack_.push_back(new TDoubleVar(number));
        } else if (isQuoted(word, quoted)) {
            stack_.push_back(new TStringVar(std::move(quoted)));
        } else {
            stack_.push_back(new TNamedVar(this, word));
        }
    }
}

} // namespace ko
