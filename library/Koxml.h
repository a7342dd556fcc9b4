// The XML document tree and the events through which the reader fills it.
#pragma once

#include <climits>

#include "library/Koxmlnode.h"

#include <string>

namespace ko {

class TStream;

// What the reader reports, in document order; the defaults do nothing.
class TXmlEvent : public virtual TBase {
public:
    virtual void startElement(const std::string& name);
    virtual void endElement(const std::string& name);
    virtual void startProlog();
    virtual void endProlog();
    virtual void comment(const std::string& text);
    virtual void text(const std::string& text);
    virtual void attribute(const std::string& name, const std::string& value);
    ~TXmlEvent() override = default;
};

// One document: the node part is the root "root", its children the top-level items.
// The event text() hides the node's text field here; the root's text is TXmlNode::text.
class TXmlTree : public TXmlNode, public TXmlEvent {
public:
    TXmlTree();
    TXmlTree(const TXmlTree&) = delete;
    ~TXmlTree() override = default;

    // Replaces the children by the document read from the stream's position to its end.
    void parse(TStream& stream);
    // The document of the regular file at path; a file larger than limit bytes is refused, unread.
    void loadFromFile(const char* path, int limit = INT_MAX);
    // The children only; the root itself is not written.
    void write(TStream& stream, int indent) const override;

    void startElement(const std::string& tag) override;
    void endElement(const std::string& name) override;
    void startProlog() override;
    void endProlog() override;
    void comment(const std::string& text) override;
    void text(const std::string& text) override;
    void attribute(const std::string& key, const std::string& value) override;

private:
    void up();

    TXmlNode* current_; // the node the next event applies to
};

} // namespace ko
