// Internal: the FLTK widgets behind CallbackWindow objects. Every event FLTK delivers to such a
// widget is turned into a paneo Message and handed to the window procedure; FLTK's own handling
// runs only when the handler slot asked for default processing. Window thread only.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Scroll.H>

#include <functional>

#include "paneo/Window.h"

namespace paneo {

class WindowBridge {
public:
    // Maps one FLTK event; base runs the widget class's own handle().
    static int handle(CallbackWindow& window, Fl_Widget* widget, int event,
                      const std::function<int(int)>& base);
    // Background, the window's own painting, then the children.
    static void draw(CallbackWindow& window, Fl_Widget* widget, const std::function<void()>& drawBox,
                     const std::function<void()>& drawChildren);
    static void resized(CallbackWindow& window, int width, int height);
    static void closeRequested(Fl_Widget* widget, void* data);
};

// Attaches the bridge to an FLTK widget class. `target` is cleared when the object lets go.
template <class Base>
class Bridged : public Base {
public:
    Bridged(CallbackWindow* window, int x, int y, int w, int h) : Base(x, y, w, h), target(window) {
        Base::end();
        // Children are placed by layout managers, not stretched by FLTK.
        Base::resizable(nullptr);
    }
    ~Bridged() override {
        if (target) target->widgetGone();
    }
    CallbackWindow* target;

    int handle(int event) override {
        if (!target) return Base::handle(event);
        return WindowBridge::handle(*target, this, event, [this](int e) { return Base::handle(e); });
    }
    void draw() override {
        if (!target) {
            Base::draw();
            return;
        }
        WindowBridge::draw(
            *target, this,
            [this] {
                // A window draws in its own coordinates; other widgets in their window's.
                if (this->as_window()) this->draw_box(this->box(), 0, 0, this->w(), this->h(), this->color());
                else this->draw_box();
            },
            [this] { drawContent(); });
    }
    void resize(int x, int y, int w, int h) override {
        const bool sized = w != this->w() || h != this->h();
        Base::resize(x, y, w, h);
        if (target && sized) WindowBridge::resized(*target, w, h);
    }

private:
    void drawContent();
};

template <class Base>
void Bridged<Base>::drawContent() {
    this->draw_children();
}

// Fl_Scroll draws its scroll bars and clipping itself.
template <>
inline void Bridged<Fl_Scroll>::draw() {
    Fl_Scroll::draw();
}

using BridgedWindow = Bridged<Fl_Double_Window>;
using BridgedGroup = Bridged<Fl_Group>;
using BridgedScroll = Bridged<Fl_Scroll>;
using BridgedMenuWindow = Bridged<Fl_Menu_Window>;

}  // namespace paneo
