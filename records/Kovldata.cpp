#include "records/Kovldata.h"

#include "library/Kolog.h"
#include "platform/Paths.h"
#include "records/Kovlread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace verdolux {

namespace {

// Bounded reader over the image; every field read is checked against the end by the caller first.
class Cursor {
public:
    Cursor(const unsigned char* data, int length) : p_(data), length_(length) {}

    int position() const { return position_; }
    bool atEnd() const { return position_ >= length_; }
    bool has(int count) const { return count <= length_ - position_; }

    unsigned u8() { return p_[position_++]; }
    unsigned u16()
    {
        unsigned v = unsigned(p_[position_]) << 8 | p_[position_ + 1];
        position_ += 2;
        return v;
    }
    std::uint32_t u32()
    {
        const unsigned char* b = p_ + position_;
        position_ += 4;
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    }
    std::uint32_t u32le()
    {
        const unsigned char* b = p_ + position_;
        position_ += 4;
        return std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
    }
    int i32() { return static_cast<int>(u32()); }
    const unsigned char* take(int count)
    {
        const unsigned char* b = p_ + position_;
        position_ += count;
        return b;
    }

private:
    const unsigned char* p_;
    int length_;
    int position_ = 0;
};

float floatBits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Coordinate word: q3 whole degrees, q2 whole minutes with the hemisphere in its top bit, q1 and q0 the
// next four decimal digits of the minutes.
TCoordinate coordinate(const unsigned char* q, char set, char clear)
{
    TCoordinate c;
    c.degrees = q[3];
    int whole = q[2] & 0x7F;
    c.minutes = double(whole * 10000 + q[1] * 100 + q[0]) / 10000.0;
    c.hemisphere = (q[2] & 0x80) ? set : clear;
    return c;
}

// Payload bytes of the records whose length the id fixes; -1 for ids outside the table, 0 for ids that
// carry their own length.
int payloadSize(int id)
{
    switch (id) {
    case 64: return 2;
    case 1:
    case 3:
    case 4:
    case 16:
    case 17:
    case 20:
    case 131:
    case 132: return 4;
    case 2:
    case 10:
    case 11:
    case 19:
    case 80:
    case 96:
    case 130:
    case 138:
    case 139: return 8;
    case 12:
    case 140: return 16;
    case 18: return 5;
    case 21:
    case 22: return 7;
    case 23: return 13;
    case 32:
    case 33: return 12;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52: return 4;
    case 65:
    case 66: return 4;
    case 7:
    case 8:
    case 13: return 0;
    default: return -1;
    }
}

void writeErrorFile(const unsigned char* data, int length)
{
    std::string dir = ko::platform::Paths::workDir();
    std::string path = dir.empty() ? std::string("error-data.bin") : dir + "/error-data.bin";
    int fd = dir.empty() ? -1 : ko::platform::openPrivateFile(path);
    if (fd < 0)
        ko::logError("TFStream::open -> Cannot open file '%s'", path.c_str());
    int done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<int>(n);
    }
    if (::close(fd) != 0 || done < length)
        ko::logPrint("TVlData::parseData -> %s not written whole\n", path.c_str());
}

} // namespace

TVlData::TVlData(unsigned char* data, int length) : data(data), length(data && length > 0 ? length : 0) {}

TVlData::~TVlData() { std::free(data); }

void TVlData::write(ko::TStream& s)
{
    s << length;
    if (length > 0)
        s.write(data, length);
}

void TVlData::read(ko::TStream& s)
{
    std::free(data);
    data = nullptr;
    length = 0;
    int n;
    if (!readInt32(s, n))
        ko::logError("TVlData::read -> unexpected end of stream");
    if (n < 0 || n > s.size() - s.position())
        ko::logError("TVlData::read -> invalid length %d", n);
    if (n == 0)
        return;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
    if (!block)
        ko::logError("TVlData::read -> out of memory for %d bytes", n);
    if (!readExact(s, block, n)) {
        std::free(block);
        ko::logError("TVlData::read -> unexpected end of stream");
    }
    data = block;
    length = n;
}

bool TVlData::append(ko::TStorable& other)
{
    auto* image = dynamic_cast<TVlData*>(&other);
    if (!image)
        return false;
    modified = true;
    int extra = image->length;
    if (extra == 0)
        return true;
    if (extra > INT32_MAX - length)
        ko::logError("TVlData::append -> image too large");
    auto* grown = static_cast<unsigned char*>(std::realloc(data, static_cast<size_t>(length + extra)));
    if (!grown)
        ko::logError("TVlData::append -> out of memory for %d bytes", length + extra);
    data = grown;
    // the other image may be this one, whose bytes now lie in the grown block
    std::memcpy(data + length, image == this ? data : image->data, static_cast<size_t>(extra));
    length += extra;
    return true;
}

void TVlData::fail(const char* what, int id, int position)
{
    writeErrorFile(data, length);
    ko::logError("TVlData::parseData() -> %s ID %d on %d", what, id, position);
}

