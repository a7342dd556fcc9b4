// The memory image `verdolux-devsim --demo` hands out: something to look at in every part of a document.
#pragma once

#include "tools/devsim/Simulator.h"

namespace verdolux::devsim {

// Three single readings (Fo, Ft and a quantum yield each) taken on 15 June 2026 from 10:15 on, then two
// OJIP protocol runs with their fluorescence rise sampled from 10 us to 1 s.
Bytes demoImage();

} // namespace verdolux::devsim
