#include "ui/Guard.h"

#include "library/Kolog.h"
#include "ui/Prompts.h"

#include <exception>

namespace ui {

bool guard(const std::function<void()>& body, const std::string& path)
{
    std::string text;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    // The box itself must not raise into Qt either.
    try {
        prompts().showMessage(MsgKind::Error, textNaming(text, path), Buttons::Ok);
    } catch (...) {
        ko::logPrint("ui::guard -> %s\n", text.c_str());
    }
    return false;
}

} // namespace ui
