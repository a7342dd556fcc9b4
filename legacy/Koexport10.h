// The text export of the windows of generations 10a to 15 without its dialog: the heading, the column
// header of each kind and the lines of the values of one kind, or the protocol measurements' tables.
#pragma once

#include "legacy/Koluxprotocol.h"
#include "library/Kostream.h"

#include <string>
#include <vector>

namespace verdolux::export10 {

// Option bits beyond the column groups of the values' text lines.
constexpr int kSelectedOnly = 0x01;

// "Verdolux ASCII Export File", dashes, "File Name: " and the title, dashes, then the column header of
// the code (0 to 11) for the option bits, "Description" and dashes. A code without a header (5 or
// one outside the table) writes the first four lines only.
void writeHeader(ko::TStream& stream, int code, int options, const std::string& title);

// The export chosen by `what` (the dialog's list: 0 "Ft" ... 11 "PAR-ID"): the header, then the
// lines of every value of that kind, or with kSelectedOnly only the value at 0-based position
// `selected` when it is of that kind. An index outside 0 to 11 writes nothing. Errors of a value's
// line pass on with the lines before it written.
void writeExport(ko::TStream& stream, int what, int options, const std::vector<TAnyValue*>& values, int selected,
                 const std::string& title);

} // namespace verdolux::export10
