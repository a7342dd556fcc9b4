// A protocol's formula definition read into the tree, then its NUMERIX formula lists.
#include "FuzzSupport.h"
#include "formula/Konumcmd.h"
#include "library/Koxml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ko::TMStream input;
    vlfuzz::fill(input, data, size);
    ko::TXmlTree tree;
    try {
        tree.parse(input);
    } catch (const ko::Exception&) {
        return 0;
    }
    std::vector<std::string> known{"L1", "L2", "Fo", "Fm"};
    ko::TNumCmd lists;
    lists.create(known, tree);
    return 0;
}
