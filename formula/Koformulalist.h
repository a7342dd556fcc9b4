// The catalogue of known measuring protocols and their formula definitions.
#pragma once

#include "library/Kobase.h"
#include "library/Koxml.h"
#include "records/Kovlprotocol.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace verdolux {

// What the chain walks read of one protocol part of a measurement: its protocol and the part before it
// (null for the part that ends the chain).
class TProtocolPart {
public:
    virtual const TProtocol& partProtocol() const = 0;
    virtual const TProtocolPart* previousPart() const = 0;

protected:
    ~TProtocolPart() = default;
};

// Formula trees, one per protocol part; the trees stay owned by the catalogue.
using TNumerixQueue = std::deque<ko::TXmlTree*>;

class TFormulaList : public virtual ko::TBase {
public:
    // The process-wide catalogue, created empty on first use and kept to the end of the process.
    static TFormulaList* instance();

    TFormulaList() = default;
    ~TFormulaList() override = default;
    TFormulaList(const TFormulaList&) = delete;
    TFormulaList& operator=(const TFormulaList&) = delete;

    // What load does with an entry that cannot be used (an attribute or file missing, a file that is no
    // regular file, too large or no XML the reader takes, a name outside the folder): raise, with the
    // entries before kept, or log it and go on with the next one.
    enum class TBadEntry { raise, skip };
    // Appends the entries of <base>/config/protocols.xml; their files lie in <base>/protocols/. The errors
    // of the catalogue file itself pass to the caller.
    void load(const char* path, TBadEntry bad = TBadEntry::raise);

    // The largest catalogue or formula file read, and the largest program: a record counts a protocol's
    // program bytes in 16 bits.
    static constexpr int kLargestXmlFile = 1 << 20;
    static constexpr int kLargestProgram = 0xFFFF;
    // the formula tree of the first entry whose program matches, or null
    ko::TXmlTree* findNumerix(const TProtocol* protocol) const;
    // Appends the tree of each part in chain order; false at the first unknown part, whose program is
    // then written to protocols/unknown.pbin in the data folder.
    bool collectNumerix(const TProtocolPart* part, TNumerixQueue& queue) const;
    // Asks askUnknown for every part without a tree in the queue; false when one stays without.
    bool resolveUnknown(const TProtocolPart* part, TNumerixQueue& queue) const;
    ko::TXmlTree* askUnknown(const TProtocolPart& part) const;

    // Set by the shell: supplies a tree for an unknown protocol, or null. Unset, nothing is supplied.
    std::function<ko::TXmlTree*(const TProtocolPart& part)> onUnknown;

private:
    // one entry's tree and program, both or neither
    void loadEntry(const std::string& folder, const ko::TXmlNode& entry);

    ko::TXmlTree config_;
    std::vector<ko::Ref<ko::TXmlTree>> trees_;
    std::vector<ko::Ref<TProtocol>> protocols_;
};

} // namespace verdolux
