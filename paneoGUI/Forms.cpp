/*
 * Builds once, from FormTable.def, every form's name and control ids in table order.
 */
#include "paneoGUI/Forms.h"

namespace paneoGUI {

const std::vector<FormInfo>& allForms() {
    static const std::vector<FormInfo> forms = {
#define PANEO_FORM(Name, ...) FormInfo{#Name, {__VA_ARGS__}},
#include "paneoGUI/FormTable.def"
#undef PANEO_FORM
    };
    return forms;
}

}  // namespace paneoGUI
