// Every Qt slot, event handler and paint runs its body inside guard(): no exception reaches Qt.
#pragma once

#include <functional>
#include <string>

namespace ui {

// Runs body; an exception that leaves it is shown in an error box with its text, as the old toolkit's
// default handler did. Returns false when the body raised. path: the file the body works on, which the
// text shows as the system spells it; without it, the file the exception names (ko::Exception::path).
bool guard(const std::function<void()>& body, const std::string& path = {});

} // namespace ui
