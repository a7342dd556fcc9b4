/*
 * Evaluates formulas on TNumerix engines and checks the postfix text, the values left on the
 * stack, the errors and the log. The engine turns a text into postfix, runs it against its
 * variables and functions, and leaves results on a stack that survives until it is popped or
 * cleared. The large table runs on a prepared engine with sample curves, once for each way of
 * storing their numbers. The later tests look at what the table can't show: ownership of values,
 * separation between engines and threads, registration of handlers, splitting into tokens and
 * independence from the locale.
 */
#include "formula/Konumerix.h"
#include "support/Locale.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <variant>
#include <vector>

using namespace ko;

namespace {

// A number value that counts its destructions.
struct Probe : TDoubleVar {
    // Shared by all probes, so a test sets it to zero before it creates its own.
    static inline int destroyed = 0;
    explicit Probe(double v) : TDoubleVar(v) {}
    ~Probe() override { ++destroyed; }
};

// A series of numbers: objects of their own, or plain numbers as the protocol computations add them.
TMapVar* series(std::initializer_list<std::pair<int, double>> points, bool plain = false)
{
    // The new map is returned with its first reference, which the engine takes over when the map
    // is bound with setVariable.
    auto* map = new TMapVar;
    for (auto [time, value] : points) {
        // The two branches call different overloads of add; the same formulas must give the same
        // results on both.
        if (plain)
            map->add(time, value);
        else
            map->add(time, new TDoubleVar(value));
    }
    return map;
}

// The engine as the protocol computations use it: built-ins, the curve F, an empty series G and more.
struct Engine : TNumerix {
    // The curves are created anew for each engine, so a formula that writes into F can't affect
    // another row.
    explicit Engine(bool plain = false)
    {
        initFunctions();
        // The integral over 1 to 7 adds trapezoids: (5+7)/2*2 = 12, then 14, then (7+2)/2*2 = 9,
        // in total 35. The average is the plain mean of the samples, 21/4 = 5.25, and ignores
        // their spacing. max returns a time, not a value: 7 is reached at 3 and at 5, and the
        // earlier one wins.
        setVariable("F", series({{1, 5}, {3, 7}, {5, 7}, {7, 2}}, plain));
        setVariable("G", new TMapVar);
        setVariable("N", series({{10, 0}, {20, -3}}, plain));
        // Must give the same answers as F, which shows that the range functions go by time and not
        // by the order of insertion.
        setVariable("D", series({{7, 2}, {5, 7}, {3, 7}, {1, 5}}, plain)); // F added in descending time
        // Both samples are finite, but their sum of 2e308 exceeds the largest double, about
        // 1.8e308. The integral and the average therefore overflow on ordinary input.
        setVariable("H", series({{1, 1e308}, {3, 1e308}}, plain));
        auto* s = series({{1, 5}}, plain);
        // max reads every sample and fails on the text, while average(S, 1, 1) touches only the
        // sample at 1 and returns 5.
        s->add(3, new TStringVar("a"));
        setVariable("S", s); // a text among the numbers
    }
};

// Expects a number on top of the stack and exactly depth entries. The depth is 3 for "x=-1",
// because "=-" is read as one unknown token and x, =- and 1 all remain as operands.
struct Value {
    double v;
    size_t depth = 1;
};
// Success with an empty stack, as after an assignment, which consumes both of its operands.
struct Nothing {};
// Expects an unbound name on top. It is no error in itself; only an operation that needs its value
// fails, as in "1 + q".
struct Named {
    std::string name;
};
struct Text {
    std::string text;
};
// The evaluation throws an Exception that is not a FloatError, for instance when a handler rejects
// its operands.
struct Error {
    std::string message;
};
// The evaluation throws a FloatError. F{3000 s} is one such case: the time becomes 3,000,000,000
// and no longer fits a 32-bit int.
struct Fault {
    std::string message;
};
using Outcome = std::variant<Value, Nothing, Named, Text, Error, Fault>;

struct Case {
    std::vector<std::string> before; // evaluated first, on the same engine
    std::string text;
    std::string postfix;
    Outcome outcome;
};

// A literal too large for a double is an error, while one too small, like the next constant,
// quietly becomes 0.
const std::string kBig = "1" + std::string(400, '0');
const std::string kTiny = "0." + std::string(400, '0') + "1";

// Times are in microseconds, so 10 ms is 10000, and F{10ms} takes the nearest sample, the last
// one, with value 2. A tie goes to the later sample: integral(F, 2, 6) runs from 3 to 7 and gives
// 14+9 = 23. maxi accepts its limits in either order, but integral and average give 0 when they
// are reversed. Comparisons bind tighter than "+", so "1 + 2 > 2" is 1+0. round takes the floor of
// x+0.5, which makes -2 of -2.5.
const Case kCases[] = {
    {{}, "", "", Nothing{}},
    {{}, "5-2*1-3*1", "5 2 1 * - 3 1 * - ", Value{0}},
    {{}, "8-4-2", "8 4 - 2 - ", Value{2}},
    {{}, "2*(3+4)", "2 3 4 + * ", Value{14}},
    {{}, "2*F{10ms}", "2 F 10 ms { * ", Value{4}},
    {{}, "-5", "5 - ", Error{"TNumerix::evaluate error in function -"}},
    {{}, "x=-1", "x =- 1 ", Value{1, 3}},
    {{}, "1+2;3", "1 2 + ", Value{3}},
    {{}, "1+2\t3", "1 2 + ", Value{3}},
    {{}, "1.5.2", "1.5.2 ", Value{1.5}},
    {{}, ".5", ".5 ", Value{0.5}},
    {{}, "5.", "5. ", Value{5}},
    {{}, ".", ". ", Named{"."}},
    {{}, "1e5", "1 e5 ", Named{"e5"}},
    {{}, "F1", "F1 ", Named{"F1"}},
    {{}, "s", "s ", Error{"TNumerix::evaluate error in function s"}},
    {{}, "\"a b\"", "\"a b\" ", Text{"a b"}},
    {{}, "\"open", "\"open ", Named{"\"open"}},
    {{}, "1+2)*3", "1 2 + 3 * ", Value{9}},
    {{}, "(1+2", "1 2 +  ", Value{3}},
    {{}, "1 + 2 > 2", "1 2 2 > + ", Value{1}},
    {{}, "2 >= 2", "2 2 >= ", Value{1}},
    {{}, "1 == 2", "1 2 == ", Value{0}},
    {{}, "7/0", "7 0 / ", Value{0}},
    {{}, "2^3^2", "2 3 ^ 2 ^ ", Value{64}},
    {{}, "2^0.5", "2 0.5 ^ ", Value{std::sqrt(2.0)}},
    {{}, "0^0", "0 0 ^ ", Value{1}},
    {{}, "2^(0-2)", "2 0 2 - ^ ", Value{0.25}},
    {{}, "0^0.5", "0 0.5 ^ ", Value{0}},
    {{}, "round(2.5)", "2.5 round ", Value{3}},
    {{}, "round(0-2.5)", "0 2.5 - round ", Value{-2}},
    {{}, "round(1.2)", "1.2 round ", Value{1}},
    {{}, "round(-2.5)", "2.5 - round ", Error{"TNumerix::evaluate error in function -"}},
    {{}, "trunc(0-1.5)", "0 1.5 - trunc ", Value{-2}},
    {{}, "trunc(1.9)", "1.9 trunc ", Value{1}},
    {{}, "x = 10 ms", "x 10 ms = ", Nothing{}},
    {{"x = 10 ms"}, "x", "x ", Value{10000}},
    {{}, "2 s", "2 s ", Value{2000000}},
    {{}, "3 us", "3 us ", Value{3}},
    {{}, "double(y)", "y double ", Nothing{}},
    {{"double(y)"}, "y", "y ", Value{0}},
    {{"double(y)"}, "double(y)", "y double ", Error{"TNumerix::evaluate error in function double"}},
    {{"x = 5", "x = 7"}, "x", "x ", Value{7}},
    {{}, "max(F)", "F max ", Value{3}},
    {{}, "maxi(F, 2, 5)", "F 2 5 maxi ", Value{3}},
    {{}, "maxi(F, 6, 2)", "F 6 2 maxi ", Value{3}},
    {{}, "maxi(F, 6, 7)", "F 6 7 maxi ", Value{7}},
    {{}, "maxi(F,-2, 6)", "F 2 6 maxi ", Value{3}},
    {{}, "maxi(N, 20, 10)", "N 20 10 maxi ", Value{10}},
    {{}, "max(D)", "D max ", Value{3}},
    {{}, "maxi(D, 2, 6)", "D 2 6 maxi ", Value{3}},
    {{}, "maxi(D, 6, 7)", "D 6 7 maxi ", Value{7}},
    {{}, "integral(F, 1, 7)", "F 1 7 integral ", Value{35}},
    {{}, "average(F, 1, 7)", "F 1 7 average ", Value{5.25}},
    {{}, "integral(F, 7, 1)", "F 7 1 integral ", Value{0}},
    {{}, "average(F, 7, 1)", "F 7 1 average ", Value{0}},
    {{}, "integral(F, 3, 3)", "F 3 3 integral ", Value{0}},
    {{}, "average(F, 3, 3)", "F 3 3 average ", Value{7}},
    {{}, "integral(F, 2, 6)", "F 2 6 integral ", Value{23}},
    {{}, "F{4}", "F 4 { ", Value{7}},
    {{}, "F{4.9}", "F 4.9 { ", Value{7}},
    {{}, "F{0}", "F 0 { ", Value{5}},
    {{}, "x = F{10ms}", "x F 10 ms { = ", Nothing{}},
    {{"F{3} = 9"}, "F{3}", "F 3 { ", Value{9}},
    {{"F{3} = 9"}, "max(F)", "F max ", Value{3}},
    {{"F{1} = 8"}, "max(F)", "F max ", Value{1}},
    {{"F{3} = 9"}, "average(F, 1, 7)", "F 1 7 average ", Value{5.75}},
    {{"F{3} = 9"}, "integral(F, 1, 7)", "F 1 7 integral ", Value{39}},
    {{}, "integral(H, 1, 3)", "H 1 3 integral ", Fault{"Floating point overflow"}},
    {{}, "average(H, 1, 3)", "H 1 3 average ", Fault{"Floating point overflow"}},
    {{}, "max(S)", "S max ", Error{"TNumerix::evaluate error in function max"}},
    {{}, "average(S, 1, 1)", "S 1 1 average ", Value{5}},
    {{}, "max(G)", "G max ", Error{"TNumerix::evaluate error in function max"}},
    {{}, "F{G}", "F G { ", Error{"TNumerix::evaluate error in function {"}},
    {{}, "z = 1 + q", "z 1 q + = ", Error{"TNumerix::evaluate error in function +"}},
    {{}, "0^(0-1)", "0 0 1 - ^ ", Fault{"Floating point division by zero"}},
    {{}, "(0-2)^0.5", "0 2 - 0.5 ^ ", Fault{"Invalid floating point operation"}},
    {{}, "10^400", "10 400 ^ ", Fault{"Floating point overflow"}},
    {{}, "10^300*10^300", "10 300 ^ 10 300 ^ * ", Fault{"Floating point overflow"}},
    {{}, "F{3000 s}", "F 3000 s { ", Fault{"Invalid floating point operation"}},
    {{}, kBig, kBig + " ", Error{"TNumerix::evaluate number out of range " + kBig}},
    {{}, kTiny, kTiny + " ", Value{0}},
};

// Builds the label shown when a row fails, including the formulas that were run before it.
std::string describe(const Case& c)
{
    std::string text;
    for (const auto& b : c.before)
        text += b + "; ";
    return text + c.text;
}

} // namespace

