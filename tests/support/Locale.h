// A locale with a decimal comma, to show that number texts do not follow the locale.
#pragma once

#include <clocale>
#include <string>

namespace vltest {

// Switches every category to a comma-decimal locale, when one is installed, and back at its end.
class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
            if ((active_ = std::setlocale(LC_ALL, name) != nullptr))
                break;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

} // namespace vltest
