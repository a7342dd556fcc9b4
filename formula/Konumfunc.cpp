// The built-in operators and functions of the expression engine.
#include "formula/Konumerix.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ko {

namespace {

constexpr const char* kOverflow = "Floating point overflow";
constexpr const char* kZeroDivide = "Floating point division by zero";
constexpr const char* kInvalid = "Invalid floating point operation";

// Raises the fault that an operation producing r from finite or NaN-free operands would trap on.
double checked(double r, double a, double b)
{
    // A fault is only one that this operation made: 1e308 * 10 overflows and infinity minus
    // infinity is invalid, while a NaN or infinity already among the operands passes through.
    if (std::isnan(r) && !std::isnan(a) && !std::isnan(b))
        throw FloatError(kInvalid);
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b))
        throw FloatError(kOverflow);
    return r;
}

// The whole time of a number, towards zero; NaN or outside the int range is an invalid operation.
int wholeTime(double t)
{
    // Written as a negated range so that NaN, which fails both comparisons, is caught as well. The
    // bounds lie one outside the int range because the cast cuts the fraction: 2147483647.9 still
    // becomes 2147483647.
    if (!(t > -2147483649.0 && t < 2147483648.0))
        throw FloatError(kInvalid);
    return static_cast<int>(t);
}

void push(TVarStack& stack, double value) { stack.push_back(new TDoubleVar(value)); }

// Operands popped from the top, last first; they are released on every path.
struct Operands {
    TVarStack& stack;
    // Three places match the largest arity in the table below; a handler with more operands needs
    // more, as at() throws beyond them.
    std::array<Ref<TNumerixVar>, 3> held{};
    size_t count = 0;

    template <class T> T* take(bool (*pop)(TVarStack&, T*&))
    {
        T* value = nullptr;
        if (!pop(stack, value))
            return nullptr;
        // Held at once, so a FloatError thrown later by the calculation still releases the
        // operand.
        held.at(count++).reset(value);
        return value;
    }
};

// a (first, deeper) and b (last, top) as numbers
template <class F> bool binary(TVarStack& stack, F f)
{
    // The top is the right-hand operand: "7-2" leaves 7 below 2, and b takes the 2. An operand
    // taken before a failure is released, not put back.
    Operands ops{stack};
    TDoubleVar* b = ops.take(popDouble);
    TDoubleVar* a = b ? ops.take(popDouble) : nullptr;
    if (!a)
        return false;
    push(stack, f(a->value, b->value));
    return true;
}

template <class F> bool unary(TVarStack& stack, F f)
{
    Operands ops{stack};
    TDoubleVar* x = ops.take(popDouble);
    if (!x)
        return false;
    push(stack, f(x->value));
    return true;
}

// A series element that is not a number fails the curve function that reads it.
struct NotANumber {};

// Calls f with a reader of the series' numbers by position: straight from its flat array while every
// element is a number, which keeps the curve loops free of calls.
template <class F> auto withNumbers(const TMapVar& series, F f)
{
    // f is compiled once for each kind of reader and must return the same type for both. The
    // pointer serves only during the call, and the series must not change meanwhile.
    if (const double* plain = series.numbers())
        return f([plain](size_t position) { return plain[position]; });
    return f([&series](size_t position) {
        double value = 0;
        if (!series.numberAt(position, value))
            throw NotANumber{};
        return value;
    });
}

// series S with the times t1 (deeper) and t2 (top)
template <class F> bool window(TVarStack& stack, F f)
{
    Operands ops{stack};
    TDoubleVar* t2 = ops.take(popDouble);
    TDoubleVar* t1 = t2 ? ops.take(popDouble) : nullptr;
    TMapVar* series = t1 ? ops.take(popMap) : nullptr;
    if (!series)
        return false;
    // Only a non-numeric element turns into false, which evaluate reports with the function's
    // name; a FloatError goes on to the caller.
    try {
        push(stack, f(*series, t1->value, t2->value));
    } catch (const NotANumber&) {
        return false;
    }
    return true;
}

double power(double a, double b)
{
    // Whole exponents go by repeated squaring, which also allows a negative base. For 2^10 the
    // base runs 2, 4, 16, 256 and the set bits of 10 pick 4 * 256 = 1024. The limit keeps the
    // exponent within uint32_t; an exponent of 0 gives 1 for every base.
    if (b == std::floor(b) && std::fabs(b) <= 2147483647.0) {
        auto n = static_cast<uint32_t>(std::fabs(b));
        double result = 1;
        double base = a;
        while (n) {
            if (n & 1)
                result = checked(result * base, result, base);
            n >>= 1;
            // No squaring after the last bit: 1e200^1 would otherwise raise an overflow for a
            // square that nobody uses.
            if (n)
                base = checked(base * base, base, base);
        }
        if (b < 0) {
            // Reached by a zero base and also by one so small that its power has sunk to zero,
            // such as 1e-200^-2.
            if (result == 0)
                throw FloatError(kZeroDivide);
            result = checked(1 / result, 1, result);
        }
        return result;
    }
    // The rest goes through the logarithm, which has no finite value at zero and no real one
    // below: 0^0.5 is answered here, (-8)^0.5 raises, and 9^0.5 becomes exp(0.5 * ln 9) = 3.
    if (a == 0)
        return 0;
    if (a < 0)
        throw FloatError(kInvalid);
    double exponent = checked(b * std::log(a), b, a);
    return checked(std::exp(exponent), exponent, exponent);
}

