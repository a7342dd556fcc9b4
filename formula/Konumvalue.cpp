#include "formula/Konumvalue.h"

#include "formula/Konumerix.h"
#include "library/Kolog.h"

#include <algorithm>
#include <cstdint>

namespace ko {

namespace {

TNumerixVar* cloneValue(const TNumerixVar* value) { return dynamic_cast<TNumerixVar*>(value->clone()); }

} // namespace

void TNamedVar::assign(const TNumerixVar* value) { owner_->setVariable(name_, cloneValue(value)); }

TMapVar::~TMapVar()
{
    for (auto [time, position] : positions_)
        elements_[position]->release();
}

TBase* TMapVar::clone() const
{
    Ref<TMapVar> copy(new TMapVar);
    for (size_t k = 0; k < times_.size(); ++k)
        copy->add(times_[k], cloneValue(elements_[k]));
    return copy.detach();
}

std::string TMapVar::typeName() const
{
    if (positions_.empty())
        return TNumerixVar::typeName();
    return "map[" + elements_[positions_.begin()->second]->typeName() + "]";
}

void TMapVar::add(int time, TNumerixVar* value)
{
    auto [it, inserted] = positions_.try_emplace(time, times_.size());
    if (!inserted)
        logError("TVectorVar::add -> time is exist");
    try {
        if (times_.size() == times_.capacity()) {
            size_t room = std::max<size_t>(16, 2 * times_.size());
            times_.reserve(room);
            elements_.reserve(room);
            numbers_.reserve(room);
        }
    } catch (...) {
        positions_.erase(it);
        throw;
    }
    ascending_ = ascending_ && (times_.empty() || time > times_.back());
    times_.push_back(time);
    elements_.push_back(value);
    numbers_.push_back(dynamic_cast<TDoubleVar*>(value));
}

TNumerixVar* TMapVar::byIndex(int index) const
{
    if (index < 0 || index >= count())
        logError("TVectorVar::byIndex -> index out of range");
    return elements_[static_cast<size_t>(index)];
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
    value = dynamic_cast<T*>(top);
    if (!value)
        top->release();
    return value != nullptr;
}

} // namespace

bool popDouble(TVarStack& stack, TDoubleVar*& value) { return popAs(stack, value); }
bool popNamed(TVarStack& stack, TNamedVar*& value) { return popAs(stack, value); }
bool popMap(TVarStack& stack, TMapVar*& value) { return popAs(stack, value); }

} // namespace ko
