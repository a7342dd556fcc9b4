/*
 * Builds the node tree from the reader's events and writes it back as text. parse makes the tree
 * the sink of a TXmlReader, and current_ then works as a cursor: a start event adds a node below
 * it and steps down, an end event steps up, and text and attributes go to the node it points at. A
 * node belongs to its parent once added, so current_ is a plain pointer that owns nothing.
 */
#include "library/Koxml.h"

#include "library/Kolog.h"
#include "library/Kostream.h"
#include "library/Koxmlreader.h"

#include <algorithm>
#include <new>

namespace ko {

void TXmlEvent::startElement(const std::string&) {}
void TXmlEvent::endElement(const std::string&) {}
void TXmlEvent::startProlog() {}
void TXmlEvent::endProlog() {}
void TXmlEvent::comment(const std::string&) {}
void TXmlEvent::text(const std::string&) {}
void TXmlEvent::attribute(const std::string&, const std::string&) {}

TXmlTree::TXmlTree() : TXmlNode("root"), current_(this) {}

void TXmlTree::parse(TStream& stream)
{
    clear();
    // An earlier parse that raised may have left current_ on a node that clear() has just deleted.
    current_ = this;
    TXmlReader reader;
    reader.setEvent(this);
    reader.parse(stream);
}

void TXmlTree::loadFromFile(const char* path, int limit)
{
    TFStream file(path, "r");
    int size = std::max(file.size(), 0);
    if (size > limit)
        logFileError(path, "TXmlTree::loadFromFile -> '%s' is larger than %d bytes", path, limit);
    TMStream memory(size);
    if (size > 0 && !memory.data)
        throw std::bad_alloc();
    // the file may have shrunk since its size was taken
    if (size > 0)
        memory.setSize(file.read(memory.data, size));
    parse(memory);
}

void TXmlTree::write(TStream& stream, int indent) const
{
    for (int i = 0; i < count(); ++i)
        (*this)[i].write(stream, indent);
}

void TXmlTree::startElement(const std::string& tag)
{
    auto* node = new TXmlNode(tag);
    current_->addChild(node);
    current_ = node;
}

void TXmlTree::endElement(const std::string&) { up(); }

void TXmlTree::startProlog()
{
    auto* prolog = new TXmlProlog;
    current_->addChild(prolog);
    current_ = prolog;
}

void TXmlTree::endProlog() { up(); }

void TXmlTree::comment(const std::string& content)
{
    auto* node = new TXmlComment;
    node->text = content;
    // current_ does not move: a comment has no end event that would step back up.
    current_->addChild(node);
}

void TXmlTree::text(const std::string& content) { current_->text = content; }

void TXmlTree::attribute(const std::string& key, const std::string& value) { current_->addAttribute(key, value); }

// An end tag with no element open leaves current on the root.
void TXmlTree::up()
{
    // The root has no parent, so stepping up from it would make current_ null for the next event.
    if (current_ != this)
        current_ = current_->parent();
}

} // namespace ko