// Unlike "+", "-" and "*", a division does not raise: 5/0, 0/0 and the overflowing 1e308/0.1 all
// give 0. A NaN operand still gives NaN unless the divisor is 0.
double divide(double a, double b)
{
    if (b == 0)
        return 0;
    double r = a / b;
    if ((std::isnan(r) && !std::isnan(a) && !std::isnan(b)) || (std::isinf(r) && std::isfinite(a)))
        return 0;
    return r;
}

// Runs when the left side is a name not yet bound. Like the other assignment it pushes nothing, so
// it yields no value for a surrounding term.
bool assignToName(TVarStack& stack)
{
    Operands ops{stack};
    TDoubleVar* value = ops.take(popDouble);
    TNamedVar* name = value ? ops.take(popNamed) : nullptr;
    if (!name)
        return false;
    name->assign(value);
    return true;
}

bool assignInPlace(TVarStack& stack)
{
    Operands ops{stack};
    TDoubleVar* value = ops.take(popDouble);
    TDoubleVar* target = value ? ops.take(popDouble) : nullptr;
    if (!target)
        return false;
    // The target is the very object the variable table holds. With x bound to 2, "x=x+1" stacks x,
    // x and 1, "+" replaces the last two by a new 3, and the 3 is written into x.
    target->value = value->value;
    return true;
}

bool declare(TVarStack& stack)
{
    Operands ops{stack};
    TNamedVar* name = ops.take(popNamed);
    if (!name)
        return false;
    Ref<TDoubleVar> zero(new TDoubleVar(0.0));
    name->assign(zero.get());
    return true;
}

bool element(TVarStack& stack)
{
    Operands ops{stack};
    TDoubleVar* t = ops.take(popDouble);
    TMapVar* series = t ? ops.take(popMap) : nullptr;
    if (!series)
        return false;
    TNumerixVar* found = series->atTime(wholeTime(t->value));
    if (!found)
        return false;
    // The reference must be added before ops goes out of scope, since that releases the series
    // which may hold the element.
    found->addRef();
    stack.push_back(found);
    return true;
}

// Gives the time of the largest value, not the value. The flag lets the first element count
// whatever its sign, so a series of negative numbers works; of equal values the first one visited
// wins.
double maxTime(const TMapVar& series)
{
    bool first = true;
    int time = 0;
    double best = 0;
    withNumbers(series, [&](auto value) {
        series.forEachBetween(INT_MIN, INT_MAX, [&](int t, size_t position) {
            double v = value(position);
            if (first || v > best) {
                first = false;
                best = v;
                time = t;
            }
        });
        return 0;
    });
    return time;
}

bool maxOfSeries(TVarStack& stack)
{
    Operands ops{stack};
    TMapVar* series = ops.take(popMap);
    // An empty series has no maximum; without this test maxTime would answer time 0.
    if (!series || series->count() == 0)
        return false;
    try {
        push(stack, maxTime(*series));
    } catch (const NotANumber&) {
        return false;
    }
    return true;
}

double maxInWindow(const TMapVar& series, double t1, double t2)
{
    // The times may come in either order.
    int lo = wholeTime(std::fmin(t1, t2));
    int hi = wholeTime(std::fmax(t1, t2));
    int time = lo;
    // Starts at the smallest positive double, so only values above it count. A window holding just
    // -3 and -1, or nothing, gives its lower time, unlike maxTime.
    double best = std::numeric_limits<double>::denorm_min();
    withNumbers(series, [&](auto value) {
        series.forEachBetween(lo, hi, [&](int t, size_t position) {
            double v = value(position);
            if (v > best) {
                best = v;
                time = t;
            }
        });
        return 0;
    });
    return time;
}

// A sum over a window is made without checks first: a fault on the way leaves it infinite or NaN, and
// only then is it made again step by step, to raise the fault where it happens.
double unchecked(double r, double, double) { return r; }

template <class Sum> double sumOverWindow(Sum sum)
{
    // Enough as a test because a sum that has become infinite or NaN cannot turn finite again by
    // adding. sum may run twice, so it must start its total anew on each call.
    double fast = sum(unchecked);
    return std::isfinite(fast) ? fast : sum(checked);
}

