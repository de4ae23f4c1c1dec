// The FLTK bridge: turns the events FLTK delivers to a CallbackWindow's widget into messages for its
// window procedure, and runs FLTK's own handling only when the handler asked for it.
#include "paneo/Bridge.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <string_view>

#include "paneo/Application.h"
#include "paneo/LayoutDump.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {

namespace {

bool isPopup(const CallbackWindow& w) { return dynamic_cast<const PopupWindow*>(&w) != nullptr; }

BasicWindow* defaultButton(BasicWindow* window) {
    if (window->getStyle() & wsDefaultButton) return window;
    for (BasicWindow* c : window->childWindows()) {
        if (BasicWindow* found = defaultButton(c)) return found;
    }
    return nullptr;
}

// The control under the mouse (or with the focus) inside window, or null.
BasicWindow* controlAtPointer(CallbackWindow& window) {
    for (Fl_Widget* w = Fl::belowmouse(); w; w = w->parent()) {
        if (BasicWindow* found = window.findByHandle(w); found && found != &window) return found;
    }
    for (Fl_Widget* w = Fl::focus(); w; w = w->parent()) {
        if (BasicWindow* found = window.findByHandle(w); found && found != &window) return found;
    }
    return nullptr;
}

int keyShortcut() { return Fl::event_key() | (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)); }

// Accelerators belong to the whole program: a key pressed in any window is offered to the window
// of the innermost running message loop (the main window's while the application runs), else to
// the application's main window, else to the window itself.
bool offerAccelerator(CallbackWindow& window, int shortcut) {
    CallbackWindow* target = CallbackWindow::loopWindow();
    if (!target) {
        Application* app = Application::instance();
        target = app ? app->mainWindow() : nullptr;
        if (target && target->isDestroyed()) target = nullptr;
    }
    if (!target) target = &window;
    return target->translateAccelerator(Message{msgKeyDown, static_cast<uintptr_t>(shortcut), 0});
}

// A press outside the window that holds the capture ends the capture (FLTK gives it elsewhere).
void loseCaptureToPress(Fl_Widget* topWidget) {
    CallbackWindow* holder = CallbackWindow::captureWindow();
    if (!holder || !holder->handle()) return;
    Fl_Widget* held = holder->handle();
    const bool inside = held == topWidget || (held->top_window() == topWidget && Fl::event_inside(held));
    if (!inside) CallbackWindow::releaseCapture();
}

// A container without a box of its own is transparent: when it is drawn again on its own (its
// redraw, a caption change inside it), the pixels beneath it still hold the last drawing, and
// labels and check boxes drawn over them again turn bold with every repaint. The background of the
// nearest ancestor that has one is painted beneath it first.
void paintBackgroundBeneath(Fl_Widget* widget) {
    for (Fl_Widget* a = widget->parent(); a; a = a->parent()) {
        if (a->box() != FL_NO_BOX || a->as_window()) {
            fl_rectf(widget->x(), widget->y(), widget->w(), widget->h(), a->color());
            return;
        }
    }
}

bool dndReleased = false;

// True for the text of a drop of files: every line a file:// URI or an absolute path.
bool isFileList(const char* text) {
    if (!text || !*text) return false;
    std::string_view rest(text);
    bool any = false;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        if (line.substr(0, 7) != "file://" && line[0] != '/') return false;
        any = true;
    }
    return any;
}

}  // namespace

