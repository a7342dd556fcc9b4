/*
 * Runs a piece of GUI work and turns whatever it throws into an error box, or into a log line if
 * showing the box throws too.
 */
#include "ui/Guard.h"

#include "library/Kolog.h"
#include "ui/Prompts.h"

#include <exception>

namespace ui {

bool guard(const std::function<void()>& body, const std::string& path)
{
    std::string text;
    // A path from the caller wins over the one in the exception.
    std::string named = path;
    try {
        body();
        return true;
    } catch (const ko::Exception& e) {
        text = e.what();
        if (named.empty())
            named = e.path();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    // The box itself must not raise into Qt either.
    try {
        prompts().showMessage(MsgKind::Error, textNaming(text, named), Buttons::Ok);
    } catch (...) {
        ko::logPrint("ui::guard -> %s\n", text.c_str());
    }
    return false;
}

} // namespace ui
