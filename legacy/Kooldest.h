// The readings of the oldest record generation (a plain array of little-endian floats): their grid
// cells and their text export, without the window and its dialog.
#pragma once

#include "library/Kostream.h"
#include "records/Kovldata.h"

#include <string>
#include <vector>

namespace verdolux::oldest {

// One reading per whole 4 bytes of the image; a remainder is ignored.
std::vector<float> readings(const TVlData& record);

// What the grid shows of a reading: -1 an Ft overflow, -2 a QY overflow, above 1 an Ft reading stored
// 10 higher ("%.0f" of r - 10), anything else a QY reading ("%.4f").
struct TCells {
    std::string ft;
    std::string qy;
};
TCells cellsOf(float reading);

// The "Verdolux ASCII Export File" of the readings: heading with the counts of the chosen kinds, then
// per chosen kind a line of 0-based positions and a line of values (Ft truncated after taking off the
// offset; -1 and -2 count as QY readings here).
void writeExport(ko::TStream& stream, const std::vector<float>& readings, const std::string& title, bool ft, bool qy);

// what the JSON export of such a document holds
constexpr const char* kNoJson = "Not implemented for this version";

} // namespace verdolux::oldest
