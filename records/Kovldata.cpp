/*
 * Stores, loads, joins and walks the device's memory image, a run of records that each start with
 * an id byte. The walk looks the id up in a table of kinds, checks that the payload fits in the
 * bytes left, decodes the fields and hands them to the matching closure of a TVlDataEvent.
 * Closures run while the walk goes on, so those called before a bad record keep their effect. A
 * bad record ends the walk: the message is logged, a copy of the image is attempted in the work
 * folder and an exception is thrown.
 */
#include "records/Kovldata.h"

#include "library/Kolog.h"
#include "platform/Paths.h"
#include "records/Kovlread.h"

#include <array>
#include <string_view>
#include <sys/stat.h>

namespace verdolux {

namespace {

// Each payload must equal the bytes that the case in parseData takes before any variable part,
// since room is checked against it once, ahead of the case. ID_BWI is 13: one risk byte and three
// 32-bit words. ID_PROTOCOL is 12: ten name bytes and a 16-bit length.
constexpr TRecordKind kRecordKinds[] = {
    {TRecordId::time, "ID_TIME", 4},
    {TRecordId::qy, "ID_QY", 8},
    {TRecordId::fo, "ID_FO", 4},
    {TRecordId::ft, "ID_FT", 4},
    {TRecordId::protocol, "ID_PROTOCOL", 12},
    {TRecordId::samples, "ID_DATA", 2},
    {TRecordId::fo32, "ID_FO32", 8},
    {TRecordId::ft32, "ID_FT32", 8},
    {TRecordId::qy32, "ID_QY32", 16},
    {TRecordId::samples32, "ID_DATA32", 2},
    {TRecordId::pri, "ID_PRI", 4},
    {TRecordId::ndvi, "ID_NDVI", 4},
    {TRecordId::nitrogen, "ID_N", 5},
    {TRecordId::fourLed, "ID_4LED", 8},
    {TRecordId::gfp, "ID_GFP", 4},
    {TRecordId::alai, "ID_ALAI", 7},
    {TRecordId::alaiRef, "ID_ALAI_REF", 7},
    {TRecordId::bwi, "ID_BWI", 13},
    {TRecordId::od680, "ID_OD680", 12},
    {TRecordId::od720, "ID_OD720", 12},
    {TRecordId::temperature, "ID_TEMPERATURE", 4},
    {TRecordId::voltage, "ID_VOLTAGE", 4},
    {TRecordId::humidity, "ID_HUMIDITY", 4},
    {TRecordId::pressure, "ID_PRESSURE", 4},
    {TRecordId::sampleTemperature, "ID_SAMPLE_TEMPERATURE", 4},
    {TRecordId::par, "ID_PAR", 2},
    {TRecordId::par2, "ID_PAR2", 4},
    {TRecordId::par2Ref, "ID_PAR2_REF", 4},
    {TRecordId::gps, "ID_GPS", 8},
    {TRecordId::light, "ID_LIGHT", 8},
    {TRecordId::block130, "ID_BLOCK130", 8},
    {TRecordId::block131, "ID_BLOCK131", 4},
    {TRecordId::block132, "ID_BLOCK132", 4},
    {TRecordId::block138, "ID_BLOCK138", 8},
    {TRecordId::block139, "ID_BLOCK139", 8},
    {TRecordId::block140, "ID_BLOCK140", 16},
};

// The image as error-data.bin in the work folder, put whole in the place of the last one; the reason when
// it could not be written. Only a regular file at the name is replaced: a fifo, folder or link is left.
std::string writeErrorFile(const std::vector<std::uint8_t>& image)
{
    const std::string dir = ko::platform::Paths::workDir();
    if (dir.empty())
        return "Cannot write file 'error-data.bin': the work folder cannot be used";
    const std::string path = dir + "/error-data.bin";
    // lstat looks at a link itself, not at its target, so a link counts as not regular. When
    // nothing has the name the call fails and the write goes ahead.
    struct stat st = {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "Cannot write file '" + path + "': not a regular file";
    std::string error;
    ko::platform::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                  &error, 0600);
    return error;
}

} // namespace

const TRecordKind* recordKind(int id)
{
    // Built at compile time with a slot for every value of a byte; slots without a kind stay null,
    // which is how an unknown id is told.
    static constexpr auto byId = [] {
        std::array<const TRecordKind*, 256> table{};
        for (const TRecordKind& kind : kRecordKinds)
            table[static_cast<size_t>(kind.id)] = &kind;
        return table;
    }();
    return id >= 0 && id < int(byId.size()) ? byId[static_cast<size_t>(id)] : nullptr;
}

void TVlData::write(ko::TStream& s)
{
    s << length();
    if (!data.empty())
        s.write(data.data(), length());
}

void TVlData::read(ko::TStream& s)
{
    // Cleared first and refilled only from a complete block, so a read that raises leaves the
    // image empty.
    data.clear();
    int n;
    if (!readInt32(s, n))
        ko::logError("TVlData::read -> unexpected end of stream");
    // Checked before the block is allocated, so a damaged length cannot ask for more memory than
    // the stream has bytes: 10 with 6 left raises.
    if (n < 0 || n > s.size() - s.position())
        ko::logError("TVlData::read -> invalid length %d", n);
    std::vector<std::uint8_t> block(static_cast<size_t>(n));
    if (!readExact(s, block.data(), n))
        ko::logError("TVlData::read -> unexpected end of stream");
    data = std::move(block);
}

bool TVlData::append(ko::TStorable& other)
{
    auto* image = dynamic_cast<TVlData*>(&other);
    if (!image)
        return false;
    modified = true;
    const int extra = image->length();
    // length() gives an int, so the joined size must fit one. Subtracting keeps the test itself
    // from overflowing, which adding the two lengths could do.
    if (extra > INT32_MAX - length())
        ko::logError("TVlData::append -> image too large");
    // the other image may be this one, whose bytes are copied before it grows
    const std::vector<std::uint8_t> self = image == this ? data : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t>& bytes = image == this ? self : image->data;
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
}

void TVlData::fail(const char* what, int id, int position)
{
    const std::string message = ko::strFormat("TVlData::parseData() -> %s ID %d on %d", what, id, position);
    ko::logPrint("%s\n", message.c_str());
    // the parse error first: a copy that cannot be written does not hide it
    if (const std::string unwritten = writeErrorFile(data); !unwritten.empty())
        ko::logPrint("TVlData::parseData -> %s\n", unwritten.c_str());
    throw ko::Exception(message);
}

void TVlData::parseData(TVlDataEvent& e)
{
    ko::logPrint("TVlData::parse()\n");
    if (e.onBegin)
        e.onBegin();
    ko::TByteReader c(data);
    int timeRecords = 0;
    while (!c.atEnd()) {
        const int id = static_cast<int>(c.u8());
        // Position just after the id byte, the one error messages give: a bad first byte is
        // reported on 1.
        const int at = c.position();
        const TRecordKind* kind = recordKind(id);
        if (!kind)
            fail("unknown", id, at);
        if (!c.has(kind->payload))
            fail("truncated", id, at);
        // There is no default: a kind added to the table needs a case here too, else its payload
        // is not taken and the walk reads it as ids.
        switch (kind->id) {
        case TRecordId::time: {
            unsigned low = c.u16be();
            unsigned high = c.u16be();
            // The low half comes first, each half with its high byte first: the bytes 12 34 56 78
            // (hex) give 56781234.
            TVerdoTime t = low | TVerdoTime(high) << 16;
            ko::logPrint("%s %d\n", kind->name, timeRecords++);
            if (e.onTime)
                e.onTime(&t);
            break;
        }
        case TRecordId::qy: {
            // Fields are read even when no closure is set, because reading moves the walk to the
            // next record. Declarators run left to right, whereas the order of function arguments
            // is not fixed.
            int a = c.u16be(), b = c.u16be(), d = c.u16be(), f = c.u16be();
            if (e.onQY)
                e.onQY(a, b, d, f);
            break;
        }
        case TRecordId::fo: {
            int a = c.u16be(), b = c.u16be();
            if (e.onFo)
                e.onFo(a, b);
            break;
        }
        case TRecordId::ft: {
            int a = c.u16be(), b = c.u16be();
            if (e.onFt)
                e.onFt(a, b);
            break;
        }
        case TRecordId::protocol: {
            std::string name(reinterpret_cast<const char*>(c.take(10)), 10);
            int n = c.u16be();
            // The table's payload ends with the length, so the program needs its own check: a
            // length of 300 with 200 bytes left is truncated.
            if (!c.has(n))
                fail("truncated", id, at);
            const unsigned char* program = c.take(n);
            if (e.onProtocol) {
                TProtocol protocol(name, program, n);
                e.onProtocol(&protocol);
            }
            break;
        }
        case TRecordId::samples:
        case TRecordId::samples32: {
            // A count of bytes, not of samples; the id passed on tells the closure which of the
            // two records it has.
            int n = c.u16be();
            if (!c.has(n))
                fail("truncated", id, at);
            const unsigned char* block = c.take(n);
            if (e.onData)
                e.onData(id, block, n);
            break;
        }
        // Calls the same closure as the 16-bit record, which is not told the width.
        case TRecordId::fo32: {
            int a = c.i32be(), b = c.i32be();
            if (e.onFo)
                e.onFo(a, b);
            break;
        }
        case TRecordId::ft32: {
            int a = c.i32be(), b = c.i32be();
            if (e.onFt)
                e.onFt(a, b);
            break;
        }
        case TRecordId::qy32: {
            int a = c.i32be(), b = c.i32be(), d = c.i32be(), f = c.i32be();
            if (e.onQY)
                e.onQY(a, b, d, f);
            break;
        }
        case TRecordId::pri: {
            int a = c.u16be(), b = c.u16be();
            if (e.onPRI)
                e.onPRI(a, b);
            break;
        }
        case TRecordId::ndvi: {
            int a = c.u16be(), b = c.u16be();
            if (e.onNDVI)
                e.onNDVI(a, b);
            break;
        }
        case TRecordId::nitrogen: {
            int table = static_cast<int>(c.u8());
            // Low byte first, unlike the words of ID_FO32 or ID_BWI.
            int value = c.i32le();
            if (e.onN)
                e.onN(table, value);
            break;
        }
        case TRecordId::fourLed: {
            int a = c.u16be(), b = c.u16be(), d = c.u16be(), f = c.u16be();
            if (e.on4Led)
                e.on4Led(a, b, d, f);
            break;
        }
        case TRecordId::gfp: {
            // An integer turned into a float by value, where the sensor records below hold float
            // bits. Above 16777216 low digits can be lost: 16777217 becomes 16777216.
            float v = static_cast<float>(c.i32be());
            if (e.onFloat)
                e.onFloat(id, v);
            break;
        }
        case TRecordId::alai:
        case TRecordId::alaiRef: {
            int ID = static_cast<int>(c.u8()), TID = static_cast<int>(c.u8()), angle = static_cast<int>(c.u8());
            int value = c.i32be();
            if (e.onALAI)
                e.onALAI(id, ID, TID, angle, value);
            break;
        }
        case TRecordId::bwi: {
            int risk = static_cast<int>(c.u8());
            int bwi = c.i32be(), fo = c.i32be(), fm = c.i32be();
            if (e.onBWI)
                e.onBWI(risk, bwi, fo, fm);
            break;
        }
        case TRecordId::od680:
        case TRecordId::od720: {
            int flash = c.i32be(), background = c.i32be(), level = c.i32be();
            if (e.onOD)
                e.onOD(id, flash, background, level);
            break;
        }
        case TRecordId::temperature:
        case TRecordId::voltage:
        case TRecordId::humidity:
        case TRecordId::pressure:
        case TRecordId::sampleTemperature: {
            float v = c.f32le();
            if (e.onFloat)
                e.onFloat(id, v);
            break;
        }
        case TRecordId::par: {
            int value = c.u16be();
            // This record holds the value alone, so both ids are passed as 0.
            if (e.onPAR)
                e.onPAR(id, 0, 0, value);
            break;
        }
        case TRecordId::par2:
        case TRecordId::par2Ref: {
            int value = c.u16be();
            int ID = static_cast<int>(c.u8()), TID = static_cast<int>(c.u8());
            if (e.onPAR)
                e.onPAR(id, ID, TID, value);
            break;
        }
        case TRecordId::gps: {
            // Longitude is stored first, so these two calls cannot change places; the letters are
            // the hemispheres for a clear and a set top bit.
            TCoordinate longitude = decodeCoordinate(c, 'E', 'W');
            TCoordinate latitude = decodeCoordinate(c, 'N', 'S');
            if (e.onGPS)
                e.onGPS(&longitude, &latitude);
            break;
        }
        case TRecordId::light: {
            auto type = static_cast<unsigned char>(c.u8());
            std::uint16_t wavelength = c.u16be();
            auto percent = static_cast<unsigned char>(c.u8());
            // Low byte first, though the wavelength before it has its high byte first.
            int intensity = c.i32le();
            if (e.onLight)
                e.onLight(type, wavelength, percent, intensity);
            break;
        }
        case TRecordId::block130:
        case TRecordId::block131:
        case TRecordId::block132:
        case TRecordId::block138:
        case TRecordId::block139:
        case TRecordId::block140: {
            // These blocks store no length; the count comes from the table.
            const unsigned char* block = c.take(kind->payload);
            if (e.onData)
                e.onData(id, block, kind->payload);
            break;
        }
        }
    }
    // Reached only when the whole image was walked; an empty image gives onBegin and then onEnd.
    if (e.onEnd)
        e.onEnd();
}

} // namespace verdolux
