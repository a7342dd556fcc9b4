// Attributes of an XML element: one name and value, and the ordered list of a node.
#pragma once

#include "library/Kopersist.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ko {

class TStream;

class TXmlAttr : public TPersist {
public:
    TXmlAttr(const std::string& name, const std::string& value);
    ~TXmlAttr() override = default;

    void assign(TPersist& source) override;
    TXmlAttr* clone() const override;

    std::string asString() const { return value; }
    int asInt() const;       // as atol reads it, clamped to 32 bits
    double asDouble() const; // as strtod reads it, '.' whatever the locale
    bool asBool() const;     // "TRUE" or "YES" in any case
    // " name=\"value\"", nothing escaped
    void write(TStream& stream) const;

    std::string name;
    std::string value;
};

// Owns its attributes, in the order of adding; no two share a name.
class TXmlAttrList : public TPersist {
public:
    TXmlAttrList() = default;
    TXmlAttrList(const TXmlAttrList& other); // deep copy
    TXmlAttrList& operator=(const TXmlAttrList&) = delete;
    ~TXmlAttrList() override;

    void assign(TPersist& source) override;
    TXmlAttrList* clone() const override;

    // Takes the attribute over; a name already present raises and leaves the attribute to the caller.
    void add(TXmlAttr* attr);
    int find(const std::string& name) const;
    TXmlAttr& operator[](const std::string& name);
    const TXmlAttr& operator[](const std::string& name) const;
    int count() const { return static_cast<int>(items_.size()); }
    void clear();
    void write(TStream& stream) const;

private:
    // Short lists are searched; a long one gets a name index so that building it stays linear.
    static constexpr size_t kIndexFrom = 16;

    std::vector<TXmlAttr*> items_;
    std::unique_ptr<std::unordered_map<std::string, int>> index_;
};

} // namespace ko
