// Minimising, maximising and the window state kept in the settings store.
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <string>

#include "paneo/Application.h"

namespace paneo {

// An iconized window stays shown but is not visible, which is what tells minimised apart from
// hidden.
bool CallbackWindow::isMinimized() const {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    return w && w->shown() && !w->visible();
}

void CallbackWindow::minimize() {
    if (Fl_Window* w = handle_ ? handle_->as_window() : nullptr) {
        // iconize needs a shown window, so a hidden one is shown first.
        if (!w->shown()) w->show();
        w->iconize();
    }
}

void CallbackWindow::maximize() {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    if (!w) return;
    // The normal rectangle is kept only on the first maximise, so maximising twice still restores
    // the original size.
    if (!maximized_) normalRect_ = rect();
    int x, y, width, height;
    Fl::screen_work_area(x, y, width, height);
    maximizedSize_ = Size{width, height};
    maximized_ = true;
    w->resize(x, y, width, height);
    w->show();
}

void CallbackWindow::restore() {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    // Windows with a parent, and handles that are not windows, use the generic restore.
    if (!w || handle_->parent()) {
        BasicWindow::restore();
        return;
    }
    // From minimised the window comes back as it was; from maximised to its normal rectangle.
    if (isMinimized()) {
        w->show();
        return;
    }
    if (maximized_) {
        maximized_ = false;
        // A zero-sized normal rectangle leaves the window's size as it is.
        if (normalRect_.width > 0 && normalRect_.height > 0)
            w->resize(normalRect_.left, normalRect_.top, normalRect_.width, normalRect_.height);
    }
    w->show();
}

std::string CallbackWindow::stateSection() const {
    // The settings section is stateSection_ when set, otherwise the caption.
    return stateSection_.empty() ? caption_.str() : stateSection_.str();
}

void CallbackWindow::saveWindowState() {
    Application* app = Application::instance();
    const std::string section = stateSection();
    // Minimised and maximised store only the state, so the last normal rectangle stays in the
    // store.
    if (isMinimized()) {
        app->writeProfileString(section.c_str(), "state", STRING("minimize"));
    } else if (maximized_) {
        app->writeProfileString(section.c_str(), "state", STRING("maximize"));
    } else {
        const Rect r = rect();
        app->writeProfileString(section.c_str(), "state", STRING("normal"));
        app->writeProfileInt(section.c_str(), "left", r.left);
        app->writeProfileInt(section.c_str(), "top", r.top);
        app->writeProfileInt(section.c_str(), "width", r.width);
        app->writeProfileInt(section.c_str(), "height", r.height);
    }
}

void CallbackWindow::restoreWindowState() {
    Application* app = Application::instance();
    const std::string section = stateSection();
    const STRING state = app->getProfileString(section.c_str(), "state");
    if (state.equalsIgnoreCase(STRING("minimize"))) {
        minimize();
        return;
    }
    if (state.equalsIgnoreCase(STRING("maximize"))) {
        maximize();
        return;
    }
    // Any other non-empty state, such as "normal", applies the stored rectangle; a stored width or
    // height of 0 keeps the current one, and a missing state just shows the window.
    if (!state.empty()) {
        const int left = static_cast<int>(app->getProfileInt(section.c_str(), "left", 0));
        const int top = static_cast<int>(app->getProfileInt(section.c_str(), "top", 0));
        const int width = static_cast<int>(app->getProfileInt(section.c_str(), "width", 0));
        const int height = static_cast<int>(app->getProfileInt(section.c_str(), "height", 0));
        if (width != 0 && height != 0) move(left, top, width, height);
    }
    show();
}

void CallbackWindow::restorePosition() {
    Application* app = Application::instance();
    const std::string section = stateSection();
    // Only the position is restored, not the size, and only when some state was saved before.
    if (!app->getProfileString(section.c_str(), "state").empty()) {
        const int left = static_cast<int>(app->getProfileInt(section.c_str(), "left", 0));
        const int top = static_cast<int>(app->getProfileInt(section.c_str(), "top", 0));
        moveTo(left, top);
    }
    show();
}

}  // namespace paneo
