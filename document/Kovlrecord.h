// The stored record generations: a memory image with what each data-format version keeps around it.
// A record is also the content of a document file.
#pragma once

#include "dataset/koLuxData.h"
#include "legacy/Koluxprotocol.h"
#include "records/Kovldata.h"

#include <string>
#include <vector>

namespace verdolux {

class TVerdoluxRecord : public TVlData {
public:
    explicit TVerdoluxRecord(std::vector<std::uint8_t> image = {}) : TVlData(std::move(image)) {}
};

class TVerdoluxRecord10 : public TVerdoluxRecord {
public:
    explicit TVerdoluxRecord10(std::vector<std::uint8_t> image = {}) : TVerdoluxRecord(std::move(image)) {}
};

// Adds one description per measurement and a document note.
class TVerdoluxRecord10a : public TVerdoluxRecord10 {
public:
    TVerdoluxRecord10a() = default;
    // Gives every measurement of the image an empty description.
    explicit TVerdoluxRecord10a(std::vector<std::uint8_t> image);

    void write(ko::TStream& s) override;
    // The image, the descriptions and the note. A description count beyond the measurements the image can
    // hold or the bytes left raises "TVerdoluxRecord10a::read -> invalid description count %d".
    void read(ko::TStream& s) override;
    bool append(ko::TStorable& other) override;

    // empty for an index outside the list
    std::string description(int index) const;
    // Stores a changed text and sets modified; an equal text or an index outside the list changes nothing.
    void setDescription(int index, const std::string& text);

    std::vector<std::string> descriptions;
    int count = 0; // measurements last counted
    std::string note;

protected:
    // Counts the time records of the image and sizes the descriptions to that count.
    void recount();
};

class TVerdoluxRecord11 : public TVerdoluxRecord10a {
public:
    TVerdoluxRecord11() = default;
    explicit TVerdoluxRecord11(std::vector<std::uint8_t> image) : TVerdoluxRecord10a(std::move(image)) {}
};

// Adds a copy of the device's nitrogen calibration table.
class TVerdoluxRecord12 : public TVerdoluxRecord11 {
public:
    TVerdoluxRecord12() = default;
    TVerdoluxRecord12(std::vector<std::uint8_t> image, TNTable* table);

    void write(ko::TStream& s) override;
    void read(ko::TStream& s) override;
    bool append(ko::TStorable& other) override;

    TNTable* nTable() { return &table_; }

private:
    TNTable table_;
};

// Adds a GPS track.
class TVerdoluxRecord13 : public TVerdoluxRecord12 {
public:
    TVerdoluxRecord13() = default;
    TVerdoluxRecord13(std::vector<std::uint8_t> image, TNTable* table) : TVerdoluxRecord12(std::move(image), table) {}

    void write(ko::TStream& s) override;
    void read(ko::TStream& s) override;
    bool append(ko::TStorable& other) override;

    TGPSData* gpsData() { return &gps_; }

private:
    TGPSData gps_;
};

// Adds the ALAI reference values, rebuilt from the image and never stored.
class TVerdoluxRecord14 : public TVerdoluxRecord13 {
public:
    TVerdoluxRecord14() = default;
    TVerdoluxRecord14(std::vector<std::uint8_t> image, TNTable* table);

    void read(ko::TStream& s) override;
    bool append(ko::TStorable& other) override;
    // Adds every reference of the image to the lists (without emptying them first), then sorts them.
    virtual void rebuild();

    TVerdoTime currentTime = 0;
    TRefList alaiRef;

protected:
    // The walk behind rebuild: adds the ALAI references, and the PAR references when a list is given.
    // Reference records met before the first time record are left out: they have no time.
    void collect(TParRefList* par);
};

// Adds the PAR reference values.
class TVerdoluxRecord15 : public TVerdoluxRecord14 {
public:
    TVerdoluxRecord15() = default;
    TVerdoluxRecord15(std::vector<std::uint8_t> image, TNTable* table);

    void rebuild() override;

    TParRefList parRef;
};

// The current generation: reference datasets for ALAI and PAR readings.
class TVerdoluxRecord16 : public TVerdoluxRecord13 {
public:
    TVerdoluxRecord16() = default;
    TVerdoluxRecord16(std::vector<std::uint8_t> image, TNTable* table);

    void read(ko::TStream& s) override;
    bool append(ko::TStorable& other) override;
    virtual void rebuild();

    TVerdoTime currentTime = 0;
    TALAIref alaiRef;
    TPAR2ref par2Ref;
};

// Registers the record classes with the class factory under their document-file keys.
void registerRecordClasses();

} // namespace verdolux
