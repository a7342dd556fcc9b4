/*
 * Keeps one shared, reference-counted table from class names to creator functions. initFactory()
 * has to come first, then registerObject() for a name, before createObject() can make that class;
 * without a factory or an entry both raise an error.
 */
#include "library/Kofactory.h"

#include "library/Kolog.h"
#include "library/Komath.h"

namespace ko {

namespace {

// changed only on the GUI thread, before the worker threads start and after they end
TSimpleFactory* factory = nullptr;

} // namespace

TBase* TSimpleFactory::createClass(const char* name)
{
    logPrint("TFactory::createClass -> %s\n", escapeBytes(name).c_str());
    auto found = creators_.find(name);
    return found == creators_.end() ? nullptr : found->second();
}

bool TSimpleFactory::regClass(const char* name, TCreateProc creator)
{
    logPrint("TFactory::regClass -> %s\n", escapeBytes(name).c_str());
    // A duplicate name keeps its first creator and gives false, which registerObject() turns into
    // an error.
    return creators_.emplace(name, creator).second;
}

bool TSimpleFactory::isRegistered(const char* name) { return creators_.contains(name); }

bool initFactory()
{
    // A new factory already counts one reference, so only later calls add one.
    if (factory)
        factory->addRef();
    else
        factory = new TSimpleFactory;
    return true;
}

void doneFactory()
{
    // After two initFactory() calls the first doneFactory() leaves the factory in use.
    if (factory && factory->release() == 0)
        factory = nullptr;
}

void registerObject(const char* name, TCreateProc creator)
{
    if (!factory || !factory->regClass(name, creator))
        logError("registerObject -> Can not register object %s", escapeBytes(name).c_str());
}

TBase* createObject(const char* name)
{
    TBase* object = factory ? factory->createClass(name) : nullptr;
    if (!object)
        logError("createObject -> Can create object %s", escapeBytes(name).c_str());
    return object;
}

} // namespace ko
