// The formula loop of a protocol run over its curve: the current protocol measurement runs it on a new
// engine, the older one on an engine that already holds names imported from an earlier part.
#pragma once

#include "dataset/koLuxData.h"
#include "formula/Konumerix.h"
#include "library/Koxmlnode.h"

#include <functional>
#include <string>
#include <vector>

namespace verdolux::protocolrun {

// Runs the formula list of tree over the curve in engine: knownNames answer the list's existence
// tests; the curve is bound as "F" (a repeated time raises); each formula that yields a number is
// handed to add, in list order. A formula that fails leaves no trace.
void runFormulas(ko::TNumerix& engine, const ko::TXmlNode& tree, std::vector<std::string>& knownNames,
                 const std::vector<int>& times, const std::vector<int>& values,
                 const std::function<void(const TPData::TNumInfo&)>& add);

} // namespace verdolux::protocolrun
