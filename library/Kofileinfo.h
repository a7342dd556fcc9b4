// Reads string values of the program's version table by key.
#pragma once

#include <string>

namespace ko {

namespace platform {
struct VersionTable;
}

class TFileInfo {
public:
    TFileInfo();
    explicit TFileInfo(const platform::VersionTable* table); // for tests: another table, or none
    virtual ~TFileInfo() = default;

    std::string translation() const;
    std::string getValue(const char* key) const;

private:
    const platform::VersionTable* data_;
    std::string translation_;
};

} // namespace ko
