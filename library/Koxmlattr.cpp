/*
 * Keeps the attributes of an element as strings, converted when a caller asks, in an ordered list
 * with unique names. Lookups go through find, which walks a short list and uses index_ once that
 * exists. The index stores positions in items_; they stay valid because attributes leave the list
 * only all at once. An attribute in the list must keep its name, since the index files it under
 * the name it had when added.
 */
#include "library/Koxmlattr.h"

#include "library/Komath.h"
#include "library/Kostream.h"

#include <climits>
#include <cstdlib>
#include <locale.h>
#include <utility>

namespace ko {

TXmlAttr::TXmlAttr(const std::string& aName, const std::string& aValue) : name(aName), value(aValue) {}

void TXmlAttr::assign(TPersist& source)
{
    const TXmlAttr* attr = source.as<TXmlAttr>();
    name = attr->name;
    value = attr->value;
}

TXmlAttr* TXmlAttr::clone() const { return new TXmlAttr(name, value); }

// Text that does not start with a number gives 0, and "12px" gives 12. With a 64-bit long,
// "3000000000" is read in full and then clamped to 2147483647.
int TXmlAttr::asInt() const
{
    long n = std::strtol(value.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

double TXmlAttr::asDouble() const
{
    // Created on the first call and kept for all later ones.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(value.c_str(), nullptr, cLocale);
}

bool TXmlAttr::asBool() const { return strToBool(value); }

void TXmlAttr::write(TStream& stream) const { writeFormat(stream, " %s=\"%s\"", name.c_str(), value.c_str()); }

TXmlAttrList::TXmlAttrList(const TXmlAttrList& other) : TBase(other), TPersist(other)
{
    items_.reserve(other.items_.size());
    for (const TXmlAttr* attr : other.items_)
        add(attr->clone());
}

TXmlAttrList::~TXmlAttrList() { clear(); }

void TXmlAttrList::assign(TPersist& source)
{
    const TXmlAttrList* list = source.as<TXmlAttrList>();
    if (list == this)
        return;
    // Copying comes first, so a failure leaves this list unchanged; the old attributes are deleted
    // together with copy.
    TXmlAttrList copy(*list);
    std::swap(items_, copy.items_);
    std::swap(index_, copy.index_);
}

TXmlAttrList* TXmlAttrList::clone() const { return new TXmlAttrList(*this); }

void TXmlAttrList::add(TXmlAttr* attr)
{
    if (find(attr->name) >= 0)
        logError("TXmlAttrList::add attr: %s exist", attr->name.c_str());
    items_.push_back(attr);
    // The 16th attribute builds the index over positions 0 to 15; the 17th is then simply entered
    // with position 16.
    if (index_)
        index_->emplace(attr->name, count() - 1);
    else if (items_.size() >= kIndexFrom) {
        index_ = std::make_unique<std::unordered_map<std::string, int>>();
        for (int i = 0; i < count(); ++i)
            index_->emplace(items_[i]->name, i);
    }
}

int TXmlAttrList::find(const std::string& name) const
{
    if (index_) {
        auto it = index_->find(name);
        return it == index_->end() ? -1 : it->second;
    }
    for (int i = 0; i < count(); ++i)
        if (items_[i]->name == name)
            return i;
    return -1;
}

TXmlAttr& TXmlAttrList::operator[](const std::string& name)
{
    return const_cast<TXmlAttr&>(std::as_const(*this)[name]);
}

const TXmlAttr& TXmlAttrList::operator[](const std::string& name) const
{
    int i = find(name);
    if (i < 0)
        logError("TXmlAttrList::operator[] attr: %s not exist", name.c_str());
    return *items_[i];
}

void TXmlAttrList::clear()
{
    for (TXmlAttr* attr : items_)
        delete attr;
    items_.clear();
    // A kept index would make find return positions of deleted attributes.
    index_.reset();
}

void TXmlAttrList::write(TStream& stream) const
{
    for (const TXmlAttr* attr : items_)
        attr->write(stream);
}

} // namespace ko
