#include "app/Wsdata.h"

#include "app/Wsverdoluxform16.h"
#include "device/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "platform/Paths.h"

#include <filesystem>

using namespace verdolux;

TData* Data = nullptr;

TData::TData(QObject* owner, const std::string& resourceDir) : QObject(owner)
{
    setObjectName("Data");
    const std::string base = resourceDir.empty() ? ko::platform::Paths::resourceDir() : resourceDir;
    const std::string catalogue = base + "/config/protocols.xml";
    std::error_code ec;
    if (std::filesystem::exists(catalogue, ec))
        TFormulaList::instance()->load(catalogue.c_str());
}

TVlData* TData::toRecord16(TVlData* record)
{
    if (record->className() == "TVerdoluxRecord16")
        return record;
    auto* converted = new TVerdoluxRecord16;
    converted->append(*record);
    converted->modified = record->modified;
    return converted;
}

TDataForm* TData::createForm(TVlData* record)
{
    ko::Ref<TVlData> converted;
    TVlData* r = toRecord16(record);
    if (r != record)
        converted.reset(r); // the factory's own reference, released on every path
    if (!dynamic_cast<TVerdoluxRecord16*>(r))
        return nullptr;
    ++counter;
    auto* form = new TVerdoluxForm16(nullptr, r);
    form->setWindowTitle(QString("Untitled - %1").arg(counter));
    return form;
}
