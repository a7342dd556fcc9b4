/*
 * Keeps a time series in parallel arrays that share one position per sample, and pops typed values
 * off the engine's stack. Plain numbers stay in a flat array; byIndex() makes an element object on
 * first access, which from then on holds the number, and numbers() copies it back before handing
 * out the array. Positions follow the order of adding, so a separate time index is built once a
 * time arrives out of order.
 */
#include "formula/Konumvalue.h"

#include "formula/Konumerix.h"
#include "library/Kolog.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <typeinfo>

namespace ko {

namespace {

// clone() returns TBase, a virtual base, from which C++ allows no static_cast down, hence the
// dynamic one.
TNumerixVar* cloneValue(const TNumerixVar* value) { return dynamic_cast<TNumerixVar*>(value->clone()); }

} // namespace

void TNamedVar::assign(const TNumerixVar* value) { owner_->setVariable(name_, cloneValue(value)); }

TMapVar::~TMapVar()
{
    if (elements_.empty())
        return;
    forEachBetween(INT_MIN, INT_MAX, [&](int, size_t position) {
        if (elements_[position])
            elements_[position]->release();
    });
}

TBase* TMapVar::clone() const
{
    Ref<TMapVar> copy(new TMapVar);
    // Adding in position order gives the copy the same positions, and samples without an object
    // stay plain numbers.
    for (size_t k = 0; k < times_.size(); ++k) {
        if (elements_.empty() || !elements_[k])
            copy->add(times_[k], values_[k]);
        else
            copy->add(times_[k], cloneValue(elements_[k]));
    }
    return copy.detach();
}

std::string TMapVar::typeName() const
{
    if (times_.empty())
        return TNumerixVar::typeName();
    // The sample with the smallest time names the type: position 0 while the times ascend,
    // otherwise the index's first entry.
    size_t first = index_ ? index_->begin()->second : 0;
    const TNumerixVar* element = elements_.empty() ? nullptr : elements_[first];
    return "map[" + (element ? element->typeName() : std::string("double")) + "]";
}

void TMapVar::add(int time, TNumerixVar* value) { append(time, 0, value); }

void TMapVar::add(int time, double value) { append(time, value, nullptr); }

void TMapVar::append(int time, double value, TNumerixVar* element)
{
    const size_t n = times_.size();
    if (n > 0 && time <= times_.back()) {
        bool present = index_ ? index_->count(time) > 0 : std::binary_search(times_.begin(), times_.end(), time);
        if (present)
            logError("TVectorVar::add -> time is exist");
        if (!index_) { // the first time out of order: from here on the times need an index
            auto index = std::make_unique<std::map<int, size_t>>();
            for (size_t k = 0; k < n; ++k)
                index->emplace_hint(index->end(), times_[k], k);
            index_ = std::move(index);
        }
    }
    // room first, so that nothing changes when memory runs out
    if (n == times_.capacity()) {
        size_t room = std::max<size_t>(16, 2 * n);
        times_.reserve(room);
        values_.reserve(room);
    }
    const bool objects = element || !elements_.empty();
    if (objects) {
        elements_.reserve(times_.capacity());
        numbers_.reserve(times_.capacity());
    }
    if (element)
        held_.reserve(held_.size() + 1);
    // The map allocates a node and can throw, so it goes before the arrays change; the push_backs
    // below fit the room already reserved.
    if (index_)
        index_->emplace(time, n);
    times_.push_back(time);
    values_.push_back(value);
    if (objects) {
        elements_.resize(n + 1);
        numbers_.resize(n + 1);
    }
    if (element)
        hold(n, element);
}

// The position must not have an object yet, or held_ would list it twice and the old reference
// would be lost. An element that is no number raises notNumbers_, which makes numbers() return
// null.
void TMapVar::hold(size_t position, TNumerixVar* element) const
{
    elements_[position] = element;
    numbers_[position] = dynamic_cast<TDoubleVar*>(element);
    held_.push_back(position);
    if (!numbers_[position])
        ++notNumbers_;
}

const double* TMapVar::numbers() const
{
    if (notNumbers_ > 0)
        return nullptr;
    // Samples without an object are already current, so a series of plain numbers costs nothing
    // here.
    for (size_t position : held_)
        values_[position] = numbers_[position]->value;
    return values_.data();
}

TNumerixVar* TMapVar::byIndex(int index) const
{
    if (index < 0 || index >= count())
        logError("TVectorVar::byIndex -> index out of range");
    auto position = static_cast<size_t>(index);
    if (elements_.empty()) {
        elements_.resize(times_.size());
        numbers_.resize(times_.size());
    }
    if (!elements_[position]) {
        // With the room reserved before the object is made, hold() cannot throw and leak it.
        held_.reserve(held_.size() + 1);
        hold(position, new TDoubleVar(values_[position]));
    }
    return elements_[position];
}

int TMapVar::indexOf(int time) const
{
    int n = count();
    if (n == 0)
        return -1;
    if (n == 1)
        return 0;
    return nearestIndex(time, 0, n - 1);
}

TNumerixVar* TMapVar::atTime(int time) const
{
    int index = indexOf(time);
    return index < 0 ? nullptr : byIndex(index);
}

// Halves the range until two neighbours remain, then takes the closer one; a tie goes to hi. With
// times 1, 3, 5, 7 and time 4, the range 0..3 narrows to 1..2, both are 1 away, and position 2 is
// returned.
int TMapVar::nearestIndex(int time, int lo, int hi) const
{
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (time >= times_[static_cast<size_t>(mid)])
            lo = mid;
        else
            hi = mid;
    }
    auto distance = [&](int position) {
        // Taken in 64 bits because the difference of two ints can overflow an int.
        int64_t d = int64_t{time} - times_[static_cast<size_t>(position)];
        return d < 0 ? -d : d;
    };
    return distance(lo) < distance(hi) ? lo : hi;
}

namespace {

template <class T> bool popAs(TVarStack& stack, T*& value)
{
    if (stack.empty())
        return false;
    TNumerixVar* top = stack.back();
    stack.pop_back();
    // the exact kind is the common case and far cheaper to test than a cast through the virtual base
    value = typeid(*top) == typeid(T) ? static_cast<T*>(top) : dynamic_cast<T*>(top);
    if (!value)
        top->release();
    return value != nullptr;
}

} // namespace

bool popDouble(TVarStack& stack, TDoubleVar*& value) { return popAs(stack, value); }
bool popNamed(TVarStack& stack, TNamedVar*& value) { return popAs(stack, value); }
bool popMap(TVarStack& stack, TMapVar*& value) { return popAs(stack, value); }

} // namespace ko
