// Labels that show their text as it is: no rich text, whatever the text holds.
#pragma once

#include <QLabel>

namespace ui {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* name = nullptr);

} // namespace ui
