// The device's memory image and the walk over its record stream; protocols, the calibration table and
// GPS tracks come with it.
#pragma once

#include "library/Kostream.h"
#include "records/Kogps.h"
#include "records/Kontable.h"
#include "records/Kovlprotocol.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace verdolux {

// The record ids of the memory image.
enum class TRecordId : unsigned char {
    time = 1,
    qy = 2,
    fo = 3,
    ft = 4,
    protocol = 7,
    samples = 8, // 12-bit samples
    fo32 = 10,
    ft32 = 11,
    qy32 = 12,
    samples32 = 13,
    pri = 16,
    ndvi = 17,
    nitrogen = 18,
    fourLed = 19,
    gfp = 20,
    alai = 21,
    alaiRef = 22,
    bwi = 23,
    od680 = 32,
    od720 = 33,
    temperature = 48,
    voltage = 49,
    humidity = 50,
    pressure = 51,
    sampleTemperature = 52,
    par = 64,
    par2 = 65,
    par2Ref = 66,
    gps = 80,
    light = 96,
    block130 = 130, // 12-bit samples
    block131 = 131,
    block132 = 132, // 12-bit samples
    block138 = 138,
    block139 = 139, // 32-bit samples
    block140 = 140, // 32-bit samples
};

// What the id byte of a record fixes.
struct TRecordKind {
    TRecordId id;
    const char* name; // as the log names it
    // the payload's bytes; for protocol and sample records those up to and with the 16-bit length of
    // the bytes that follow
    int payload;
};

// The kind of an id byte; null for an id the image may not hold (0 included).
const TRecordKind* recordKind(int id);

// One closure per record kind; an empty one is skipped.
class TVlDataEvent : public virtual ko::TBase {
public:
    TVlDataEvent() = default;
    ~TVlDataEvent() override = default;

    std::function<void()> onBegin;
    std::function<void(const TVerdoTime* time)> onTime;
    std::function<void(int flash, int background)> onFo;
    std::function<void(int flash, int background)> onFt;
    std::function<void(int foFlash, int foBackground, int fmFlash, int fmBackground)> onQY;
    // the protocol lives until the closure returns
    std::function<void(TProtocol* protocol)> onProtocol;
    // the bytes lie inside the image: valid until it is appended to or destroyed
    std::function<void(int id, const unsigned char* bytes, int count)> onData;
    std::function<void(int ledA, int ledB)> onPRI;
    std::function<void(int ledA, int ledB)> onNDVI;
    std::function<void(int led1, int led2, int led3, int led4)> on4Led;
    std::function<void(int id, int flash, int background, int level)> onOD;
    // the value is the stored 32-bit word as it is
    std::function<void(int tableId, int value)> onN;
    std::function<void(int id, float value)> onFloat;
    std::function<void(int id, int ID, int TID, int value)> onPAR;
    std::function<void(int id, int ID, int TID, int angle, int value)> onALAI;
    std::function<void(int risk, int bwi, int fo, int fm)> onBWI;
    // longitude first; both live until the closure returns
    std::function<void(const TCoordinate* longitude, const TCoordinate* latitude)> onGPS;
    // the intensity is the stored 32-bit word as it is
    std::function<void(unsigned char type, std::uint16_t wavelength, unsigned char percent, int intensity)> onLight;
    std::function<void()> onEnd;
};

class TVlData : public ko::TStorable {
public:
    explicit TVlData(std::vector<std::uint8_t> image = {}) : data(std::move(image)) {}
    TVlData(const TVlData&) = delete;
    TVlData& operator=(const TVlData&) = delete;
    ~TVlData() override = default;

    // The length, then the bytes.
    void write(ko::TStream& s) override;
    // Replaces the image by the stored one. A length below 0 or beyond the bytes left raises
    // "TVlData::read -> invalid length %d" and leaves the image empty.
    void read(ko::TStream& s) override;
    // Appends the image of another TVlData (this one included); false for any other object.
    virtual bool append(ko::TStorable& other);
    // Calls the closures in record order. An unknown id, or a record that runs past the end, writes the
    // image to error-data.bin in the work folder and raises "TVlData::parseData() -> unknown ID %d on %d"
    // or "TVlData::parseData() -> truncated ID %d on %d".
    virtual void parseData(TVlDataEvent& event);

    int length() const { return static_cast<int>(data.size()); }

    std::vector<std::uint8_t> data; // the image
    bool modified = false;

private:
    [[noreturn]] void fail(const char* what, int id, int position);
};

} // namespace verdolux