TEST(TNumerix, WorkedFormulas)
{
    // Each row runs with object samples and with plain numbers, and has to give the same outcome
    // both times.
    for (bool plain : {false, true})
        for (const Case& c : kCases) {
            SCOPED_TRACE(describe(c) + (plain ? " (plain numbers)" : ""));
            Engine engine(plain);
            for (const auto& b : c.before)
                engine.evaluate(b);
            // Results left by the preparing formulas would otherwise count towards the depth
            // checked below.
            engine.clearStack();
            EXPECT_EQ(engine.toPostfix(c.text).text, c.postfix);

            std::string error;
            // Tells the two handlers apart, since both of them record only the message.
            bool fault = false;
            try {
                engine.evaluate(c.text);
            } catch (const FloatError& e) {
                error = e.what();
                fault = true;
            } catch (const Exception& e) {
                error = e.what();
            }
            // Index 0 is the top of the stack. On an empty stack this is null, and the casts below
            // then yield null as well.
            TNumerixVar* top = engine.stackAt(0);
            std::visit(
                [&](const auto& want) {
                    using T = std::decay_t<decltype(want)>;
                    if constexpr (std::is_same_v<T, Value>) {
                        EXPECT_EQ(error, "");
                        // A failing ASSERT returns only from this lambda, so the remaining rows
                        // still run.
                        ASSERT_EQ(engine.varStack().size(), want.depth);
                        auto* number = dynamic_cast<TDoubleVar*>(top);
                        ASSERT_NE(number, nullptr);
                        // Allows for a few units in the last place, which matters for results such
                        // as the square root of 2.
                        EXPECT_DOUBLE_EQ(number->value, want.v);
                    } else if constexpr (std::is_same_v<T, Nothing>) {
                        EXPECT_EQ(error, "");
                        EXPECT_TRUE(engine.varStack().empty());
                    } else if constexpr (std::is_same_v<T, Named>) {
                        EXPECT_EQ(error, "");
                        auto* named = dynamic_cast<TNamedVar*>(top);
                        ASSERT_NE(named, nullptr);
                        EXPECT_EQ(named->name(), want.name);
                    } else if constexpr (std::is_same_v<T, Text>) {
                        EXPECT_EQ(error, "");
                        auto* text = dynamic_cast<TStringVar*>(top);
                        ASSERT_NE(text, nullptr);
                        EXPECT_EQ(text->value, want.text);
                    } else if constexpr (std::is_same_v<T, Error>) {
                        EXPECT_FALSE(fault);
                        EXPECT_EQ(error, want.message);
                    } else {
                        EXPECT_TRUE(fault);
                        EXPECT_EQ(error, want.message);
                    }
                },
                c.outcome);
        }
}

