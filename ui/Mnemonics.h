// Keyboard access to menus and controls as the platform's own give it: each caption without a mnemonic
// gets one ('&' before one of its letters), unique within its menu or window, its text otherwise unchanged.
#pragma once

#include <QChar>
#include <QString>

#include <vector>

class QMenuBar;
class QWidget;

namespace ui {

// The caption's mnemonic in lower case, a null character without one ("&&" is a '&' shown as itself).
QChar mnemonicOf(const QString& caption);

// The captions of one menu or window in order, each with a mnemonic where a letter is left for it. One it
// has already is kept and taken first, as are the letters of `taken`; the others get the first free one of
// their words' capital initials, then of their other initials, then of their other letters and digits.
std::vector<QString> withMnemonics(const std::vector<QString>& captions, const QString& taken = {});

// Mnemonics for the bar's titles and for the items of each of its menus; F10 opens the first menu where the
// style reaches the bar by Alt.
void keyboardMenus(QMenuBar& bar);

// Mnemonics for the window's buttons, check boxes and radio buttons, unique among those shown together: the
// controls outside its pages, with those of each page (a tab's). Controls added later get theirs at the
// next call.
void assignMnemonics(QWidget& window);

} // namespace ui
