// What every fuzz target shares: a private work folder and the input as a memory stream.
#pragma once

#include "library/Kostream.h"

#include <cstddef>
#include <cstdint>

namespace vlfuzz {

// Points the work folder at a fresh temporary folder, so that error files land there.
void useTemporaryWorkFolder();

// The input bytes in an owning stream, positioned at its start.
void fill(ko::TMStream& stream, const std::uint8_t* data, std::size_t size);

} // namespace vlfuzz
