// Evaluating the engine's formulas by their text, as the protocol computations do, against the same
// formulas in muparser in the same run: given a new expression every time (parse and evaluate), and
// evaluating expressions it parsed once, as its own users do.
#include "formula/Konumerix.h"
#include "library/Kolog.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// One calculation in two spellings that must give the same number; sameResults checks each pair.
// The spellings differ where the two grammars do: "2^3^2" means 64 to the engine, but muparser
// groups powers from the right and would give 512, hence "(2^3)^2".
struct Formula {
    std::string engine;
    std::string muparser;
};

// F holds (1, 5), (3, 7), (5, 7), (7, 2).
const std::vector<Formula> kWorked = {
    {"5-2*1-3*1", "5-2*1-3*1"},
    {"8-4-2", "8-4-2"},
    {"2*(3+4)", "2*(3+4)"},
    {"2*F{10ms}", "2*F(10*1000)"},
    {"1 + 2 > 2", "1 + (2 > 2)"},
    {"7/0", "div(7,0)"},
    {"2^3^2", "(2^3)^2"},
    {"2^0.5", "2^0.5"},
    {"round(2.5)", "floor(2.5+0.5)"},
    {"trunc(1.9)", "floor(1.9)"},
    {"2 s", "2*1000*1000"},
    {"max(F)", "curveMax()"},
    {"maxi(F, 2, 6)", "maxi(2, 6)"},
    {"integral(F, 1, 7)", "integral(1, 7)"},
    {"average(F, 1, 7)", "average(1, 7)"},
    {"F{4}", "F(4)"},
    {"integral(F, 2, 6)", "integral(2, 6)"},
};

// Ten parameters of a 1,000-point curve sampled every 10 us.
const std::vector<Formula> kCurve = {
    {"F{40 us}", "F(40)"},
    {"F{2 ms}", "F(2*1000)"},
    {"F{3 ms}", "F(3*1000)"},
    {"max(F)", "curveMax()"},
    {"maxi(F, 0, 5 ms)", "maxi(0, 5*1000)"},
    {"integral(F, 40 us, 9 ms)", "integral(40, 9*1000)"},
    {"average(F, 0, 1 s)", "average(0, 1*1000*1000)"},
    {"(F{2 ms} - F{40 us}) / (F{3 ms} - F{40 us})", "div(F(2*1000) - F(40), F(3*1000) - F(40))"},
    {"round(F{1 ms} * 1000) / 1000", "div(floor(F(1*1000) * 1000 + 0.5), 1000)"},
    {"F{40 us} / (F{9 ms} + 1) ^ 2", "div(F(40), (F(9*1000) + 1) ^ 2)"},
};

// The curve for the muparser callbacks: the same nearest-sample rule as the engine.
struct Curve {
    // Ascending, because nearest searches it by halves; values runs parallel to it, index for
    // index.
    std::vector<int> times;
    std::vector<double> values;

    // Returns an index, not a time, and expects at least one sample. In the worked curve t = 2
    // lies midway between times 1 and 3; the strict comparison sends a tie to the later sample,
    // index 1.
    int nearest(int t) const
    {
        auto it = std::lower_bound(times.begin(), times.end(), t);
        if (it == times.begin())
            return 0;
        // Times past the end take the last sample: "2*F(10*1000)" asks the worked curve, which
        // ends at 7, for 10,000, reads 2 and gives 4.
        if (it == times.end())
            return static_cast<int>(times.size()) - 1;
        auto i = static_cast<int>(it - times.begin());
        return (t - times[static_cast<size_t>(i - 1)] < times[static_cast<size_t>(i)] - t) ? i - 1 : i;
    }
};

// The callbacks receive only their numeric arguments, so the curve reaches them through this
// global. It must be set before any Eval that calls them.
Curve g_curve;

