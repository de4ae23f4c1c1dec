/*
 * Describes a form window's controls as tab-separated text for the layout test and, when
 * SONOLUX_LAYOUT_DUMP names a folder, writes it to a file. layoutDump writes the window line, then
 * dumpChildren walks the child windows depth-first. Controls are numbered in visit order, so each
 * line can give its parent's index. Positions, visibility and caption measurements come from the
 * FLTK widget behind each BasicWindow.
 */
#include "paneo/LayoutDump.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "paneo/Text.h"
#include "paneo/Window.h"

namespace paneo {
namespace {

// __cxa_demangle returns malloc'd memory, hence std::free as the deleter; if demangling fails, the
// mangled name is returned.
std::string className(const BasicWindow& w) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(w).name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? name.get() : typeid(w).name();
}

// Shown: the widget and every group up to the top-level window are visible.
bool shown(const Fl_Widget* widget) {
    // The loop stops at the widget without a parent, so the top-level window's own visibility is
    // not checked, and a parentless widget counts as shown.
    for (const Fl_Widget* w = widget; w && w->parent(); w = w->parent()) {
        if (!w->visible()) return false;
    }
    return true;
}

// Top-left corner in the coordinates of the top-level window (subwindows add their offset).
void topLevelPosition(const Fl_Widget* widget, int& x, int& y) {
    x = widget->x();
    y = widget->y();
    // Only windows add an offset, since FLTK widget coordinates are relative to their enclosing
    // window; the top-level window itself is excluded.
    for (Fl_Widget* p = widget->parent(); p && p->parent(); p = p->parent()) {
        if (p->as_window()) {
            x += p->x();
            y += p->y();
        }
    }
}

struct Caption {
    int areaWidth = 0, areaHeight = 0, width = 0, height = 0;
};

// Where FLTK draws the widget's label and how large the label is there.
Caption measureCaption(const Fl_Widget* widget) {
    Caption c;
    const char* text = widget->label();
    const Fl_Boxtype box = widget->box();
    int x = Fl::box_dx(box), w = widget->w() - Fl::box_dw(box);
    c.areaHeight = widget->h() - Fl::box_dh(box);
    // The mark width is labelsize + 2 * (box dx + 2): a label size of 14 with a box dx of 1 gives
    // 20 pixels.
    if (dynamic_cast<const Fl_Light_Button*>(widget)) {
        // The check mark or round button comes first, then the label.
        const int mark = widget->labelsize() + 2 * (Fl::box_dx(box) + 2);
        x = mark;
        w = widget->w() - mark;
    } else if (w > 11 && (widget->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
        x += 3;
        w -= 6;
    }
    (void)x;
    c.areaWidth = w;
    if (!text || !*text) return c;
    fl_font(widget->labelfont(), widget->labelsize());
    // A width of 0 measures unwrapped text, while wrapping labels wrap at the area width; symbols
    // are interpreted only for normal labels.
    int tw = (widget->align() & FL_ALIGN_WRAP) ? w : 0, th = 0;
    fl_measure(text, tw, th, widget->labeltype() == FL_NORMAL_LABEL);
    c.width = tw;
    c.height = th;
    return c;
}

// next is shared across the recursion, so indices are unique across the whole tree. Children
// without a widget get no index, and scrolled stays set below any scrolling ancestor.
void dumpChildren(BasicWindow& window, const BasicWindow& container, int parentIndex, bool scrolled, int& next,
                  std::string& out) {
    for (BasicWindow* child : container.childWindows()) {
        Fl_Widget* widget = child->handle();
        if (!widget) continue;
        const int index = next++;
        int x = 0, y = 0;
        topLevelPosition(widget, x, y);
        const bool holds = !child->childWindows().empty();
        Caption c;
        if (child->captionIsLabel() && !child->isContainer()) c = measureCaption(widget);
        const std::string caption = child->captionIsLabel() ? toFltk(child->caption()) : std::string();
        char line[512];
        std::snprintf(line, sizeof line, "control\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t", index,
                      parentIndex, child->getId(), className(*child).c_str(), x, y, widget->w(), widget->h(),
                      shown(widget) ? 1 : 0, holds ? 1 : 0, scrolled ? 1 : 0, c.areaWidth, c.areaHeight, c.width,
                      c.height);
        out += line;
        // Newlines and tabs become spaces, so each control stays on one line with separable
        // fields, even though the caption is appended outside the fixed-size buffer.
        for (char ch : caption) out += (ch == '\n' || ch == '\t') ? ' ' : ch;
        out += '\n';
        if (holds) dumpChildren(window, *child, index, scrolled || child->isScrolling(), next, out);
    }
}

}  // namespace

const std::string& layoutDumpFolder() {
    // The variable is read once, at the first call; later changes are ignored.
    static const std::string folder = [] {
        const char* value = std::getenv("SONOLUX_LAYOUT_DUMP");
        return std::string(value ? value : "");
    }();
    return folder;
}

std::string layoutDump(BasicWindow& window) {
    std::string out = "window\t" + window.formName().str();
    Fl_Widget* top = window.handle();
    out += "\t" + std::to_string(top ? top->w() : 0) + "\t" + std::to_string(top ? top->h() : 0);
    // The X window, for tools that act on the window (its title may not be searchable).
    Fl_Window* shown = top ? top->as_window() : nullptr;
    // Windows that are not shown report an id of 0.
    out += "\t" + std::to_string(shown && shown->shown() ? static_cast<unsigned long>(fl_xid(shown)) : 0UL) + "\n";
    int next = 0;
    dumpChildren(window, window, -1, false, next, out);
    return out;
}

void dumpLayoutIfAsked(BasicWindow& window) {
    const std::string& folder = layoutDumpFolder();
    // Skips unnamed forms, windows without a widget, widgets that have a parent and hidden
    // windows.
    if (folder.empty() || window.formName().empty() || !window.handle() || window.handle()->parent()) return;
    if (!window.handle()->visible()) return;
    const std::string text = layoutDump(window);
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string path = folder + "/" + window.formName().str() + ".txt";
    const std::string temporary = path + ".part";
    // If the temporary file cannot be opened, nothing is written. It is renamed only after both
    // the write and the close succeed; otherwise it is removed.
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && written) std::rename(temporary.c_str(), path.c_str());
    else std::remove(temporary.c_str());
}

}  // namespace paneo
