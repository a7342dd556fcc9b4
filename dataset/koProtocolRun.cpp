/*
 * Evaluates the formula lines of an XML node in one engine and hands on the numbers they give. The
 * curve is bound first, then each line is assigned to its variable and read back through the
 * engine's stack, so a line can use the results before it.
 */
#include "dataset/koProtocolRun.h"

#include "formula/Konumcmd.h"

namespace verdolux::protocolrun {

void runFormulas(ko::TNumerix& engine, const ko::TXmlNode& tree, std::vector<std::string>& knownNames,
                 const std::vector<int>& times, const std::vector<int>& values,
                 const std::function<void(const TPData::TNumInfo&)>& add)
{
    ko::TNumCmd cmd;
    cmd.create(knownNames, tree);
    if (cmd.commands.empty())
        return;

    ko::Ref<ko::TMapVar> curve(new ko::TMapVar);
    // Indexed by the positions of times, so values needs at least as many entries.
    for (size_t i = 0; i < times.size(); ++i)
        curve->add(times[i], double(values[i]));
    engine.setVariable("F", curve.detach());

    for (size_t i = 0; i < cmd.commands.size(); ++i) {
        const std::string& line = cmd.commands[i];
        const ko::TFormulaLine parts = ko::splitFormulaLine(line);
        const std::string var = ko::toVarName(parts.name);
        try {
            engine.evaluate(var + " = " + parts.expression);
            engine.evaluate(var);
        } catch (const ko::Exception&) {
            // Whatever the failed line left on the stack would otherwise be popped as a later
            // line's result.
            engine.clearStack();
            continue;
        }
        ko::TDoubleVar* number = nullptr;
        if (!ko::popDouble(engine.varStack(), number))
            continue;
        // The number is copied out before its release below.
        const TPData::TNumInfo result{parts.name,      line,           number->value, cmd.visible[i],
                                      cmd.exported[i], cmd.accuracy[i]};
        number->release();
        add(result);
    }
}

} // namespace verdolux::protocolrun