double curveAt(double t) { return g_curve.values[static_cast<size_t>(g_curve.nearest(static_cast<int>(t)))]; }
// Returns the time of the largest value, not the value. max_element keeps the first of equals, so
// the worked curve, with 7 at times 3 and 5, gives 3.
double curveMax()
{
    auto it = std::max_element(g_curve.values.begin(), g_curve.values.end());
    return g_curve.times[static_cast<size_t>(it - g_curve.values.begin())];
}
// The time of the largest value between two inclusive bounds, given in either order. The strict
// comparison keeps the earliest of equals: maxi(2, 6) gives 3. Where no sample lies in the range,
// or none is above zero, the lower bound comes back.
double curveMaxi(double a, double b)
{
    int lo = static_cast<int>(std::fmin(a, b));
    int hi = static_cast<int>(std::fmax(a, b));
    int time = lo;
    double best = 4.9406564584124654e-324;
    for (size_t k = 0; k < g_curve.times.size(); ++k)
        if (g_curve.times[k] >= lo && g_curve.times[k] <= hi && g_curve.values[k] > best) {
            best = g_curve.values[k];
            time = g_curve.times[k];
        }
    return time;
}
// Trapezoids between the samples nearest the bounds; nothing is interpolated at the bounds
// themselves. integral(1, 7) is 12 + 14 + 9 = 35, while integral(2, 6) snaps to times 3 and 7 and
// gives 14 + 9 = 23. Reversed bounds leave the loop unentered and give 0.
double curveIntegral(double a, double b)
{
    int i = g_curve.nearest(static_cast<int>(a));
    int j = g_curve.nearest(static_cast<int>(b));
    double sum = 0;
    for (int k = i + 1; k <= j; ++k) {
        auto u = static_cast<size_t>(k);
        sum += (g_curve.values[u] + g_curve.values[u - 1]) * 0.5 * (g_curve.times[u] - g_curve.times[u - 1]);
    }
    return sum;
}
// The plain mean of the samples from one nearest index to the other, both included and not
// weighted by spacing: average(1, 7) is 21 / 4 = 5.25.
double curveAverage(double a, double b)
{
    int i = g_curve.nearest(static_cast<int>(a));
    int j = g_curve.nearest(static_cast<int>(b));
    // Reversed bounds give 0; with i just one above j the divisor below would be zero.
    if (i > j)
        return 0;
    double sum = 0;
    for (int k = i; k <= j; ++k)
        sum += g_curve.values[static_cast<size_t>(k)];
    return sum / (j - i + 1);
}
// Division by zero yields 0, the result expected for the engine's "7/0"; floating-point division
// would give infinity.
double divide(double a, double b) { return b == 0 ? 0 : a / b; }
// std::floor is overloaded; this wrapper gives DefineFun one unambiguous function.
double floorOf(double x) { return std::floor(x); }

void defineFunctions(mu::Parser& parser)
{
    // The false forbids muparser to fold a call with constant arguments into a constant while
    // parsing. These functions depend on g_curve, and folding would take their work out of the
    // timed evaluations. div and floor depend on their arguments alone and may be folded.
    parser.DefineFun("F", curveAt, false);
    parser.DefineFun("curveMax", curveMax, false);
    parser.DefineFun("maxi", curveMaxi, false);
    parser.DefineFun("integral", curveIntegral, false);
    parser.DefineFun("average", curveAverage, false);
    parser.DefineFun("div", divide);
    parser.DefineFun("floor", floorOf);
}

Curve workedCurve() { return {{1, 3, 5, 7}, {5, 7, 7, 2}}; }

// Times run from 0 to 9,990, so the formula averaging up to 1 s is cut at the last sample.
Curve longCurve()
{
    Curve c;
    for (int k = 0; k < 1000; ++k) {
        c.times.push_back(k * 10);
        c.values.push_back(1000 + 800 * std::sin(k / 150.0) * std::exp(-k / 600.0));
    }
    return c;
}

const std::vector<Formula>& formulasOf(int set) { return set == 0 ? kWorked : kCurve; }
Curve curveOf(int set) { return set == 0 ? workedCurve() : longCurve(); }

// Times the engine on formula text, with the log as the only difference between its three callers.
// A null logTarget means a temporary file, removed at the end.
void engineRun(benchmark::State& state, const char* logTarget)
{
    const auto& formulas = formulasOf(static_cast<int>(state.range(0)));
    Curve curve = curveOf(static_cast<int>(state.range(0)));
    std::string logPath =
        logTarget ? logTarget : (std::filesystem::temp_directory_path() / "formula_bench.log").string();
    ko::logOpen(logPath.c_str());

    ko::TNumerix engine;
    engine.initFunctions();
    auto* map = new ko::TMapVar;
    for (size_t k = 0; k < curve.times.size(); ++k)
        map->add(curve.times[k], curve.values[k]);
    engine.setVariable("F", map);

    for (auto _ : state) {
        for (const Formula& f : formulas) {
            // The result is left on the engine's variable stack. It is popped and released for
            // each formula, so the stack does not grow with the iterations.
            engine.evaluate(f.engine);
            ko::TDoubleVar* result = nullptr;
            if (!ko::popDouble(engine.varStack(), result))
                state.SkipWithError("no result");
            benchmark::DoNotOptimize(result->value);
            result->release();
        }
    }
    // Counts formulas, not passes, so the rates of the 17 worked formulas and the 10 curve
    // formulas can be compared.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
    ko::logClose();
    if (!logTarget)
        std::filesystem::remove(logPath);
}