// The same text must be converted according to the operators of the engine that evaluates it,
// whatever other engines have done with that text before.
TEST(TNumerix, EnginesShareConversionsOnlyWithTheSameOperators)
{
    LogCapture log;
    // A successful pop hands one reference to the caller, so the number is read first and then
    // released.
    auto result = [](TNumerix& engine, const std::string& text) {
        engine.evaluate(text);
        TDoubleVar* number = nullptr;
        EXPECT_TRUE(popDouble(engine.varStack(), number)) << text;
        double value = number ? number->value : 0;
        if (number)
            number->release();
        return value;
    };
    Engine first;
    EXPECT_EQ(result(first, "1+2*3"), 7);
    Engine changed;
    // The postfix becomes "1 2 + 3 *", hence (1+2)*3 = 9 instead of 7.
    changed.setPriority("*", 10, 2); // binds looser than "+" in this engine alone
    EXPECT_EQ(result(changed, "1+2*3"), 9);
    // Created after the changed engine has seen the text, so a conversion taken over from it would
    // give 9 here.
    Engine later;
    EXPECT_EQ(result(later, "1+2*3"), 7);
    EXPECT_EQ(result(first, "1+2*3"), 7);
    // Each evaluation logs both lines again, even for a text that was evaluated before.
    const std::string usual = "TNumerix::evaluate -> 1+2*3\npostfix -> 1 2 3 * + \n";
    EXPECT_EQ(log.take(), usual + "TNumerix::evaluate -> 1+2*3\npostfix -> 1 2 + 3 * \n" + usual + usual);
}

