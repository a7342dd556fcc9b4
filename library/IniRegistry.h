// The program's settings in one INI file, in place of the registry key Software\Halvorn\Verdolux.
#pragma once

#include <string>

namespace ko::platform {

// The key Software\Halvorn\Verdolux is the file; a section of the key is an INI section ("[Config]"),
// a section of its subkey General is "[General\AfterDownload]". Names compare without regard to ASCII
// case, as registry names do. Every read looks at the file as it is now; every write rewrites the file
// atomically at once, so several objects (and threads) may use the same file.
class IniRegistry {
public:
    static constexpr const char* kKey = "Software\\Halvorn\\Verdolux";

    // key: kKey or one of its subkeys ("Software\Halvorn\Verdolux\General"); file: the INI file, by
    // default Paths::settingsFile(). Another key raises ko::Exception.
    explicit IniRegistry(const std::string& key = kKey, std::string file = {});

    const std::string& fileName() const { return file_; }

    // A missing value, an unreadable file or (for numbers) a text that is not a decimal int gives the
    // default. A boolean is stored as 1 or 0; any other int reads as true.
    std::string readString(const std::string& section, const std::string& name, const std::string& def) const;
    int readInteger(const std::string& section, const std::string& name, int def) const;
    bool readBool(const std::string& section, const std::string& name, bool def) const;

    // Raise ko::Exception (logged) when the file cannot be written; the old file then stays as it was.
    void writeString(const std::string& section, const std::string& name, const std::string& value);
    void writeInteger(const std::string& section, const std::string& name, int value);
    void writeBool(const std::string& section, const std::string& name, bool value);

private:
    std::string sectionName(const std::string& section) const;

    std::string prefix_; // the subkey below kKey with a trailing '\', or empty
    std::string file_;
};

} // namespace ko::platform
