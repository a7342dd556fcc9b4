/*
 * Keeps calibration entries in a map by their one-byte id and carries them to and from a stream.
 * Reading, merging and assigning all add entries through insert, which refuses the id 0. That lets
 * write close its list with a zero byte and lets read stop there, so other data can follow a table
 * in the same stream.
 */
#include "records/Kontable.h"

#include "library/Kolog.h"
#include "records/Kovlread.h"

namespace verdolux {

namespace {

// Takes the fields in the order write puts them, the id having been read by the caller. The &&
// chain stops at the first field the stream cannot give.
bool readEntry(ko::TStream& s, TNTable::DATA& e)
{
    return readText(s, e.PlantName) && readText(s, e.PartName) && readText(s, e.ResultName) &&
           readText(s, e.SourceName) && readText(s, e.Version) && readByte(s, e.DataType) &&
           readFloatBits(s, e.Koef[0]) && readFloatBits(s, e.Koef[1]) && readFloatBits(s, e.Koef[2]) &&
           readFloatBits(s, e.Koef[3]);
}

} // namespace

void TNTable::write(ko::TStream& s)
{
    for (const auto& [id, e] : entries_) {
        s << static_cast<unsigned char>(id) << e.PlantName << e.PartName << e.ResultName << e.SourceName << e.Version
          << static_cast<unsigned char>(e.DataType);
        for (float k : e.Koef)
            s << k; // the bits as they are
    }
    s << static_cast<unsigned char>(0);
}

void TNTable::read(ko::TStream& s)
{
    entries_.clear();
    for (;;) {
        DATA e;
        if (!readByte(s, e.id))
            ko::logError("TNTable::read -> unexpected end of stream");
        if (e.id == 0)
            return;
        if (!readEntry(s, e))
            ko::logError("TNTable::read -> unexpected end of stream");
        // An id stored twice keeps the later entry.
        insert(e);
    }
}

void TNTable::assign(ko::TPersist& source)
{
    auto* other = dynamic_cast<TNTable*>(&source);
    // Tested before the clear, which would otherwise empty the source as well.
    if (other == this)
        return;
    entries_.clear();
    if (!other)
        ko::logError("TNTable::assign -> expected TNTable got %s", source.className().c_str());
    merge(*other);
}

void TNTable::insert(const DATA& entry)
{
    if (entry.id == 0) // 0 ends the stored table: such an entry would cut off everything stored after it
        return;
    entries_[entry.id] = entry;
}

void TNTable::merge(const TNTable& other)
{
    if (&other == this)
        return;
    for (const auto& [id, e] : other.entries_)
        insert(e);
}

TNTable::DATA TNTable::lookup(std::uint8_t id) const
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        ko::logError("Unknown id for N-Table");
    return it->second;
}

} // namespace verdolux
