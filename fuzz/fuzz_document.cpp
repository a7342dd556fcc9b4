// A document file opened as the program opens it: the object file, the conversion to the newest record
// generation, then the datasets built and computed with the closures the document window assigns. The
// converted record is saved and loaded again (the two saves must be equal). A small catalogue knows the
// seeds' protocols, so that their formulas run.
#include "dataset/koLuxData.h"
#include "device/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "fuzz/FuzzSupport.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

using namespace verdolux;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytesOf(const std::vector<unsigned char>& program)
{
    return std::string(program.begin(), program.end());
}

// Formulas over the curve "F" and the names the dataset's other items give, with the group kinds the
// catalogue uses.
const char* const kQyFormulas =
    "<NUMERIX><G type='none'><FORMULA var='Fo' term='F{1}'/><FORMULA var='Fm' term='max(F)'/>"
    "<FORMULA var='Fv' term='Fm-Fo'/><FORMULA var='Fv/Fm' term='Fv/Fm' accuracy='3'/></G>"
    "<G type='none'><EXIST name='Fv'/><FORMULA var='QY' term='1-Fo/Fm' visible='false'/></G></NUMERIX>";
const char* const kRunFormulas =
    "<NUMERIX><G type='none'><FORMULA var='Fo' term='F{21}' accuracy='0'/><FORMULA var='Fm' term='max(F)'/>"
    "<FORMULA var='Area' term='integral(F, 1, 5000)'/><FORMULA var='Mean' term='average(F, 1, 5000)'/>"
    "<FORMULA var='F1' term='F{100 us}'/><FORMULA var='Top' term='maxi(F, 1, 400)'/>"
    "<FORMULA var='Ratio' term='Fm/F1' accuracy='2'/></G>"
    "<G type='index'><EXIST name='F%d'/><FORMULA var='R%d' term='F%d/Fm' accuracy='1'/></G>"
    "<G type='none'><NOEXIST name='Area'/><FORMULA var='Never' term='1/0'/></G></NUMERIX>";

