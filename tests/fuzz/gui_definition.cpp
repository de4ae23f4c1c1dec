// The GUI definition file on arbitrary text: loaded as the program loads its own, then every form it
// defines is built into a real window (controls, layout managers, layout data, list items) and
// destroyed again, and every interface text it holds is looked up. Runs on an X display (the fuzz
// script starts a virtual one). A definition may be refused with an exception (an unknown control
// kind, a bad number); anything else must build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <FL/Fl.H>
#include <FL/x.H>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "paneo/Gui.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"

namespace {

std::string definitionPath() {
    static const std::string path = [] {
        if (!fl_display) {
            Display* display = XOpenDisplay(nullptr);
            if (!display) {
                std::fprintf(stderr, "gui_definition: needs an X display (DISPLAY)\n");
                std::abort();
            }
            fl_open_display(display);
        }
        paneo::setUiScale(1.0);
        char name[] = "/tmp/sonolux-fuzz-gui-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name) + "/fuzz.gui";
    }();
    return path;
}

// The names of the forms and the ids of the texts, as the definition lists them.
void collect(const tix::xml::Element& root, std::vector<tix::STRING>& forms, std::vector<int>& strings) {
    for (size_t i = 0; i < root.getNumObjects(); ++i) {
        const tix::xml::Element* group = root.getElement(i);
        if (group->kind() != tix::xml::NodeKind::Any) continue;
        const bool isForms = group->getTag() == tix::STRING("forms");
        const bool isStrings = group->getTag() == tix::STRING("strings");
        if (!isForms && !isStrings) continue;
        for (size_t k = 0; k < group->getNumObjects() && forms.size() < 8; ++k) {
            const tix::xml::Element* e = group->getElement(k);
            if (isForms && e->getTag() == tix::STRING("form")) forms.push_back(e->getAttribute(tix::STRING("name")));
            if (isStrings && e->getTag() == tix::STRING("string"))
                strings.push_back(std::atoi(e->getAttribute(tix::STRING("id")).c_str()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = definitionPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (!paneo::loadGuiDefinitionFile(path)) return 0;

    const std::unique_ptr<tix::xml::Document> document =
        tix::xml::parseXml(std::string_view(reinterpret_cast<const char*>(data), size));
    const tix::xml::Element* root = nullptr;
    for (size_t i = 0; i < document->getNumObjects() && !root; ++i)
        if (document->getElement(i)->kind() == tix::xml::NodeKind::Any) root = document->getElement(i);
    if (!root) __builtin_trap();  // loaded, so it has a root

    std::vector<tix::STRING> forms;
    std::vector<int> strings;
    collect(*root, forms, strings);
    for (int id : strings) (void)paneo::findString(id);
    for (const tix::STRING& name : forms) {
        paneo::PopupWindow window;
        try {
            paneo::buildWindow(&window, nullptr, name);
        } catch (const tix::LibraryException&) {
            // Refused with its reason (shown by the caller).
        }
        window.destroyWindow();
        Fl::check();
    }
    return 0;
}
