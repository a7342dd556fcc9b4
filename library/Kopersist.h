// Objects that take over the state of another object of their kind.
#pragma once

#include "library/Kobase.h"

namespace ko {

class TPersist : public virtual TBase {
public:
    virtual void assign(TPersist& source); // raises "TPersist::assign -> not defined"
    virtual void assignTo(TPersist& target) { target.assign(*this); }
    ~TPersist() override = default;
};

} // namespace ko