// Every engine stays within one thread, so the test is about whatever engines share behind the
// scenes.
TEST(TNumerix, EnginesOnSeveralThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int k = 0; k < 200; ++k) {
                Engine engine(t % 2 == 0);
                // The integral is 35 and the added number runs from 0 to 49, so all threads
                // evaluate the same fifty texts over and over.
                engine.evaluate("x = integral(F, 1, 7) + " + std::to_string(k % 50));
                engine.evaluate("x");
                TDoubleVar* number = nullptr;
                // After a failed pop the left side is already true, so number is not read while it
                // is null.
                if (!popDouble(engine.varStack(), number) || number->value != 35 + k % 50)
                    ++wrong;
                if (number)
                    number->release();
            }
        });
    // The threads write to wrong by reference, so they must finish before it is read. Destroying a
    // thread that was not joined would also end the program.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(TNumerix, LogsTextAndPostfix)
{
    LogCapture log;
    Engine engine;
    engine.evaluate("5-2*1-3*1");
    // An empty text is logged like any other, with both lines left blank after the arrow.
    engine.evaluate("");
    EXPECT_EQ(log.take(), "TNumerix::evaluate -> 5-2*1-3*1\npostfix -> 5 2 1 * - 3 1 * - \n"
                          "TNumerix::evaluate -> \npostfix -> \n");
}