// Trapezoids between neighbouring points, without interpolation at the bounds. Times 0, 2, 5 with
// values 1, 3, 3 give 2 * 2 + 3 * 3 = 13 when i is 0 and j is 2. If t2 does not lie at a later
// position than t1, the loop does not run and the result is 0.
double integral(const TMapVar& series, double t1, double t2)
{
    int i = series.indexOf(wholeTime(t1));
    int j = series.indexOf(wholeTime(t2));
    const std::vector<int>& times = series.times();
    return withNumbers(series, [&](auto value) {
        return sumOverWindow([&](auto check) {
            double sum = 0;
            for (int k = i + 1; k <= j; ++k) {
                auto at = static_cast<size_t>(k);
                double x0 = value(at - 1);
                double x1 = value(at);
                // Subtracted in 64 bits, as two int times far apart can differ by more than an int
                // holds.
                double dt = static_cast<double>(int64_t{times[at]} - times[at - 1]);
                double half = check(x1 + x0, x1, x0) * 0.5;
                double area = check(half * dt, half, dt);
                sum = check(sum + area, sum, area);
            }
            return sum;
        });
    });
}

double average(const TMapVar& series, double t1, double t2)
{
    int i = series.indexOf(wholeTime(t1));
    int j = series.indexOf(wholeTime(t2));
    // Also keeps the divisor below from being zero when j is i - 1.
    if (i > j)
        return 0;
    double sum = withNumbers(series, [&](auto value) {
        return sumOverWindow([&](auto check) {
            double total = 0;
            for (int k = i; k <= j; ++k) {
                double v = value(static_cast<size_t>(k));
                total = check(total + v, total, v);
            }
            return total;
        });
    });
    // The plain mean of the points with both ends included; the distances between times do not
    // weigh in. Values 10, 20 and 60 give 30.
    return sum / (j - i + 1);
}

} // namespace

void TNumerix::registerBuiltIns(TNumerix& engine)
{
    // Comparisons bind as tightly as "*", so "a+b>c" runs as a+(b>c). The units bind tightest and
    // follow their number: "2*3 ms" becomes "2 3 ms *", which is 6000.
    static const struct {
        const char* name;
        int priority;
        int arity;
    } priorities[] = {
        {"+", 30, 2},    {"-", 30, 2}, {"=", 5, 2},         {"*", 40, 2},       {"/", 40, 2},      {"==", 40, 2},
        {">", 40, 2},    {"<", 40, 2}, {">=", 40, 2},       {"<=", 40, 2},      {"{", 50, 2},      {"us", 60, 1},
        {"ms", 60, 1},   {"s", 60, 1}, {"round", 50, 1},    {"trunc", 50, 1},   {"double", 50, 1}, {"max", 50, 1},
        {"maxi", 50, 3}, {"^", 50, 2}, {"integral", 50, 3}, {"average", 50, 3},
    };
    for (const auto& p : priorities)
        engine.setPriority(p.name, p.priority, p.arity);

    // A name needs an entry in both tables, and its signature as many parts as its arity. Units
    // convert to microseconds: "5 ms" is 5000 and "2 s" is 2000000. "round" and "trunc" both go
    // through floor, so -2.5 rounds to -2 and -1.5 truncates to -2, whereas wholeTime cuts towards
    // zero.
    static const struct {
        const char* name;
        const char* signature;
        THandler handler;
    } handlers[] = {
        {"+", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return checked(a + b, a, b); }); }},
        {"-", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return checked(a - b, a, b); }); }},
        {"=", "variable|double", assignToName},
        {"=", "double|double", assignInPlace},
        {"*", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return checked(a * b, a, b); }); }},
        {"/", "double|double", [](TVarStack& s) { return binary(s, divide); }},
        {"==", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return a == b ? 1.0 : 0.0; }); }},
        {">", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return a > b ? 1.0 : 0.0; }); }},
        {"<", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return a < b ? 1.0 : 0.0; }); }},
        {">=", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return a >= b ? 1.0 : 0.0; }); }},
        {"<=", "double|double",
         [](TVarStack& s) { return binary(s, [](double a, double b) { return a <= b ? 1.0 : 0.0; }); }},
        {"round", "double", [](TVarStack& s) { return unary(s, [](double x) { return std::floor(x + 0.5); }); }},
        {"trunc", "double", [](TVarStack& s) { return unary(s, [](double x) { return std::floor(x); }); }},
        {"double", "variable", declare},
        {"{", "map[double]|double", element},
        {"us", "double", [](TVarStack& s) { return unary(s, [](double x) { return x; }); }},
        {"ms", "double", [](TVarStack& s) { return unary(s, [](double x) { return checked(x * 1000, x, 1000); }); }},
        {"s", "double",
         [](TVarStack& s) { return unary(s, [](double x) { return checked(x * 1000 * 1000, x, 1000); }); }},
        {"max", "map[double]", maxOfSeries},
        {"maxi", "map[double]|double|double", [](TVarStack& s) { return window(s, maxInWindow); }},
        {"^", "double|double", [](TVarStack& s) { return binary(s, power); }},
        {"integral", "map[double]|double|double", [](TVarStack& s) { return window(s, integral); }},
        {"average", "map[double]|double|double", [](TVarStack& s) { return window(s, average); }},
    };
    for (const auto& h : handlers)
        engine.addFunction(h.name, h.signature, h.handler);
}

} // namespace ko
