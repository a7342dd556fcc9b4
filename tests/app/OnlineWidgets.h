// Finding the controls an online-control tab built.
#pragma once

#include "app/online/Wsonlinetabs.h"
#include "ui/Text.h"

#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <string>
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
        if (ui::captionText(b->text()) == text)
            return b;
    return nullptr;
}

// The tab bar shows every tab whole, without its scroll arrows; otherwise what it cuts.
inline std::vector<std::string> tabsCut(QTabWidget* tabs)
{
    std::vector<std::string> cut;
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (!bar->rect().contains(bar->tabRect(i)))
            cut.push_back(bar->tabText(i).toStdString());
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        if (arrow->isVisible())
            cut.push_back("scroll arrow");
    return cut;
}

} // namespace app::test
