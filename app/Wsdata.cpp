#include "app/Wsdata.h"

#include "app/Wsverdoluxform16.h"
#include "app/legacy/Wsverdoluxform.h"
#include "app/legacy/Wsverdoluxform10.h"
#include "document/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "library/Kolog.h"
#include "platform/Paths.h"

#include <filesystem>

using namespace verdolux;

TData* Data = nullptr;

TData::TData(QObject* owner, const std::string& resourceDir, const std::string& demoDir) : QObject(owner)
{
    setObjectName("Data");
    const std::string base = resourceDir.empty() ? ko::platform::Paths::resourceDir() : resourceDir;
    std::string catalogue = base + "/config/protocols.xml";
    std::error_code ec;
    if (std::filesystem::exists(catalogue, ec)) {
        ko::logPrint("TData -> protocol catalogue %s\n", catalogue.c_str());
    } else {
        // no error, but the log says where it was looked for
        ko::logPrint("TData -> no protocol catalogue at %s\n", catalogue.c_str());
        // the demo's catalogue only stands in for a missing one, never beside it
        catalogue = demoDir.empty() ? std::string() : demoDir + "/config/protocols.xml";
        if (catalogue.empty() || !std::filesystem::exists(catalogue, ec))
            return;
        ko::logPrint("TData -> demo protocol catalogue %s\n", catalogue.c_str());
    }
    // the program starts whatever the catalogue holds: measurements of unknown protocols still open
    try {
        TFormulaList::instance()->load(catalogue.c_str(), TFormulaList::TBadEntry::skip);
    } catch (const std::exception&) {
        // the reason is in the log already
        ko::logPrint("TData -> warning: the protocol catalogue cannot be read, no protocol is known\n");
    }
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
    // The oldest generation's image is a float array, not records: it opens as it is.
    if (record->className() == "TVerdoluxRecord") {
        ++counter;
        auto* form = new TVerdoluxForm(nullptr, record);
        form->setWindowTitle(QString("Untitled - %1").arg(counter));
        return form;
    }
    ko::Ref<TVlData> converted;
    TVlData* r = toRecord16(record);
    if (r != record)
        converted.reset(r); // the factory's own reference, released on every path
    TDataForm* form = nullptr;
    if (dynamic_cast<TVerdoluxRecord16*>(r)) {
        ++counter;
        form = new TVerdoluxForm16(nullptr, r);
    } else if (auto* r10a = dynamic_cast<TVerdoluxRecord10a*>(r)) {
        ++counter;
        form = new TVerdoluxForm10a(nullptr, r10a);
    } else {
        return nullptr;
    }
    form->setWindowTitle(QString("Untitled - %1").arg(counter));
    return form;
}
