// Finding the controls an online-control tab built.
#pragma once

#include "app/online/Wsonlinetabs.h"

#include <QRadioButton>

#include <vector>

namespace app::test {

// the controls of type T placed in the tab's box
template <class T> std::vector<T*> inBox(verdolux::TBaseTab* tab)
{
    std::vector<T*> out;
    for (QObject* o : tab->boxClient->children())
        if (auto* w = dynamic_cast<T*>(o))
            out.push_back(w);
    return out;
}

// the switch's or choice's button with that text, null without one
inline QRadioButton* item(verdolux::TRadioGroupOnline* group, const char* text)
{
    for (auto* b : group->findChildren<QRadioButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace app::test