int WindowBridge::handle(CallbackWindow& window, Fl_Widget* widget, int event, const std::function<int(int)>& base) {
    // The window may be destroyed and deleted by its own handler: keep it alive until we are done.
    CallbackWindow* const self = &window;
    self->nesting_++;
    auto finish = [self](int result) {
        self->nesting_--;
        self->releaseIfDestroyed();
        return result;
    };
    auto send = [self](uint32_t id, uintptr_t wParam = 0, intptr_t lParam = 0) {
        return self->windowProcedure(Message{id, wParam, lParam});
    };
    const bool topLevel = widget->as_window() && !widget->parent();
    if (topLevel && (event == FL_KEYBOARD || event == FL_KEYUP || event == FL_SHORTCUT)) {
        // While a modal popup runs, keys belong to it even when the X focus stayed with the window
        // that had it before: without this, Escape and Enter would reach the blocked window.
        Fl_Window* modal = Fl::modal();
        if (modal && modal != widget && modal->shown()) {
            Fl_Widget* focus = Fl::focus();
            if (!focus || (focus != modal && focus->top_window() != modal)) Fl::focus(modal);
            return finish(Fl::handle(event, modal));
        }
    }
    const Point local{Fl::event_x() - (topLevel ? 0 : widget->x()), Fl::event_y() - (topLevel ? 0 : widget->y())};
    switch (event) {
        case FL_PUSH: {
            self->updateKeyState();
            CallbackWindow* top = dynamic_cast<CallbackWindow*>(self->topLevel());
            if (top && top->helpTip_) {
                top->closeHelpTip();
                return finish(1);  // the click only closes the tip
            }
            if (self->helpTip_) {
                self->closeHelpTip();
                return finish(1);
            }
            if (topLevel) loseCaptureToPress(widget);
            if (int r = base(event); r && Fl::pushed() != widget) return finish(r);
            if (self->isDestroyed()) return finish(1);
            const bool right = Fl::event_button() == FL_RIGHT_MOUSE;
            const bool twice = Fl::event_clicks() > 0;
            const uint32_t id = right ? (twice ? msgRightButtonDoubleClick : msgRightButtonDown)
                                      : (twice ? msgLeftButtonDoubleClick : msgLeftButtonDown);
            send(id, self->keyState_, makePoint(local.x, local.y));
            return finish(1);
        }
        case FL_RELEASE: {
            self->updateKeyState();
            if (Fl::pushed() && Fl::pushed() != widget) return finish(base(event));
            const bool right = Fl::event_button() == FL_RIGHT_MOUSE;
            if (send(right ? msgRightButtonUp : msgLeftButtonUp, self->keyState_, makePoint(local.x, local.y)))
                base(event);
            return finish(1);
        }
        case FL_MOVE:
        case FL_DRAG: {
            self->updateKeyState();
            const int r = base(event);
            if (self->isDestroyed()) return finish(1);
            Fl_Widget* below = Fl::belowmouse();
            if (event == FL_DRAG || !r || below == widget || !below) {
                send(msgMouseMove, self->keyState_, makePoint(local.x, local.y));
            }
            return finish(1);
        }
        case FL_ENTER:
        case FL_LEAVE:
            base(event);
            return finish(1);
        case FL_MOUSEWHEEL: {
            if (base(event)) return finish(1);
            const int dy = Fl::event_dy();
            if (dy == 0) return finish(0);
            send(msgVertScroll, makeScrollParam(dy < 0 ? scLineUp : scLineDown, 0), 0);
            return finish(1);
        }
        case FL_KEYBOARD: {
            self->updateKeyState();
            const int key = keyShortcut();
            if (offerAccelerator(*self, key)) return finish(1);
            bool runDefault = send(msgKeyDown, static_cast<uintptr_t>(key));
            const char* text = Fl::event_text();
            if (!self->isDestroyed() && text && text[0]) {
                const STRING typed = fromFltk(text).toAnsi();
                runDefault = send(msgChar, static_cast<unsigned char>(typed.c_str()[0])) && runDefault;
            }
            if (runDefault && !self->isDestroyed()) return finish(base(event));
            return finish(1);
        }
        case FL_KEYUP: {
            self->updateKeyState();
            if (send(msgKeyUp, static_cast<uintptr_t>(keyShortcut()))) return finish(base(event));
            return finish(1);
        }
        case FL_SHORTCUT: {
            self->updateKeyState();
            const int key = Fl::event_key();
            if (offerAccelerator(*self, keyShortcut())) return finish(1);
            if (key == FL_F + 1) {
                BasicWindow* control = controlAtPointer(*self);
                send(msgHelp, 1, control ? control->getId() : self->getId());
                return finish(1);
            }
            if (topLevel && isPopup(*self)) {
                if (key == FL_Escape) {
                    // Without a Cancel button the popup itself stands for it, so the key still
                    // reaches handleCancel.
                    BasicWindow* cancel = self->findChild(2);
                    send(msgCommand, makeCommandParam(2, ncClicked), reinterpret_cast<intptr_t>(cancel ? cancel : self));
                    return finish(1);
                }
                if (key == FL_Enter || key == FL_KP_Enter) {
                    BasicWindow* button = defaultButton(self);
                    if (button && !button->isEnabled()) return finish(1);
                    const int id = button ? button->getId() : 1;
                    BasicWindow* control = button ? button : self->findChild(1);
                    send(msgCommand, makeCommandParam(id, ncClicked), reinterpret_cast<intptr_t>(control ? control : self));
                    return finish(1);
                }
            }
            if (const int r = base(event)) return finish(r);
            // Escape closes only popups; other windows ignore it.
            return finish(key == FL_Escape ? 1 : 0);
        }
        case FL_FOCUS:
            if (send(msgFocus)) return finish(base(event));
            return finish(1);
        case FL_UNFOCUS:
            if (send(msgLostFocus)) return finish(base(event));
            return finish(1);
        case FL_SHOW: {
            const int r = base(event);
            send(msgShow, 1);
            if (topLevel && !self->isDestroyed()) dumpLayoutIfAsked(*self);
            return finish(r);
        }
        case FL_HIDE: {
            const int r = base(event);
            if (self->hasCapture()) self->loseCapture();
            send(msgShow, 0);
            return finish(r);
        }
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
            if (const int r = base(event)) return finish(r);
            return finish(topLevel ? 1 : 0);
        case FL_DND_RELEASE: {
            // A text field under the mouse takes the release (FLTK's own children handling may hand
            // it to any of them); what is dropped is known only at the paste that follows.
            if (topLevel) dndReleased = true;
            if (const int r = base(event)) return finish(r);
            return finish(topLevel ? 1 : 0);
        }
        case FL_PASTE:
            // Files from the desktop are the window's drop, wherever they were released; dropped text
            // goes to the control that took it.
            if (dndReleased && topLevel) {
                dndReleased = false;
                if (isFileList(Fl::event_text())) {
                    send(msgDropFiles, 0, reinterpret_cast<intptr_t>(Fl::event_text()));
                    return finish(1);
                }
            }
            return finish(base(event));
        default:
            return finish(base(event));
    }
}

