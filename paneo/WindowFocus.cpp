// Activation, the foreground window, flashing and the mouse capture of CallbackWindow.
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "paneo/WindowInternal.h"

namespace paneo {
namespace {

// Yields the top-level window containing w; when top_window() gives null, w itself is used if it
// is a window, and a null w gives null.
Fl_Window* topLevelWidget(Fl_Widget* w) {
    if (!w) return nullptr;
    Fl_Window* top = w->top_window();
    return top ? top : w->as_window();
}

// False unless a display is open, FLTK has shown the window and the X server reports it mapped and
// viewable; an unmapped or iconified window, or a failed attribute query, also gives false.
bool isViewable(Fl_Window* w) {
    if (!fl_display || !w->shown()) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(fl_display, fl_xid(w), &attributes) && attributes.map_state == IsViewable;
}

// Asks the window manager (when one runs) and the X server to activate the window.
void activateTopLevel(Fl_Window* w) {
    const Window xid = fl_xid(w);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // a normal application asks
    event.xclient.data.l[1] = CurrentTime;
    // The root window with the substructure masks is where a window manager listens for
    // _NET_ACTIVE_WINDOW; the raise and input focus below act directly for the case where none
    // runs.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(fl_display, xid);
    // XSetInputFocus on a window that is not viewable raises a BadMatch error, so callers check
    // isViewable first.
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    XFlush(fl_display);
}

// Holds the window's serial, looked up again when the timer fires, so a window gone by then yields
// no window; tries counts the checks still allowed.
struct PendingActivation {
    uint64_t serial;
    int tries;
};

}  // namespace

// One process-wide slot, 0 meaning no holder; setCapture, releaseCapture and loseCapture write it
// and captureWindow reads it.
uint64_t& captureHolder() {
    static uint64_t serial = 0;
    return serial;
}

// --- activation and the foreground window ---

void CallbackWindow::focus() {
    if (!handle_) return;
    Fl_Window* w = handle_->as_window();
    // Widgets that are not windows, and windows with a parent, take the generic focus path.
    if (!w || handle_->parent()) {
        BasicWindow::focus();
        return;
    }
    w->show();  // maps, de-iconifies or raises it
    // show() may map the window only later, so an unviewable window is retried every 0.02 s
    // through activateLater.
    if (isViewable(w)) activateTopLevel(w);
    else Fl::add_timeout(0.02, activateLater, new PendingActivation{serial_, 50});
}

// Each firing decrements tries before repeating, so from 50 the window is checked at most 50 times
// (about one second); the PendingActivation is freed once activation happens, the window is gone
// or the tries run out.
void CallbackWindow::activateLater(void* data) {
    auto* pending = static_cast<PendingActivation*>(data);
    CallbackWindow* window = fromSerial(pending->serial);
    Fl_Window* w = window && window->handle_ ? window->handle_->as_window() : nullptr;
    if (w && isViewable(w)) {
        activateTopLevel(w);
    } else if (w && --pending->tries > 0) {
        Fl::repeat_timeout(0.02, activateLater, data);
        return;
    }
    delete pending;
}

CallbackWindow* CallbackWindow::foregroundWindow() {
    Fl_Window* found = nullptr;
    if (fl_display) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(fl_display, &focus, &revert);
        // The focus may lie on an X window below ours (or on a window manager's frame around it).
        for (Window w = focus; w != 0 && w != PointerRoot && !found;) {
            // Climbs from the X focus window through its parents until a window FLTK knows is
            // found.
            found = fl_find(w);
            if (found) break;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(fl_display, w, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            // A parent equal to the root means w is already a top-level X window, such as a window
            // manager frame, that FLTK does not own.
            if (parent == root) break;
            w = parent;
        }
    }
    // Without a focus window on the X side (no window manager), FLTK's own focus tells.
    if (!found && Fl::focus()) found = Fl::focus()->top_window();
    found = topLevelWidget(found);
    // Hidden windows and windows already marked destroyed count as no foreground window.
    if (!found || !found->shown()) return nullptr;
    CallbackWindow* window = fromWidget(found);
    return window && !window->destroyed_ ? window : nullptr;
}

// --- flashing ---

void CallbackWindow::flashWindow(bool invert) {
    // Flashing always lands on the top-level CallbackWindow, so a child's request flashes its
    // frame.
    CallbackWindow* top = dynamic_cast<CallbackWindow*>(topLevel());
    if (top && top != this) {
        top->flashWindow(invert);
        return;
    }
    // invert toggles the state (false to true, then back to false); without it flashing is turned
    // off.
    flashed_ = invert ? !flashed_ : false;
    setUrgencyHint(flashed_);
    if (handle_) handle_->redraw();
}

void CallbackWindow::setUrgencyHint(bool on) {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    if (!w || !w->shown() || !fl_display) return;
    const Window xid = fl_xid(w);
    // The existing hints are read and changed so the other flags survive; when there are none,
    // zeroed hints carrying only the urgency flag are set.
    XWMHints* hints = XGetWMHints(fl_display, xid);
    XWMHints fresh{};
    XWMHints* target = hints ? hints : &fresh;
    if (on) target->flags |= XUrgencyHint;
    else target->flags &= ~XUrgencyHint;
    XSetWMHints(fl_display, xid, target);
    if (hints) XFree(hints);
    XFlush(fl_display);
}

// --- mouse capture ---

CallbackWindow* CallbackWindow::captureWindow() {
    const uint64_t serial = captureHolder();
    return serial ? fromSerial(serial) : nullptr;
}

void CallbackWindow::setCapture() {
    if (destroyed_ || !handle_) return;
    CallbackWindow* previous = captureWindow();
    // The slot names this window before the previous holder is told, so that holder's handler sees
    // the new owner.
    captureHolder() = serial_;
    // While a button is down, FLTK sends the drag and the release to the pushed widget.
    if (Fl::event_state() & FL_BUTTONS) Fl::pushed(handle_);
    if (previous && previous != this) previous->windowProcedure(Message{msgCaptureChanged, 0, 0});
}

void CallbackWindow::releaseCapture() {
    CallbackWindow* holder = captureWindow();
    // The slot is cleared before the message, so the old holder's handler already sees no capture.
    captureHolder() = 0;
    if (!holder) return;
    // The pushed widget is cleared only when it is the holder's, leaving another widget's press
    // alone.
    if (holder->handle_ && Fl::pushed() == holder->handle_) Fl::pushed(nullptr);
    holder->windowProcedure(Message{msgCaptureChanged, 0, 0});
}

void CallbackWindow::loseCapture() {
    // Only the window that holds the capture gives it up; any other call does nothing.
    if (captureHolder() != serial_) return;
    captureHolder() = 0;
    if (handle_ && Fl::pushed() == handle_) Fl::pushed(nullptr);
    windowProcedure(Message{msgCaptureChanged, 0, 0});
}

}  // namespace paneo
