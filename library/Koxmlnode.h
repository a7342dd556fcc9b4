// Elements of the XML tree, and the declaration and comment nodes.
#pragma once

#include "library/Koxmlattr.h"

#include <memory>
#include <string>
#include <vector>

namespace ko {

class TStream;

// One element; owns its whole subtree.
class TXmlNode : public TPersist {
public:
    explicit TXmlNode(const std::string& name = {}, const std::string& text = {});
    TXmlNode(const TXmlNode& other); // deep copy without parent
    TXmlNode& operator=(const TXmlNode&) = delete;
    ~TXmlNode() override;

    // Takes the source's name, text, attributes and copies of its children; the parent stays.
    void assign(TPersist& source) override;
    // Always a plain node, whatever was copied.
    TXmlNode* clone() const override;
    // Indented XML text, two blanks a level.
    virtual void write(TStream& stream, int indent) const;

    void addChild(TXmlNode* child);
    void addAttribute(const std::string& key, const std::string& value);
    void clear();
    int find(const std::string& childName) const;
    TXmlNode& operator[](const std::string& childName);
    const TXmlNode& operator[](const std::string& childName) const;
    TXmlNode& operator[](int index);
    const TXmlNode& operator[](int index) const;
    int count() const { return static_cast<int>(children_.size()); }
    TXmlNode* parent() const { return parent_; }

    std::string name;
    std::string text;
    TXmlAttrList attributes;

private:
    TXmlNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TXmlNode>> children_;
};

// The declaration "<?xml ... ?>"; its attributes are the pseudo-attributes.
class TXmlProlog : public TXmlNode {
public:
    TXmlProlog() = default;
    void write(TStream& stream, int indent) const override;
};

class TXmlComment : public TXmlNode {
public:
    TXmlComment() = default;
    void write(TStream& stream, int indent) const override;
};

} // namespace ko
