// The document-form factory: loads the protocol catalogue once and makes every document window, each for
// a record brought to the newest generation.
#pragma once

#include <QObject>

#include <string>

class TDataForm;

namespace verdolux {
class TVlData;
}

class TData : public QObject {
    Q_OBJECT
public:
    // Loads config/protocols.xml of the resource folder when it exists, else that of the demo folder
    // when one is given and holds it; a missing file is no error, one that cannot be read leaves the
    // catalogue as it was, with a warning in the log.
    explicit TData(QObject* owner = nullptr, const std::string& resourceDir = {}, const std::string& demoDir = {});

    // The record itself when it already is of the newest generation, else a new record of it holding
    // the same data and modified flag (the caller owns the new reference).
    static verdolux::TVlData* toRecord16(verdolux::TVlData* record);
    // A new window "Untitled - n" for the record (one of the oldest generation as it is, any other
    // brought to the newest), or null when no window class fits. The caller's
    // reference stays valid; exceptions of the window's parse pass to the caller.
    TDataForm* createForm(verdolux::TVlData* record);

    int windowCount() const { return counter; }

private:
    int counter = 0;
};

extern TData* Data;
