// The text of the ko::Exception an action raises, "no error" when it raises none.
#pragma once

#include "library/Kobase.h"

#include <functional>
#include <string>

inline std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ko::Exception& e) {
        return e.what();
    }
    return "no error";
}
