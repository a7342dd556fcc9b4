/*
 * Rebuilds a measured curve by walking the protocol program and the raw data blocks side by side,
 * then evaluates formulas over it. The program supplies the times and says how many samples each
 * command takes; readSample decodes them from the current block. rebuildCurve appends to two
 * parallel vectors, and runFormulas binds such a pair as one map variable before its first formula
 * runs.
 */
#include "legacy/Koprotocolrun.h"

#include "formula/Konumcmd.h"
#include "library/Kolog.h"

#include <cstdint>
#include <cstring>

namespace verdolux {

// A negative size becomes 0. The test is repeated because bytes is initialised before the member
// size, and inside this constructor plain size means the parameter.
TRunData::TRunData(int type, const unsigned char* data, int size)
    : type(type), bytes(new unsigned char[size > 0 ? size : 0]), size(size > 0 ? size : 0)
{
    if (this->size > 0)
        std::memcpy(bytes.get(), data, static_cast<size_t>(this->size));
}

namespace protocolrun {

std::function<bool()> isInverted;

namespace {

int sampleWidth(int type)
{
    switch (type) {
    case 8: case 130: case 132:
        return 2;
    case 13: case 139: case 140:
        return 4;
    default:
        return 0;
    }
}

// times wrap through 32 bits, as the device's arithmetic does
int advance(int t, std::uint32_t step)
{
    return static_cast<int>(static_cast<std::uint32_t>(t) + step);
}

} // namespace

bool readSample(const TRunData& block, int& position, int& sample)
{
    const int width = sampleWidth(block.type);
    // Reports success, so a measuring command on such a block still yields its points, with every
    // sample 0.
    if (width == 0) {
        sample = 0;
        return true;
    }
    // Subtracting the width keeps the sum from overflowing and refuses blocks shorter than one
    // sample. With size 5 and width 2, position 3 is the last that can be read.
    if (position < 0 || position > block.size - width)
        return false;
    const unsigned char* b = block.bytes.get() + position;
    // The top four bits are dropped: bytes 0xAB 0xCD give 0xBCD, which is 3021.
    if (width == 2)
        sample = ((b[0] << 8) | b[1]) & 0xFFF;
    else
        sample = static_cast<int>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
    position += width;
    return true;
}

void rebuildCurve(const TProtocol& protocol, const std::vector<TRunData>& blocks, std::vector<int>& times,
                  std::vector<int>& values)
{
    if (blocks.empty())
        return;
    int t = 1;
    size_t current = 0;
    int position = 0;
    auto point = [&](int time, int value) {
        times.push_back(time);
        values.push_back(value);
    };
    // Moves on only when the current block is used up, and at most one block per call. The last
    // block stays current, so later reads there fail and their points are dropped.
    auto nextBlock = [&] {
        if (position >= blocks[current].size && current + 1 < blocks.size()) {
            ++current;
            position = 0;
        }
    };
    TProtocolParser parser(&protocol);
    for (int code = parser.next(); code >= 0; code = parser.next()) {
        // Stays bound to this block for the whole command, even after nextBlock has changed
        // current.
        const TRunData& block = blocks[current];
        switch (code) {
        case 3: case 4: case 5: case 19: case 6: case 7: case 8: case 14: case 15: case 255:
            break;
        // One point from a pair of samples, first minus second: 900 and 200 give 700. The time
        // moves on even if the pair is incomplete.
        case 9: case 17: {
            int a = 0, b = 0;
            if (readSample(block, position, a) && readSample(block, position, b))
                point(t, static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)));
            t = advance(t, 7600);
            nextBlock();
            break;
        }
        // Two such pairs, the second only read if the first was complete. Starting at 1, the
        // points lie at 1 and 800001 and the next command begins at 820301.
        case 10: case 18: {
            int s[4] = {0, 0, 0, 0};
            bool first = readSample(block, position, s[0]) && readSample(block, position, s[1]);
            if (first)
                point(t, static_cast<int>(static_cast<std::uint32_t>(s[0]) - static_cast<std::uint32_t>(s[1])));
            if (first && readSample(block, position, s[2]) && readSample(block, position, s[3]))
                point(advance(t, 800000),
                      static_cast<int>(static_cast<std::uint32_t>(s[2]) - static_cast<std::uint32_t>(s[3])));
            t = advance(t, 820300);
            nextBlock();
            break;
        }
        case 12:
            t = advance(t, static_cast<std::uint32_t>(parser.param[0]));
            break;
        case 13: case 16: {
            const auto interval = static_cast<std::uint32_t>(parser.param[2]);
            const int count = parser.param[3];
            // The first sample lies one interval after the command starts. From time 1 with
            // interval 10 and count 3, the points are at 11, 21 and 31, and the command ends at 41
            // + 300 = 341.
            t = advance(t, interval);
            for (int i = 0; i < count; ++i) {
                const int at = t;
                t = advance(t, interval);
                int v = 0;
                if (!readSample(block, position, v))
                    continue;
                // Mirrors a 12-bit sample within its range, so 1000 becomes 3095.
                if (isInverted && isInverted())
                    v = 4095 - v;
                point(at, v);
            }
            t = advance(t, 300);
            // Steps over four bytes no sample uses; otherwise a block ending in them would not
            // count as used up in nextBlock.
            if (block.type == 8)
                position += 4;
            nextBlock();
            break;
        }
        default:
            ko::logError("TMeasureValue::parseData() -> unknown command %d", code);
        }
    }
}

void runFormulas(ko::TNumerix& engine, const ko::TXmlNode& tree, std::vector<std::string>& knownNames,
                 const std::vector<int>& times, const std::vector<int>& values,
                 const std::function<void(const TRunResult&)>& add)
{
    ko::TNumCmd cmd;
    cmd.create(knownNames, tree);
    if (cmd.commands.empty())
        return;

    ko::Ref<ko::TMapVar> curve(new ko::TMapVar);
    for (size_t i = 0; i < times.size(); ++i) {
        ko::Ref<ko::TDoubleVar> value(new ko::TDoubleVar(values[i]));
        curve->add(times[i], value.get()); // takes the reference, or raises and takes nothing
        // Must follow add: detaching earlier would leak the value if add raises, and not detaching
        // would release a reference the map now holds.
        value.detach();
    }
    engine.setVariable("F", curve.detach());

    for (size_t i = 0; i < cmd.commands.size(); ++i) {
        const std::string& line = cmd.commands[i];
        const ko::TFormulaLine parts = ko::splitFormulaLine(line);
        const std::string var = ko::toVarName(parts.name);
        try {
            // The assignment keeps the result for later formulas; evaluating the bare name then
            // puts its value on the stack for popDouble.
            engine.evaluate(var + " = " + parts.expression);
            engine.evaluate(var);
        } catch (const ko::Exception&) {
            // Leftovers of the failed formula must not be popped as the result of the next one.
            engine.clearStack();
            continue;
        }
        ko::TDoubleVar* number = nullptr;
        if (!ko::popDouble(engine.varStack(), number))
            continue;
        TRunResult result{parts.name, line, number->value, cmd.visible[i], cmd.exported[i], cmd.accuracy[i]};
        // Released after its value was copied and before add runs, so an exception from add cannot
        // leak it.
        number->release();
        add(result);
    }
}

} // namespace protocolrun

} // namespace verdolux
