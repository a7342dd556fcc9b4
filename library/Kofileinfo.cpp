#include "library/Kofileinfo.h"

#include "platform/Version.h"

namespace ko {

TFileInfo::TFileInfo() : TFileInfo(platform::versionTable()) {}

TFileInfo::TFileInfo(const platform::VersionTable* table) : data_(table)
{
    if (data_)
        translation_ = data_->translation;
}

std::string TFileInfo::translation() const { return data_ ? data_->translation : std::string(); }

// The path "\StringFileInfo\<translation>\<key>" of the resource becomes a look-up of the key in the
// table of that translation; the built-in table holds one translation only.
std::string TFileInfo::getValue(const char* key) const
{
    if (!data_ || !key)
        return {};
    auto it = data_->values.find(key);
    return it == data_->values.end() ? std::string() : it->second;
}

} // namespace ko
