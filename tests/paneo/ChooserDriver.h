// Drives FLTK's file chooser (the one paneo::FileDialog shows) as a person does, for window tests:
// waits for the chooser window with a title, picks a file type, types a name into its name field
// and presses its OK button. Window thread only.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <string>
#include <vector>

namespace paneotest {

// Drives FLTK's file chooser as a person does: waits for its window, picks the file type, types a
// name into its name field and presses its OK button.
struct ChooserDriver {
    std::string title;
    std::string typed;
    int type = -1;  // entry of the type list, -1: leave it
    std::vector<std::string> typeLabels;  // what the type list showed
    int shown = 0;

    static Fl_Widget* find(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* w = group->child(i);
            if (match(w)) return w;
            if (Fl_Group* inner = w->as_group()) {
                if (Fl_Widget* found = find(inner, match)) return found;
            }
        }
        return nullptr;
    }
    static void poll(void* data) {
        auto* self = static_cast<ChooserDriver*>(data);
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
            if (!w->shown() || !w->visible() || !w->label() || self->title != w->label()) continue;
            auto* types = dynamic_cast<Fl_Choice*>(find(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Choice*>(c) != nullptr; }));
            auto* name = dynamic_cast<Fl_File_Input*>(find(w, [](Fl_Widget* c) { return dynamic_cast<Fl_File_Input*>(c) != nullptr; }));
            auto* ok = find(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Return_Button*>(c) != nullptr && c->visible_r(); });
            if (!types || !name || !ok) break;
            ++self->shown;
            self->typeLabels.clear();
            for (int i = 0; i < types->size() - 1; ++i) {
                if (const char* text = types->text(i)) self->typeLabels.push_back(text);
            }
            if (self->type >= 0) {
                types->value(self->type);
                types->do_callback();
            }
            name->value(self->typed.c_str());
            ok->do_callback();
            return;
        }
        Fl::repeat_timeout(0.05, poll, data);
    }
    void start() { Fl::add_timeout(0.05, poll, this); }
    ~ChooserDriver() { Fl::remove_timeout(poll, this); }
};


// Closes the chooser with this title through its close box (Cancel) once when(): for a chooser
// shown a second time.
struct ChooserCloser {
    std::string title;
    std::function<bool()> when;
    static void poll(void* data) {
        auto* self = static_cast<ChooserCloser*>(data);
        if (!self->when || self->when()) {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
                if (w->shown() && w->visible() && w->label() && self->title == w->label()) {
                    w->do_callback();
                    return;
                }
            }
        }
        Fl::repeat_timeout(0.05, poll, data);
    }
    void start() { Fl::add_timeout(0.05, poll, this); }
    ~ChooserCloser() { Fl::remove_timeout(poll, this); }
};

}  // namespace paneotest
