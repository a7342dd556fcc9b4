// Typed values of the expression engine: numbers, texts, unbound names and time series.
#pragma once

#include "library/Kobase.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace ko {

class TNumerix;

class TNumerixVar : public virtual TBase {
public:
    ~TNumerixVar() override = default;
    virtual std::string typeName() const { return typeName_; }

protected:
    explicit TNumerixVar(std::string typeName) : typeName_(std::move(typeName)) {}

private:
    std::string typeName_;
};

// The engine's value stack; the top is the back end. Each entry holds one reference.
using TVarStack = std::deque<TNumerixVar*>;

class TDoubleVar : public TNumerixVar {
public:
    TDoubleVar() : TDoubleVar(0.0) {}
    explicit TDoubleVar(double v) : TNumerixVar("double"), value(v) {}
    TBase* clone() const override { return new TDoubleVar(value); }

    double value;
};

class TStringVar : public TNumerixVar {
public:
    explicit TStringVar(std::string text) : TNumerixVar("string"), value(std::move(text)) {}
    TBase* clone() const override { return new TStringVar(value); }

    std::string value;
};

// A name the engine met unbound; assigning binds it in its engine.
class TNamedVar : public TNumerixVar {
public:
    TNamedVar(TNumerix* owner, std::string name) : TNumerixVar("variable"), owner_(owner), name_(std::move(name)) {}
    TBase* clone() const override { return new TNamedVar(owner_, name_); }

    // binds a clone of the value to the name; the caller keeps its reference on the value
    void assign(const TNumerixVar* value);
    const std::string& name() const { return name_; }

private:
    TNumerix* owner_; // not owned
    std::string name_;
};

// A time series: time in microseconds to element, the times kept in the order they were added.
// Elements are returned without an added reference.
class TMapVar : public TNumerixVar {
public:
    TMapVar() : TNumerixVar("map") {}
    ~TMapVar() override;
    TMapVar(const TMapVar&) = delete;
    TMapVar& operator=(const TMapVar&) = delete;

    TBase* clone() const override;
    std::string typeName() const override;

    // takes over the caller's reference; a time already present raises and takes nothing
    void add(int time, TNumerixVar* value);
    int count() const { return static_cast<int>(times_.size()); }
    TNumerixVar* byIndex(int index) const;
    int indexOf(int time) const;
    TNumerixVar* atTime(int time) const;
    int nearestIndex(int time, int lo, int hi) const;

    const std::vector<int>& times() const { return times_; }
    // the element at a position when it is a number, else null
    const TDoubleVar* numberAt(size_t position) const { return numbers_[position]; }

    // Calls f(time, position) for every sample with lo <= time <= hi, in ascending time.
    template <class F> void forEachBetween(int lo, int hi, F f) const
    {
        if (ascending_) {
            for (auto it = std::lower_bound(times_.begin(), times_.end(), lo); it != times_.end() && *it <= hi; ++it)
                f(*it, static_cast<size_t>(it - times_.begin()));
        } else {
            for (auto it = positions_.lower_bound(lo); it != positions_.end() && it->first <= hi; ++it)
                f(it->first, it->second);
        }
    }

private:
    std::map<int, size_t> positions_;
    std::vector<int> times_;
    std::vector<TNumerixVar*> elements_; // one reference each, in the order of times_
    std::vector<TDoubleVar*> numbers_;   // the same elements seen as numbers
    bool ascending_ = true;              // every time was added after a smaller one
};

// Typed pops: the top value leaves the stack in every case; on success the caller holds its reference,
// otherwise it has been released.
bool popDouble(TVarStack& stack, TDoubleVar*& value);
bool popNamed(TVarStack& stack, TNamedVar*& value);
bool popMap(TVarStack& stack, TMapVar*& value);

} // namespace ko
