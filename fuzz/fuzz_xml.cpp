// XML text read into the tree; the tree is copied, written and read once more.
#include "FuzzSupport.h"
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
    ko::TXmlNode copy(tree);
    ko::TMStream written;
    tree.write(written, 0);
    written.seek(0, 0);
    ko::TXmlTree again;
    try {
        again.parse(written);
    } catch (const ko::Exception&) {
    }
    return 0;
}
