// Conversion between the model's single-byte CP-1252 texts and Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace ui {

QString toQString(const std::string& cp1252);
// Characters CP-1252 cannot hold become '?'.
std::string fromQString(const QString& text);

} // namespace ui
