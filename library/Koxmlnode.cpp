/*
 * Implements the tree's nodes: ownership of children, deep copying, lookup by name or position,
 * and output as indented text. Each node owns its children through unique_ptr and they point back
 * with parent_, so code that moves children to another node must also set parent_. Copying,
 * writing and deleting recurse once per level, which ties their stack use to the depth of the
 * tree.
 */
#include "library/Koxmlnode.h"

#include "library/Kostream.h"

#include <memory>
#include <utility>

namespace ko {

namespace {

void put(TStream& stream, const std::string& bytes) { stream.write(bytes.data(), static_cast<int>(bytes.size())); }

} // namespace

TXmlNode::TXmlNode(const std::string& aName, const std::string& aText) : name(aName), text(aText) {}

TXmlNode::TXmlNode(const TXmlNode& other)
    : TBase(other), TPersist(other), name(other.name), text(other.text), attributes(other.attributes)
{
    children_.reserve(other.children_.size());
    // addChild makes the new node the parent of each copy; clone alone leaves parent_ null.
    for (const auto& child : other.children_)
        addChild(child->clone());
}

TXmlNode::~TXmlNode() = default;

void TXmlNode::assign(TPersist& source)
{
    const TXmlNode* node = source.as<TXmlNode>();
    if (node == this)
        return;
    // The source may lie in this node's subtree: copy everything before the children go.
    TXmlNode copy(*node);
    name = std::move(copy.name);
    text = std::move(copy.text);
    attributes.assign(copy.attributes);
    children_ = std::move(copy.children_);
    // The moved children still point to the local copy, which is about to be destroyed.
    for (const auto& child : children_)
        child->parent_ = this;
}

TXmlNode* TXmlNode::clone() const { return new TXmlNode(*this); }

void TXmlNode::write(TStream& stream, int indent) const
{
    const std::string margin(indent, ' ');
    put(stream, margin + "<" + name);
    attributes.write(stream);
    if (text.empty() && children_.empty()) {
        put(stream, "/>\n");
        return;
    }
    // Text alone stays on the line of its tags, so no margin or line break is added to it.
    if (children_.empty()) {
        put(stream, ">" + text + "</" + name + ">\n");
        return;
    }
    put(stream, ">\n");
    for (const auto& child : children_)
        child->write(stream, indent + 2);
    // With children present the text follows them all, one level in: text "x" and an empty child b
    // in node a give the lines <a>, <b/>, x and </a>.
    if (!text.empty())
        put(stream, margin + "  " + text + "\n");
    put(stream, margin + "</" + name + ">\n");
}

void TXmlNode::addChild(TXmlNode* child)
{
    child->parent_ = this;
    children_.emplace_back(child);
}

void TXmlNode::addAttribute(const std::string& key, const std::string& value)
{
    auto attr = std::make_unique<TXmlAttr>(key, value);
    // add raises on a duplicate name and does not take the attribute; attr still owns it then and
    // deletes it.
    attributes.add(attr.get());
    static_cast<void>(attr.release()); // the list owns it now
}

void TXmlNode::clear() { children_.clear(); }

int TXmlNode::find(const std::string& childName) const
{
    for (int i = 0; i < count(); ++i)
        if (children_[i]->name == childName)
            return i;
    return -1;
}

TXmlNode& TXmlNode::operator[](const std::string& childName)
{
    return const_cast<TXmlNode&>(std::as_const(*this)[childName]);
}

const TXmlNode& TXmlNode::operator[](const std::string& childName) const
{
    int i = find(childName);
    // logError raises, so the index -1 is never used below.
    if (i < 0)
        logError("TXMLNode::operator[] node: %s not exist", childName.c_str());
    return *children_[i];
}

TXmlNode& TXmlNode::operator[](int index) { return const_cast<TXmlNode&>(std::as_const(*this)[index]); }

const TXmlNode& TXmlNode::operator[](int index) const
{
    if (index < 0 || index >= count())
        logError("TXMLNode::operator[] index out of range");
    return *children_[index];
}

void TXmlProlog::write(TStream& stream, int indent) const
{
    put(stream, std::string(indent, ' ') + "<?xml");
    attributes.write(stream);
    put(stream, "?>\n");
}

void TXmlComment::write(TStream& stream, int indent) const
{
    put(stream, std::string(indent, ' ') + "<!--" + text + "-->\n");
}

} // namespace ko
