// The process-wide class factory: creates objects by their short class name.
#pragma once

#include "library/Kobase.h"

#include <map>
#include <string>

namespace ko {

using TCreateProc = TBase* (*)();

class TFactory : public virtual TBase {
public:
    virtual TBase* createClass(const char* name) = 0;
    virtual bool regClass(const char* name, TCreateProc creator) = 0;
    virtual bool isRegistered(const char* name) = 0;
    ~TFactory() override = default;
};

class TSimpleFactory : public TFactory {
public:
    TBase* createClass(const char* name) override;
    bool regClass(const char* name, TCreateProc creator) override;
    bool isRegistered(const char* name) override;

private:
    std::map<std::string, TCreateProc> creators_;
};

bool initFactory();
void doneFactory();
void registerObject(const char* name, TCreateProc creator);
TBase* createObject(const char* name); // never null: raises "createObject -> Can create object %s"

} // namespace ko