// Stack and variable table each hold their own reference to a value. The probe counts show when
// the last one is gone.
TEST(TNumerix, ValuesLeftOnTheStackStayUntilCleared)
{
    Probe::destroyed = 0;
    Engine engine;
    engine.setVariable("v", new Probe(4));
    // Leaves two values, the bound object and 1. The next evaluation adds to them instead of
    // starting from an empty stack.
    engine.evaluate("v 1");
    engine.evaluate("v");
    ASSERT_EQ(engine.varStack().size(), 3u);
    EXPECT_EQ(engine.stackAt(0), engine.stackAt(2)); // the bound object itself, twice
    // Positions beyond either end give null rather than an exception.
    EXPECT_EQ(engine.stackAt(3), nullptr);
    EXPECT_EQ(engine.stackAt(-1), nullptr);
    engine.clearStack();
    EXPECT_TRUE(engine.varStack().empty());
    EXPECT_EQ(Probe::destroyed, 0); // the table still holds it

    engine.setVariable("v", new Probe(5)); // the old value goes exactly once
    EXPECT_EQ(Probe::destroyed, 1);
    engine.evaluate("v");
    TDoubleVar* result = nullptr;
    ASSERT_TRUE(popDouble(engine.varStack(), result));
    EXPECT_EQ(result->value, 5);
    // Returns the reference gained by the pop. The table still has its own, so the count of
    // destructions stays at 1.
    result->release();
    EXPECT_EQ(Probe::destroyed, 1);
}

TEST(TNumerix, AssignmentBindsACopyAndThenWritesInPlace)
{
    Engine engine;
    auto* source = new TDoubleVar(3);
    // setVariable keeps this very object, so source can be used below to see whether later
    // assignments reach it.
    engine.setVariable("a", source);
    // The first assignment to b binds a copy; "a = 4" then changes the existing object of a, and b
    // keeps 3.
    engine.evaluate("b = a");
    engine.evaluate("a = 4");
    engine.evaluate("b");
    ASSERT_NE(engine.stackAt(0), source);
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(0))->value, 3);
    EXPECT_EQ(source->value, 4);
}

TEST(TNumerix, Registrations)
{
    // Starts without initFunctions, so the only names with handlers are those registered below.
    TNumerix engine;
    auto one = [](TVarStack& s) {
        s.push_back(new TDoubleVar(1));
        return true;
    };
    auto two = [](TVarStack& s) {
        s.push_back(new TDoubleVar(2));
        return true;
    };
    auto three = [](TVarStack& s) {
        s.push_back(new TDoubleVar(3));
        return true;
    };

    // a handler without a priority entry is never called: the name is an operand
    engine.addFunction("f", "", one);
    engine.evaluate("f");
    EXPECT_NE(dynamic_cast<TNamedVar*>(engine.stackAt(0)), nullptr);
    engine.clearStack();

    engine.setPriority("f", 50, 0);
    engine.addFunction("f", "double", two); // another signature keeps the first
    // The stack is not cleared between these evaluations; index 0 always refers to the newest
    // result.
    engine.evaluate("f");
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(0))->value, 1);
    engine.addFunction("f", "", three); // the same signature replaces it
    engine.evaluate("f");
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(0))->value, 3);

    engine.setPriority("g", 50, 1);
    // A handler reports failure by returning false, and evaluate turns that into an exception.
    engine.addFunction("g", "double", [](TVarStack&) { return false; });
    EXPECT_THROW(engine.evaluate("g(1)"), Exception);
}

TEST(TNumerix, Tokens)
{
    // Adjacent operator characters form one token, such as ">=-". Blanks and "]" are skipped, and
    // ";" ends the text unless it stands inside quotes. A quoted token keeps its quotes, and an
    // unclosed one runs to the end.
    struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"x>=-1", {"x", ">=-", "1"}},
        {"a_1'b+F2", {"a_1'b", "+", "F2"}},
        {" ]]( ) }", {"(", ")", "}"}},
        {"\"a ;b\"c", {"\"a ;b\"", "c"}},
        {"\"open", {"\"open"}},
        {"1..2x", {"1..2", "x"}},
        {"a;b", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        int cursor = 0;
        // nextToken moves the cursor forward itself, and an empty token means that nothing is
        // left.
        for (std::string t = nextToken(c.text, cursor); !t.empty(); t = nextToken(c.text, cursor))
            got.push_back(t);
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(TNumerix, NumbersIgnoreTheLocale)
{
    vltest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    Engine engine;
    engine.evaluate("1.5+0.25");
    // The comma separates operands even where the locale uses it as the decimal sign, so this
    // leaves 1 and 5 above the earlier 1.75.
    engine.evaluate("1,5");
    ASSERT_EQ(engine.varStack().size(), 3u);
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(2))->value, 1.75);
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(1))->value, 1);
    EXPECT_EQ(dynamic_cast<TDoubleVar*>(engine.stackAt(0))->value, 5);
}
