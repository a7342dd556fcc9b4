// The device's nitrogen calibration table: one entry per one-byte id.
#pragma once

#include "library/Kopersist.h"
#include "library/Kostream.h"

#include <cstdint>
#include <map>
#include <string>

namespace verdolux {

class TNTable : public ko::TStorable, public ko::TPersist {
public:
    struct DATA {
        std::uint8_t id = 0;
        std::string PlantName;
        std::string PartName;
        std::string ResultName;
        std::string SourceName;
        std::string Version;
        std::uint8_t DataType = 0;
        float Koef[4] = {0, 0, 0, 0};
    };

    TNTable() = default;
    ~TNTable() override = default;

    // Entries in ascending id order, then one zero byte.
    void write(ko::TStream& s) override;
    // Empties the table, then reads entries up to the id 0. A stream that ends before it raises
    // "TNTable::read -> unexpected end of stream"; the entries read whole before stay.
    void read(ko::TStream& s) override;
    // Empties the table and merges the source; raises "TNTable::assign -> expected TNTable got %s".
    void assign(ko::TPersist& source) override;

    // An entry with the id 0 is not taken.
    void insert(const DATA& entry);
    void merge(const TNTable& other);
    void clear() { entries_.clear(); }
    // raises "Unknown id for N-Table"
    DATA lookup(std::uint8_t id) const;

    const std::map<std::uint8_t, DATA>& entries() const { return entries_; }

private:
    std::map<std::uint8_t, DATA> entries_;
};

} // namespace verdolux
