/*
 * Finds an object's short class name from its run-time type.
 */
#include "library/Kobase.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace ko {

std::string TBase::className() const
{
    int status = 0;
    // The demangled text comes from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
    // "ko::TSimpleFactory" becomes "TSimpleFactory".
    auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

} // namespace ko
