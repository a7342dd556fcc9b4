// Conversion between the model's single-byte CP-1252 texts and Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace ui {

QString toQString(const std::string& cp1252);
// Characters CP-1252 cannot hold become '?'.
std::string fromQString(const QString& text);
// An outside text as the caption of a button, box or tab: '&' doubled, so it shows as itself instead of
// marking a keyboard shortcut.
QString plainCaption(const QString& text);
// the text a caption shows: that of a plainCaption, or a caption's without its mnemonic's '&'
QString captionText(const QString& caption);

} // namespace ui
