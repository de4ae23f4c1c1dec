// The generated form classes paneoGUI::<Form>_form, one per form of FormTable.def. A window class of
// the system derives from its form class, builds itself with build(owner) and then works with the
// controls that bindControls found: control(id), or control<T>(id) for the expected kind (null when
// the form has no such control or it is of another kind), with the ids of the form's header, e.g.
// control<PushButton>(recorder::kPlayButton). Window thread only.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "paneo/Gui.h"
#include "paneo/PopupWindow.h"
#include "paneoGUI/FormIds.h"

namespace paneoGUI {

using tix::STRING;

// Base of the generated classes: binds Ids in order. Forms may be shown modally (runModal) or not.
template <int... Ids>
class FormBase : public paneo::ModalPopup {
public:
    static constexpr std::array<int, sizeof...(Ids)> kControlIds{Ids...};

    // Looks every id up in the built window (depth-first, creation order) and keeps the pointers.
    void bindControls() override {
        for (size_t i = 0; i < kControlIds.size(); ++i) bound_[i] = findChild(kControlIds[i]);
    }
    paneo::BasicWindow* control(int id) const {
        for (size_t i = 0; i < kControlIds.size(); ++i) {
            if (kControlIds[i] == id) return bound_[i];
        }
        return nullptr;
    }
    template <class T>
    T* control(int id) const {
        return dynamic_cast<T*>(control(id));
    }

protected:
    std::array<paneo::BasicWindow*, sizeof...(Ids)> bound_{};
};

#define PANEO_FORM(Name, ...)                                                   \
    class Name##_form : public FormBase<__VA_ARGS__> {                          \
    public:                                                                     \
        static constexpr const char* kFormName = #Name;                         \
        bool build(paneo::CallbackWindow* owner) {                              \
            return paneo::buildWindow(this, owner, STRING(kFormName));          \
        }                                                                       \
    };
#include "paneoGUI/FormTable.def"
#undef PANEO_FORM

struct FormInfo {
    const char* name;
    std::vector<int> controlIds;
};

// Every form of the table with its ids, in table order.
const std::vector<FormInfo>& allForms();

}  // namespace paneoGUI