void WindowBridge::draw(CallbackWindow& window, Fl_Widget* widget, const std::function<void()>& drawBox,
                        const std::function<void()>& drawChildren) {
    const bool clip = !widget->as_window();
    if (clip) fl_push_clip(widget->x(), widget->y(), widget->w(), widget->h());
    window.nesting_++;
    // When only a child changed, only that child is drawn again: painting the window would cover
    // the other children, which FLTK does not redraw then.
    if (widget->damage() & ~FL_DAMAGE_CHILD) {
        if (clip && widget->box() == FL_NO_BOX) paintBackgroundBeneath(widget);
        if (window.windowProcedure(Message{msgEraseBackground, 0, 0})) drawBox();
        window.windowProcedure(Message{msgPaint, 0, 0});
    }
    window.nesting_--;
    if (clip) fl_pop_clip();
    if (window.handle() == widget) drawChildren();
    if (window.flashed_ && window.handle() == widget && widget->as_window()) {
        // The flash: a frame in the selection colour around the client area.
        const int t = scaled(4);
        fl_color(FL_SELECTION_COLOR);
        fl_rectf(0, 0, widget->w(), t);
        fl_rectf(0, widget->h() - t, widget->w(), t);
        fl_rectf(0, 0, t, widget->h());
        fl_rectf(widget->w() - t, 0, t, widget->h());
    }
    window.releaseIfDestroyed();
}

void WindowBridge::resized(CallbackWindow& window, int width, int height) {
    window.sendMessage(msgSize, static_cast<uintptr_t>(width), height);
    if (!window.isDestroyed()) dumpLayoutIfAsked(window);
}

void WindowBridge::closeRequested(Fl_Widget*, void* data) {
    auto* window = static_cast<CallbackWindow*>(data);
    if (!CallbackWindow::isRegistered(window) || window->isDestroyed()) return;
    window->close();
}

}  // namespace paneo
