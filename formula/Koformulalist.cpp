/*
 * Keeps a catalogue that maps measuring programs to formula trees. Loading reads an XML list and,
 * for each usable entry, a formula file and a binary program into two parallel lists, where the
 * same index means the same entry. A lookup compares a protocol with the stored programs and
 * returns the tree at the matching index. For a measurement of several parts, the chain is walked
 * from the given part back through its predecessors to fill a queue of trees, and a callback can
 * supply those the catalogue lacks.
 */
#include "formula/Koformulalist.h"

#include "library/Kolog.h"
#include "library/Kostream.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace verdolux {

namespace {

namespace fs = std::filesystem;

// An entry's file inside the protocols folder; the format's backslashes separate subfolders. Absolute
// names and ".." are refused so that the catalogue cannot point outside the folder.
std::string entryFile(const fs::path& folder, const ko::TXmlNode& entry, const char* attribute)
{
    std::string value = entry.attributes[attribute].asString();
    std::string relative = value;
    // Must happen before the path is built: where a backslash is an ordinary character, "..\x"
    // would be one single component and pass the test for "..".
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path path(relative);
    bool escapes = relative.empty() || path.has_root_path();
    // Compares whole components, so "a/../b" is refused while "a..b" is an ordinary name.
    for (const fs::path& part : path)
        escapes = escapes || part == "..";
    if (escapes)
        ko::logError("TFormulaList::load -> file name not allowed '%s'", value.c_str());
    return (folder / path).string();
}

// The entry's program file, under the entry's name.
ko::Ref<TProtocol> readProgram(const std::string& file, const ko::TXmlNode& entry)
{
    ko::TFStream stream(file, "r"); // refuses anything but a regular file
    std::string name = entry.attributes["name"].asString();
    int size = stream.size();
    if (size < 0)
        ko::logError("TFormulaList::load -> cannot read '%s'", file.c_str());
    // Checked before the protocol is made, so that an oversized file does not cause an allocation
    // of its size.
    if (size > TFormulaList::kLargestProgram)
        ko::logError("TFormulaList::load -> '%s' is larger than %d bytes", file.c_str(), TFormulaList::kLargestProgram);
    ko::Ref<TProtocol> protocol(new TProtocol(name, size));
    // A short read is an error, since a partly filled program would match nothing or the wrong
    // protocol. An empty file gives an empty program without a read.
    if (size > 0 && stream.read(protocol->program.data(), size) != size)
        ko::logError("TFormulaList::load -> cannot read '%s'", file.c_str());
    return protocol;
}

// Keeps the program for later identification. The file name is fixed, so a later unknown program
// replaces it, and a failure is only logged because the caller's answer does not depend on it.
void writeUnknown(const TProtocol& protocol)
{
    std::string data = ko::platform::Paths::dataDir();
    std::string folder = data + "/protocols";
    std::string file = folder + "/unknown.pbin";
    std::string_view bytes(reinterpret_cast<const char*>(protocol.program.data()), protocol.program.size());
    if (data.empty() || !ko::platform::makeFolders(folder) || !ko::platform::writeFileAtomic(file, bytes, nullptr))
        ko::logPrint("TFStream::open -> Cannot open file '%s'\n", file.c_str());
}

} // namespace

TFormulaList* TFormulaList::instance()
{
    // Allocated and not deleted, so tree pointers handed out stay usable even while other static
    // objects are destroyed at exit.
    static TFormulaList* const list = new TFormulaList;
    return list;
}

void TFormulaList::load(const char* path, TBadEntry bad)
{
    // Outside the try block below, so an unreadable catalogue raises even when bad entries are to
    // be skipped.
    config_.loadFromFile(path, kLargestXmlFile);
    int index = config_.find("PROTOCOLS");
    if (index < 0)
        return;
    // Two steps up from the file: base/config/protocols.xml gives base, and the entries lie in
    // base/protocols.
    fs::path folder = fs::path(path).parent_path().parent_path() / "protocols";
    const ko::TXmlNode& list = config_[index];
    for (int i = 0; i < list.count(); ++i) {
        try {
            loadEntry(folder.string(), list[i]);
        } catch (const std::exception&) {
            if (bad == TBadEntry::raise)
                throw;
            // the reason is in the log already, from where it was raised
            ko::logPrint("TFormulaList::load -> entry %d skipped\n", i);
        }
    }
}

// Both files are read before either list grows, so a bad entry leaves the catalogue as it was.
void TFormulaList::loadEntry(const std::string& folder, const ko::TXmlNode& entry)
{
    ko::Ref<ko::TXmlTree> tree(new ko::TXmlTree);
    tree->loadFromFile(entryFile(folder, entry, "numerix").c_str(), kLargestXmlFile);
    ko::Ref<TProtocol> protocol = readProgram(entryFile(folder, entry, "binary"), entry);
    trees_.push_back(std::move(tree));
    try {
        protocols_.push_back(std::move(protocol));
    } catch (...) {
        // Takes the tree back when the second push fails; otherwise the indexes of all later
        // entries would be shifted against each other.
        trees_.pop_back();
        throw;
    }
}

ko::TXmlTree* TFormulaList::findNumerix(const TProtocol* protocol) const
{
    if (!protocol)
        return nullptr;
    for (size_t i = 0; i < protocols_.size(); ++i)
        if (protocols_[i]->size() == protocol->size() && protocol->compare(*protocols_[i]))
            return trees_[i].get();
    return nullptr;
}

// Trees found before an unknown part stay in the queue, so on failure it holds the beginning of
// the chain in order.
bool TFormulaList::collectNumerix(const TProtocolPart* part, TNumerixQueue& queue) const
{
    for (; part; part = part->previousPart()) {
        ko::TXmlTree* tree = findNumerix(&part->partProtocol());
        if (!tree) {
            writeUnknown(part->partProtocol());
            return false;
        }
        queue.push_back(tree);
    }
    return true;
}

// Continues a queue left by collectNumerix, taking queue[i] as the tree of the i-th part. If the
// second of three parts was unknown, the queue holds one tree: part 0 is skipped, and parts 1 and
// 2 are both asked for.
bool TFormulaList::resolveUnknown(const TProtocolPart* part, TNumerixQueue& queue) const
{
    for (size_t i = 0; part; part = part->previousPart(), ++i) {
        if (i < queue.size() && queue[i])
            continue;
        ko::TXmlTree* tree = askUnknown(*part);
        if (!tree)
            return false;
        queue.push_back(tree);
    }
    return true;
}

ko::TXmlTree* TFormulaList::askUnknown(const TProtocolPart& part) const
{
    return onUnknown ? onUnknown(part) : nullptr;
}

} // namespace verdolux
