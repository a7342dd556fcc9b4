// The core of a protocol run shared by both document generations: the raw data blocks, the curve
// rebuilt from the protocol program and the blocks, and the formula loop over the curve.
#pragma once

#include "device/Kovlprotocol.h"
#include "formula/Konumerix.h"
#include "library/Koxmlnode.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace verdolux {

// One raw data block: the record id that carried it and an owned copy of its bytes.
struct TRunData {
    TRunData(int type, const unsigned char* data, int size);

    int type;
    std::unique_ptr<unsigned char[]> bytes;
    int size;
};

// One computed parameter of a protocol run.
struct TRunResult {
    std::string name;      // the left side of the formula line as written
    std::string text;      // the whole formula line
    double value = 0.0;
    bool visible = false;
    bool exported = false; // what the next part of a chain imports
    int decimals = 0;
};

namespace protocolrun {

// The "Inverted" setting, asked for every sampling-run sample; unset means not inverted.
extern std::function<bool()> isInverted;

// Reads the sample at position and moves past it: 12-bit big-endian for block types 8, 130 and 132,
// signed 32-bit big-endian for 13, 139 and 140, 0 without moving for any other type. False, with the
// position unchanged, when the sample would pass the end of the block.
bool readSample(const TRunData& block, int& position, int& sample);

// Appends the curve the program and the blocks give: time from 1 us, the point layout of the
// flash, yield, delay and sampling-run commands, the block change after each measuring command. A
// point whose sample lies past the end of its block is dropped; the times go on. An unknown command
// raises "TMeasureValue::parseData() -> unknown command %d". Nothing happens without blocks.
void rebuildCurve(const TProtocol& protocol, const std::vector<TRunData>& blocks, std::vector<int>& times,
                  std::vector<int>& values);

// Runs the formula list of tree over the curve in engine (which may hold bound names already):
// knownNames answer the list's existence tests; the curve is bound as "F" (a repeated time raises);
// each formula that yields a number is handed to add, in list order. A formula that fails leaves no
// trace.
void runFormulas(ko::TNumerix& engine, const ko::TXmlNode& tree, std::vector<std::string>& knownNames,
                 const std::vector<int>& times, const std::vector<int>& values,
                 const std::function<void(const TRunResult&)>& add);

} // namespace protocolrun

} // namespace verdolux
