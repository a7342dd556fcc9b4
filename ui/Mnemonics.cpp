/*
 * Gives menu entries and buttons keyboard letters by putting an & into their captions. Both ways
 * in, keyboardMenus for a menu bar and assignMnemonics for a window, collect the captions that
 * compete with each other and hand them to withMnemonics, which keeps letters already marked and
 * picks free ones for the rest. Call them once the menus or controls exist, since they work on
 * what they find at that moment.
 */
#include "ui/Mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>
#include <map>

namespace ui {

namespace {

// The positions of the caption's shown letters and digits, best candidates first.
std::vector<qsizetype> candidates(const QString& caption)
{
    std::vector<std::pair<int, qsizetype>> ranked;
    bool afterWordCharacter = false;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            ++i; // "&&" shows one '&'
            afterWordCharacter = false;
            continue;
        }
        const QChar c = caption[i];
        if (c.isLetterOrNumber()) {
            // An upper-case word start ranks first, then any other word start, then letters inside
            // words. "Save as" is tried as S, the a of "as", then a, v, e and the last s.
            const int rank = afterWordCharacter ? 2 : c.isUpper() ? 0 : 1;
            ranked.emplace_back(rank, i);
        }
        afterWordCharacter = c.isLetterOrNumber();
    }
    // Has to be stable so that letters of equal rank stay in reading order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<qsizetype> positions;
    positions.reserve(ranked.size());
    for (const auto& candidate : ranked)
        positions.push_back(candidate.second);
    return positions;
}

void assignTo(const QList<QAction*>& actions)
{
    std::vector<QAction*> items;
    std::vector<QString> captions;
    for (QAction* action : actions)
        if (!action->isSeparator()) {
            items.push_back(action);
            captions.push_back(action->text());
        }
    // Letters need to differ only within one menu level, so each submenu starts afresh in the
    // recursion below.
    const std::vector<QString> assigned = withMnemonics(captions);
    for (size_t i = 0; i < items.size(); ++i) {
        if (assigned[i] != captions[i])
            items[i]->setText(assigned[i]);
        if (QMenu* menu = items[i]->menu())
            assignTo(menu->actions());
    }
}

void assignTo(const std::vector<QAbstractButton*>& buttons, const QString& taken)
{
    std::vector<QString> captions;
    captions.reserve(buttons.size());
    for (const QAbstractButton* button : buttons)
        captions.push_back(button->text());
    const std::vector<QString> assigned = withMnemonics(captions, taken);
    for (size_t i = 0; i < buttons.size(); ++i)
        if (assigned[i] != captions[i])
            buttons[i]->setText(assigned[i]);
}

// the page of a stack (a tab's) that holds the control, null outside every page
QWidget* pageOf(QWidget* control, const QWidget& window)
{
    // Climbs until the parent is a stack, so the result is the page itself, and the innermost one
    // where stacks are nested.
    for (QWidget* w = control; w && w != &window; w = w->parentWidget())
        if (qobject_cast<QStackedWidget*>(w->parentWidget()))
            return w;
    return nullptr;
}

} // namespace

QChar mnemonicOf(const QString& caption)
{
    // A pair && is a shown ampersand and is stepped over, and a lone & at the end marks nothing:
    // "A && &B" gives b.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i)
        if (caption[i] == '&') {
            if (caption[i + 1] != '&')
                return caption[i + 1].toLower();
            ++i;
        }
    return {};
}

std::vector<QString> withMnemonics(const std::vector<QString>& captions, const QString& taken)
{
    QString used = taken.toLower();
    // Marked letters are all reserved before any is chosen, so an earlier caption cannot take a
    // later one's: with "Open" and "&Options", Open becomes "O&pen".
    for (const QString& caption : captions)
        if (const QChar own = mnemonicOf(caption); !own.isNull())
            used += own;
    std::vector<QString> assigned = captions;
    for (QString& caption : assigned) {
        if (!mnemonicOf(caption).isNull())
            continue;
        for (qsizetype at : candidates(caption)) {
            const QChar letter = caption[at].toLower();
            if (!used.contains(letter)) {
                used += letter;
                // The insertion shifts the positions behind it, so the loop must end here. A
                // caption whose letters are all in use stays unmarked.
                caption.insert(at, '&');
                break;
            }
        }
    }
    return assigned;
}

void keyboardMenus(QMenuBar& bar)
{
    assignTo(bar.actions());
    if (!bar.style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, &bar))
        return;
    // The bar owns the shortcut, so the reference the handler captures lives as long as the
    // handler can run.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &bar);
    QObject::connect(f10, &QShortcut::activated, &bar, [&bar] {
        for (QAction* title : bar.actions())
            if (title->menu() && title->isVisible() && title->isEnabled()) {
                bar.setActiveAction(title);
                return;
            }
    });
}

void assignMnemonics(QWidget& window)
{
    std::map<QWidget*, std::vector<QAbstractButton*>> byPage; // null: outside every page
    // Buttons of other kinds, such as tool buttons, keep their captions.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button) ||
            qobject_cast<QRadioButton*>(button))
            byPage[pageOf(button, window)].push_back(button);
    // a window's buttons first: its other controls take the letters they leave
    for (auto& [page, buttons] : byPage)
        std::stable_partition(buttons.begin(), buttons.end(),
                              [](const QAbstractButton* b) { return qobject_cast<const QPushButton*>(b) != nullptr; });
    // Controls outside the pages show together with whichever page is up, so their letters are
    // barred on every page. They are collected after assignTo to include the new ones. Two pages
    // of one stack may share a letter, as only one of them shows at a time.
    QString outside;
    if (auto found = byPage.find(nullptr); found != byPage.end()) {
        assignTo(found->second, {});
        for (const QAbstractButton* button : found->second)
            if (const QChar own = mnemonicOf(button->text()); !own.isNull())
                outside += own;
    }
    for (const auto& [page, buttons] : byPage)
        if (page)
            assignTo(buttons, outside);
}

} // namespace ui