void TVlData::parseData(TVlDataEvent& e)
{
    ko::logPrint("TVlData::parse()\n");
    if (e.onBegin)
        e.onBegin();
    Cursor c(data, length);
    int timeRecords = 0;
    while (!c.atEnd()) {
        int id = static_cast<int>(c.u8());
        int at = c.position();
        int size = payloadSize(id);
        if (size < 0)
            fail("unknown", id, at);
        if (!c.has(size))
            fail("truncated", id, at);
        switch (id) {
        case 1: {
            unsigned low = c.u16();
            unsigned high = c.u16();
            TVerdoTime t = low | TVerdoTime(high) << 16;
            ko::logPrint("ID_TIME %d\n", timeRecords++);
            if (e.onTime)
                e.onTime(&t);
            break;
        }
        case 2: {
            int a = c.u16(), b = c.u16(), d = c.u16(), f = c.u16();
            if (e.onQY)
                e.onQY(a, b, d, f);
            break;
        }
        case 3: {
            int a = c.u16(), b = c.u16();
            if (e.onFo)
                e.onFo(a, b);
            break;
        }
        case 4: {
            int a = c.u16(), b = c.u16();
            if (e.onFt)
                e.onFt(a, b);
            break;
        }
        case 7: {
            if (!c.has(12))
                fail("truncated", id, at);
            std::string name(reinterpret_cast<const char*>(c.take(10)), 10);
            int n = static_cast<int>(c.u16());
            if (!c.has(n))
                fail("truncated", id, at);
            const unsigned char* program = c.take(n);
            if (e.onProtocol) {
                TProtocol protocol(name, program, n);
                e.onProtocol(&protocol);
            }
            break;
        }
        case 8:
        case 13: {
            if (!c.has(2))
                fail("truncated", id, at);
            int n = static_cast<int>(c.u16());
            if (!c.has(n))
                fail("truncated", id, at);
            const unsigned char* block = c.take(n);
            if (e.onData)
                e.onData(id, block, n);
            break;
        }
        case 10: {
            int a = c.i32(), b = c.i32();
            if (e.onFo)
                e.onFo(a, b);
            break;
        }
        case 11: {
            int a = c.i32(), b = c.i32();
            if (e.onFt)
                e.onFt(a, b);
            break;
        }
        case 12: {
            int a = c.i32(), b = c.i32(), d = c.i32(), f = c.i32();
            if (e.onQY)
                e.onQY(a, b, d, f);
            break;
        }
        case 16: {
            int a = c.u16(), b = c.u16();
            if (e.onPRI)
                e.onPRI(a, b);
            break;
        }
        case 17: {
            int a = c.u16(), b = c.u16();
            if (e.onNDVI)
                e.onNDVI(a, b);
            break;
        }
        case 18: {
            int table = c.u8();
            int value = static_cast<int>(c.u32le());
            if (e.onN)
                e.onN(table, value);
            break;
        }
        case 19: {
            int a = c.u16(), b = c.u16(), d = c.u16(), f = c.u16();
            if (e.on4Led)
                e.on4Led(a, b, d, f);
            break;
        }
        case 20: {
            float v = static_cast<float>(c.i32());
            if (e.onFloat)
                e.onFloat(id, v);
            break;
        }
        case 21:
        case 22: {
            int ID = c.u8(), TID = c.u8(), angle = c.u8();
            int value = c.i32();
            if (e.onALAI)
                e.onALAI(id, ID, TID, angle, value);
            break;
        }
        case 23: {
            int risk = c.u8();
            int bwi = c.i32(), fo = c.i32(), fm = c.i32();
            if (e.onBWI)
                e.onBWI(risk, bwi, fo, fm);
            break;
        }
        case 32:
        case 33: {
            int flash = c.i32(), background = c.i32(), level = c.i32();
            if (e.onOD)
                e.onOD(id, flash, background, level);
            break;
        }
        case 48:
        case 49:
        case 50:
        case 51:
        case 52: {
            float v = floatBits(c.u32le());
            if (e.onFloat)
                e.onFloat(id, v);
            break;
        }
        case 64: {
            int value = c.u16();
            if (e.onPAR)
                e.onPAR(id, 0, 0, value);
            break;
        }
        case 65:
        case 66: {
            int value = c.u16();
            int ID = c.u8(), TID = c.u8();
            if (e.onPAR)
                e.onPAR(id, ID, TID, value);
            break;
        }
        case 80: {
            const unsigned char* q = c.take(8);
            TCoordinate longitude = coordinate(q, 'W', 'E');
            TCoordinate latitude = coordinate(q + 4, 'S', 'N');
            if (e.onGPS)
                e.onGPS(&longitude, &latitude);
            break;
        }
        case 96: {
            auto type = static_cast<unsigned char>(c.u8());
            auto wavelength = static_cast<std::uint16_t>(c.u16());
            auto percent = static_cast<unsigned char>(c.u8());
            int intensity = static_cast<int>(c.u32le());
            if (e.onLight)
                e.onLight(type, wavelength, percent, intensity);
            break;
        }
        default: { // 130, 131, 132, 138, 139, 140: raw blocks of fixed size
            const unsigned char* block = c.take(size);
            if (e.onData)
                e.onData(id, block, size);
            break;
        }
        }
    }
    if (e.onEnd)
        e.onEnd();
}

} // namespace verdolux