void loadCatalogue(const std::filesystem::path& base)
{
    std::filesystem::create_directories(base / "config");
    std::filesystem::create_directories(base / "protocols");
    writeFile(base / "protocols/qy.pbin", bytesOf(vlfuzz::kQyProgram));
    writeFile(base / "protocols/qy.xml", kQyFormulas);
    writeFile(base / "protocols/run.pbin", bytesOf(vlfuzz::kRunProgram));
    writeFile(base / "protocols/run.xml", kRunFormulas);
    writeFile(base / "config/protocols.xml",
              "<?xml version='1.0'?><PROTOCOLS><P numerix='qy.xml' binary='qy.pbin' name='QY'/>"
              "<P numerix='run.xml' binary='run.pbin' name='Run'/></PROTOCOLS>");
    TFormulaList::instance()->load((base / "config/protocols.xml").c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string folder = vlfuzz::useTemporaryWorkFolder();
    ko::initFactory();
    registerRecordClasses();
    if (!folder.empty())
        loadCatalogue(folder);
    return 0;
}

namespace {

ko::Ref<TVerdoluxRecord16> toNewest(ko::TBase& loaded)
{
    if (auto* newest = dynamic_cast<TVerdoluxRecord16*>(&loaded)) {
        newest->addRef();
        return ko::Ref<TVerdoluxRecord16>(newest);
    }
    auto* older = loaded.as<TVlData>();
    ko::Ref<TVerdoluxRecord16> converted(new TVerdoluxRecord16);
    converted->append(*older);
    converted->modified = older->modified;
    return converted;
}

void save(TVerdoluxRecord16& record, ko::TMStream& file)
{
    ko::writeClassName(file, record);
    record.write(file);
}

// The document window's parse of a record: each time record opens a dataset, the items that follow go
// into it, a finished dataset gets the nearest GPS fix of the track and is computed.
class Datasets {
public:
    explicit Datasets(TVerdoluxRecord16& record) : record_(record) {}
    ~Datasets()
    {
        for (TLuxDataset* d : done_)
            d->release();
        if (current_)
            current_->release();
    }

    void build()
    {
        TVlDataEvent e;
        e.onBegin = [this] {
            current_ = nullptr;
            protocol_ = nullptr;
        };
        e.onTime = [this](const TVerdoTime* time) {
            if (current_)
                commit();
            current_ = new TLuxDataset(time, new TDescription(&record_, int(done_.size())));
        };
        e.onFo = [this](int a, int b) { add(new TFoData(a, b)); };
        e.onFt = [this](int a, int b) { add(new TFtData(a, b)); };
        e.onQY = [this](int a, int b, int c, int d) { add(new TQyData(a, b, c, d)); };
        e.onProtocol = [this](TProtocol* protocol) {
            auto* item = new TPData(*protocol);
            protocol_ = current_ ? item : nullptr;
            add(item);
        };
        e.onData = [this](int id, const unsigned char* bytes, int n) {
            if (protocol_)
                protocol_->addData(id, bytes, n);
        };
        e.onPRI = [this](int a, int b) { add(new TPRIData(a, b)); };
        e.onNDVI = [this](int a, int b) { add(new TNDVIData(a, b)); };
        e.on4Led = [this](int a, int b, int c, int d) { add(new T4LedData(a, b, c, d)); };
        e.onOD = [this](int id, int a, int b, int c) { add(new TODData(id, a, b, c)); };
        e.onN = [this](int id, int x) { add(new TNData(id, std::bit_cast<float>(x), record_.nTable())); };
        e.onFloat = [this](int id, float v) { add(new TFloatData(id, v)); };
        e.onPAR = [this](int id, int a, int b, int v) {
            switch (id) {
            case 64: add(new TPARData(a, b, v)); break;
            case 65:
                if (current_)
                    add(new TPAR2Data(a, b, v, record_.par2Ref.refValue(current_->time)));
                break;
            case 66: add(new TPAR2Data(a, b, v)); break;
            default: ko::logErrorText("Unknown type for PAR");
            }
        };
        e.onALAI = [this](int id, int a, int b, int c, int v) {
            switch (id) {
            case 21:
                if (current_)
                    add(new TALAIData(a, b, c, v, record_.alaiRef.refValue(current_->time, c)));
                break;
            case 22: add(new TALAIData(a, b, c, v)); break;
            default: ko::logErrorText("Unknown type for ALAI");
            }
        };
        e.onBWI = [this](int a, int b, int c, int d) { add(new TBWIData(a, b, c, d)); };
        e.onGPS = [this](const TCoordinate* longitude, const TCoordinate* latitude) {
            add(new TGPSdata(*longitude, *latitude));
        };
        e.onLight = [this](unsigned char a, std::uint16_t b, unsigned char c, int d) {
            add(new TLightData(a, b, c, std::bit_cast<float>(d)));
        };
        e.onEnd = [this] {
            if (current_)
                commit();
        };
        record_.parseData(e);
    }

private:
    void add(TLuxItem* item)
    {
        if (!current_) {
            item->release();
            return;
        }
        current_->add(item);
    }

    void commit()
    {
        TLuxDataset* dataset = std::exchange(current_, nullptr);
        done_.push_back(dataset);
        TGPSData* track = record_.gpsData();
        if (!track->empty() && !dataset->findItem<TGPSdata>())
            if (const TGPSData::DATA* fix = track->findNear(dataset->time, 60))
                dataset->add(new TGPSdata(fix->longitude, fix->latitude));
        TComputeEvent event;
        event.dataset = dataset;
        event.onCurve = [](TLuxDataset*, const std::vector<int>& times, const std::vector<int>& values) {
            if (times.size() != values.size())
                __builtin_trap();
        };
        dataset->compute(event);
    }

    TVerdoluxRecord16& record_;
    std::vector<TLuxDataset*> done_;
    TLuxDataset* current_ = nullptr;
    TPData* protocol_ = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ko::TMStream file;
    vlfuzz::fill(file, data, size);
    ko::Ref<TVerdoluxRecord16> record;
    try {
        ko::Ref<ko::TBase> loaded(ko::TStream::loadObject(file));
        record = toNewest(*loaded);
    } catch (const ko::Exception&) {
        return 0;
    }
    // what was saved must load back as it was: an exception here escapes and is a finding
    ko::TMStream saved;
    save(*record, saved);
    saved.seek(0, 0);
    ko::Ref<ko::TBase> again(ko::TStream::loadObject(saved));
    ko::TMStream savedAgain;
    save(*again->as<TVerdoluxRecord16>(), savedAgain);
    if (saved.size() != savedAgain.size() || std::memcmp(saved.data, savedAgain.data, saved.size()) != 0)
        __builtin_trap();

    try {
        Datasets(*record).build();
    } catch (const ko::Exception&) {
        // a record the window cannot show: it reports the reason and opens nothing
    }
    return 0;
}