void BM_EngineLogFile(benchmark::State& state) { engineRun(state, nullptr); }
// a device that cannot reserve space: one write per line
void BM_EngineLogDevNull(benchmark::State& state) { engineRun(state, "/dev/null"); }
// a log that cannot be opened: the engine alone
void BM_EngineNoLog(benchmark::State& state) { engineRun(state, "/nonexistent/formula_bench.log"); }

void BM_Muparser(benchmark::State& state)
{
    const auto& formulas = formulasOf(static_cast<int>(state.range(0)));
    g_curve = curveOf(static_cast<int>(state.range(0)));
    mu::Parser parser;
    defineFunctions(parser);
    for (auto _ : state) {
        for (const Formula& f : formulas) {
            // Setting the expression discards the parsed form, so each Eval parses again, as the
            // engine is given text each time.
            parser.SetExpr(f.muparser);
            benchmark::DoNotOptimize(parser.Eval());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}

void BM_MuparserParsed(benchmark::State& state)
{
    const auto& formulas = formulasOf(static_cast<int>(state.range(0)));
    g_curve = curveOf(static_cast<int>(state.range(0)));
    // A parser holds one expression, so each formula needs its own to stay parsed across
    // iterations.
    std::vector<std::unique_ptr<mu::Parser>> parsers;
    for (const Formula& f : formulas) {
        parsers.push_back(std::make_unique<mu::Parser>());
        defineFunctions(*parsers.back());
        parsers.back()->SetExpr(f.muparser);
        parsers.back()->Eval(); // parsed here, once
    }
    for (auto _ : state)
        for (const auto& parser : parsers)
            benchmark::DoNotOptimize(parser->Eval());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}

// 0: the worked formulas, 1: ten formulas over a 1,000-point curve
BENCHMARK(BM_EngineLogFile)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineLogDevNull)->Arg(0)->Arg(1);
BENCHMARK(BM_EngineNoLog)->Arg(0)->Arg(1);
BENCHMARK(BM_Muparser)->Arg(0)->Arg(1);
BENCHMARK(BM_MuparserParsed)->Arg(0)->Arg(1);

// Both sides must compute the same numbers, or the comparison means nothing.
bool sameResults()
{
    // A mismatch does not end the check; each differing formula is reported before the result is
    // returned.
    bool same = true;
    for (int set : {0, 1}) {
        g_curve = curveOf(set);
        mu::Parser parser;
        defineFunctions(parser);
        ko::TNumerix engine;
        engine.initFunctions();
        auto* map = new ko::TMapVar;
        for (size_t k = 0; k < g_curve.times.size(); ++k)
            map->add(g_curve.times[k], g_curve.values[k]);
        engine.setVariable("F", map);
        for (const Formula& f : formulasOf(set)) {
            engine.evaluate(f.engine);
            ko::TDoubleVar* result = nullptr;
            ko::popDouble(engine.varStack(), result);
            double theirs = 0;
            try {
                parser.SetExpr(f.muparser);
                theirs = parser.Eval();
            } catch (const mu::ParserError& e) {
                std::fprintf(stderr, "muparser: %s in %s\n", e.GetMsg().c_str(), f.muparser.c_str());
                same = false;
                continue;
            }
            // The tolerance is relative above 1 and absolute below: 35 may differ by 3.5e-8, 0 by
            // 1e-9. A missing engine result counts as a difference.
            if (!result || std::fabs(result->value - theirs) > 1e-9 * std::fmax(1, std::fabs(theirs))) {
                std::fprintf(stderr, "different results for %s\n", f.engine.c_str());
                same = false;
            }
            if (result)
                result->release();
        }
    }
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the benchmark library sees the arguments, so a disagreement ends the program
    // with status 1 and no timings, whatever filter was given.
    if (!sameResults())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
