// Builds device memory images record by record, in the device's byte layout, for tests and the simulator.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vltest {

// Packed device time of a calendar moment (no range check: tests also build invalid times).
constexpr std::uint32_t packTime(int year, int month, int day, int hour, int minute, int second)
{
    return std::uint32_t(second) | std::uint32_t(minute) << 6 | std::uint32_t(month) << 12 | std::uint32_t(hour) << 16 |
           std::uint32_t(day) << 21 | std::uint32_t(year - 2000) << 26;
}

// count 16-bit samples of a sampling run (big-endian, as a data block holds them), a sawtooth of 500 to 3499
inline std::vector<unsigned char> sawtoothSamples(int count)
{
    std::vector<unsigned char> b;
    for (int i = 0; i < count; ++i) {
        const int v = 500 + (i * 37) % 3000;
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v));
    }
    return b;
}

class ImageBuilder {
public:
    std::vector<unsigned char> bytes;

    int length() const { return static_cast<int>(bytes.size()); }

    ImageBuilder& raw(std::vector<unsigned char> b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    ImageBuilder& id(int id) { return u8(id); }
    ImageBuilder& u8(unsigned v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    ImageBuilder& u16(unsigned v) { return u8(v >> 8).u8(v); }
    ImageBuilder& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    ImageBuilder& u32le(std::uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    ImageBuilder& floatLE(float f)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return u32le(bits);
    }

    // id 1: the packed time as two big-endian halves, low half first
    ImageBuilder& time(std::uint32_t packed) { return id(1).u16(packed & 0xFFFF).u16(packed >> 16); }
    ImageBuilder& time(int year, int month, int day, int hour, int minute, int second)
    {
        return time(packTime(year, month, day, hour, minute, second));
    }
    ImageBuilder& qy(unsigned a, unsigned b, unsigned c, unsigned d) { return id(2).u16(a).u16(b).u16(c).u16(d); }
    ImageBuilder& fo(unsigned flash, unsigned background) { return id(3).u16(flash).u16(background); }
    ImageBuilder& ft(unsigned flash, unsigned background) { return id(4).u16(flash).u16(background); }
    // id 7: ten name bytes (padded with zeros), the program length and the program
    ImageBuilder& protocol(const std::string& name, const std::vector<unsigned char>& program)
    {
        id(7);
        for (size_t i = 0; i < 10; ++i)
            u8(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
        u16(static_cast<unsigned>(program.size()));
        return raw(program);
    }
    // ids 8 and 13: a length-prefixed block
    ImageBuilder& block(int blockId, const std::vector<unsigned char>& data)
    {
        id(blockId).u16(static_cast<unsigned>(data.size()));
        return raw(data);
    }
    ImageBuilder& fo32(std::uint32_t flash, std::uint32_t background) { return id(10).u32(flash).u32(background); }
    ImageBuilder& ft32(std::uint32_t flash, std::uint32_t background) { return id(11).u32(flash).u32(background); }
    ImageBuilder& qy32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        return id(12).u32(a).u32(b).u32(c).u32(d);
    }
    ImageBuilder& pri(unsigned a, unsigned b) { return id(16).u16(a).u16(b); }
    ImageBuilder& ndvi(unsigned a, unsigned b) { return id(17).u16(a).u16(b); }
    ImageBuilder& n(unsigned table, std::uint32_t word) { return id(18).u8(table).u32le(word); }
    ImageBuilder& led4(unsigned a, unsigned b, unsigned c, unsigned d) { return id(19).u16(a).u16(b).u16(c).u16(d); }
    ImageBuilder& gfp(std::int32_t v) { return id(20).u32(static_cast<std::uint32_t>(v)); }
    // ids 21 (measured) and 22 (reference)
    ImageBuilder& alai(int alaiId, unsigned ID, unsigned TID, unsigned angle, std::uint32_t value)
    {
        return id(alaiId).u8(ID).u8(TID).u8(angle).u32(value);
    }
    ImageBuilder& bwi(unsigned risk, std::uint32_t bwi, std::uint32_t fo, std::uint32_t fm)
    {
        return id(23).u8(risk).u32(bwi).u32(fo).u32(fm);
    }
    // ids 32 and 33
    ImageBuilder& od(int odId, std::uint32_t flash, std::uint32_t background, std::uint32_t level)
    {
        return id(odId).u32(flash).u32(background).u32(level);
    }
    // ids 48 to 52
    ImageBuilder& sensor(int sensorId, float value) { return id(sensorId).floatLE(value); }
    ImageBuilder& par(unsigned value) { return id(64).u16(value); }
    // ids 65 (measured) and 66 (reference)
    ImageBuilder& par(int parId, unsigned ID, unsigned TID, unsigned value)
    {
        return id(parId).u16(value).u8(ID).u8(TID);
    }
    // id 80: longitude word then latitude word; minutes as whole minutes and four decimal digits
    ImageBuilder& gps(int lonDeg, int lonMin, int lonFrac, bool west, int latDeg, int latMin, int latFrac, bool south)
    {
        id(80);
        coordinate(lonDeg, lonMin, lonFrac, west);
        return coordinate(latDeg, latMin, latFrac, south);
    }
    ImageBuilder& light(unsigned type, unsigned wavelength, unsigned percent, std::uint32_t intensity)
    {
        return id(96).u8(type).u16(wavelength).u8(percent).u32le(intensity);
    }
    // ids 130, 131, 132, 138, 139, 140: fixed-size raw blocks
    ImageBuilder& fixed(int blockId, const std::vector<unsigned char>& data) { return id(blockId).raw(data); }

private:
    ImageBuilder& coordinate(int degrees, int minutes, int fraction, bool set)
    {
        u8(fraction % 100).u8(fraction / 100);
        return u8((minutes & 0x7F) | (set ? 0x80 : 0)).u8(degrees);
    }
};

} // namespace vltest
