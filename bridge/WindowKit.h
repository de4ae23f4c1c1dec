// Small pieces that many windows need alike. Window thread only.
#pragma once

#include <cstring>

#include "foundation/String.h"
#include "paneo/Controls.h"

namespace bridge {

// Marks a window as filling its own controls for the guard's lifetime, so the change handlers that
// the filling fires can tell it from the user's edits. Nests: the flag returns to what it was.
class FillGuard {
public:
    explicit FillGuard(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~FillGuard() { flag_ = before_; }
    FillGuard(const FillGuard&) = delete;
    FillGuard& operator=(const FillGuard&) = delete;

private:
    bool& flag_;
    bool before_;
};

// Selects the entry of a combo box whose text is text, adding it first when the list lacks it (a
// file's time signature denominator need not be one the list offers).
inline void selectOrAddItem(paneo::ComboBox* combo, const tix::STRING& text) {
    if (!combo) return;
    for (int i = 0; i < combo->count(); ++i) {
        if (std::strcmp(combo->itemText(i).c_str(), text.c_str()) == 0) {
            combo->setCurSel(i);
            return;
        }
    }
    combo->setCurSel(combo->addString(text));
}

}  // namespace bridge
