// Formula text run on the engine as the protocol computations set it up: the built-ins, a curve of plain
// numbers as they add it, two series of number objects, an empty series and a number. Each line of the
// input is one evaluation on the same engine.
#include "FuzzSupport.h"
#include "formula/Konumerix.h"

#include <string>

using namespace ko;

namespace {

TMapVar* series(std::initializer_list<std::pair<int, double>> points, bool plain = false)
{
    auto* map = new TMapVar;
    for (auto [time, value] : points) {
        if (plain)
            map->add(time, value);
        else
            map->add(time, new TDoubleVar(value));
    }
    return map;
}

TNumerix* engine = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    engine = new TNumerix;
    engine->initFunctions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    engine->setVariable("F", series({{1, 5}, {3, 7}, {5, 7}, {7, 2}}, true));
    engine->setVariable("E", series({{1, 5}, {3, 7}, {5, 7}, {7, 2}}));
    engine->setVariable("D", series({{7, 2}, {5, 7}, {3, 7}, {1, 5}}));
    engine->setVariable("G", new TMapVar);
    engine->setVariable("x", new TDoubleVar(2.5));

    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        try {
            engine->evaluate(text.substr(start, end - start));
        } catch (const ko::Exception&) {
        }
        start = end + 1;
    }
    // the built-ins stay for the next input, the values go
    engine->clearStack();
    engine->clearVariables();
    return 0;
}
