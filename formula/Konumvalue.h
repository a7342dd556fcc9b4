// Typed values of the expression engine: numbers, texts, unbound names and time series.
#pragma once

#include "library/Kobase.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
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
// Elements are returned without an added reference. A number added as a plain double stays in a flat
// array until the element operator asks for it as an object, which then holds it (and takes writes).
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
    // the same for a number, without an object of its own
    void add(int time, double value);
    int count() const { return static_cast<int>(times_.size()); }
    TNumerixVar* byIndex(int index) const;
    int indexOf(int time) const;
    TNumerixVar* atTime(int time) const;
    int nearestIndex(int time, int lo, int hi) const;

    const std::vector<int>& times() const { return times_; }
    // the number at a position; false when its element is not a number
    bool numberAt(size_t position, double& value) const
    {
        if (elements_.empty() || !elements_[position]) {
            value = values_[position];
            return true;
        }
        if (!numbers_[position])
            return false;
        value = numbers_[position]->value;
        return true;
    }
    // The numbers in list order, brought up to date with the element objects (which take the writes);
    // null when an element is not a number.
    const double* numbers() const;

    // Calls f(time, position) for every sample with lo <= time <= hi, in ascending time.
    template <class F> void forEachBetween(int lo, int hi, F f) const
    {
        if (!index_) {
            for (auto it = std::lower_bound(times_.begin(), times_.end(), lo); it != times_.end() && *it <= hi; ++it)
                f(*it, static_cast<size_t>(it - times_.begin()));
        } else {
            for (auto it = index_->lower_bound(lo); it != index_->end() && it->first <= hi; ++it)
                f(it->first, it->second);
        }
    }

private:
    void append(int time, double value, TNumerixVar* element);
    // gives the sample at a position its element object (room for it reserved)
    void hold(size_t position, TNumerixVar* element) const;

    std::vector<int> times_;
    // The numbers of the samples; where a sample has an element object, a copy of its number. The
    // element operator hands out objects of a const series, hence mutable.
    mutable std::vector<double> values_;
    // element objects by position, one reference each; empty while there is none
    mutable std::vector<TNumerixVar*> elements_;
    mutable std::vector<TDoubleVar*> numbers_; // the same elements seen as numbers
    mutable std::vector<size_t> held_;         // the positions that have one
    mutable size_t notNumbers_ = 0;
    // time to position, kept only once a time was added before a larger one (the system's curves rise)
    std::unique_ptr<std::map<int, size_t>> index_;
};

// Typed pops: the top value leaves the stack in every case; on success the caller holds its reference,
// otherwise it has been released.
bool popDouble(TVarStack& stack, TDoubleVar*& value);
bool popNamed(TVarStack& stack, TNamedVar*& value);
bool popMap(TVarStack& stack, TMapVar*& value);

} // namespace ko
