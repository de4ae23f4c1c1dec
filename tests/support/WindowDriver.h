// What a person does to a window's controls, for window tests: the widget's own callback, as a
// click, a choice, a check box or typing delivers it, then the window thread runs a few rounds so
// the reactions are seen. Window thread only.
#pragma once

#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <functional>
#include <string>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "../paneo/Support.h"

namespace testsupport {

// Keeps the window thread running (as the workbench does: messages, timers, redraws, a slice of
// ms at a time) until done() or ms have passed; false when the time ran out.
inline bool runWindowThread(const std::function<bool()>& done, int ms, int slice = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        paneo::dispatchPending(slice);
    }
    return true;
}

// A push of the control's button (its callback).
inline void click(paneo::BasicWindow* window, int id, int rounds = 3) {
    ASSERT_NE(window, nullptr);
    paneo::BasicWindow* control = window->findChild(id);
    ASSERT_NE(control, nullptr) << "control " << id;
    control->handle()->do_callback();
    paneotest::pump(rounds);
}

// Entry `entry` of a combo box chosen.
inline void choose(paneo::BasicWindow* window, int id, int entry, int rounds = 2) {
    ASSERT_NE(window, nullptr);
    auto* combo = dynamic_cast<paneo::ComboBox*>(window->findChild(id));
    ASSERT_NE(combo, nullptr) << "control " << id;
    combo->setCurSel(entry);
    combo->handle()->do_callback();
    paneotest::pump(rounds);
}

// A check box switched: its state, then its own callback.
inline void check(paneo::BasicWindow* window, int id, bool on, int rounds = 3) {
    ASSERT_NE(window, nullptr);
    auto* box = dynamic_cast<paneo::Button*>(window->findChild(id));
    ASSERT_NE(box, nullptr) << "control " << id;
    box->setCheck(on ? 1 : 0);
    box->handle()->do_callback();
    paneotest::pump(rounds);
}

// Text typed into a field (the window reads it when a button is pressed).
inline void type(paneo::BasicWindow* window, int id, const char* text) {
    ASSERT_NE(window, nullptr);
    paneo::BasicWindow* control = window->findChild(id);
    ASSERT_NE(control, nullptr) << "control " << id;
    control->setText(tix::STRING(text));
}

// The text a control shows.
inline std::string caption(paneo::BasicWindow* window, int id) {
    paneo::BasicWindow* control = window ? window->findChild(id) : nullptr;
    return control ? control->getText().str() : std::string("(no control ") + std::to_string(id) + ")";
}

// Enter as FLTK delivers it: to the field with the focus, then as a shortcut to the window.
inline void pressEnter(paneo::BasicWindow* field, int rounds = 5) {
    Fl::focus(field->handle());
    Fl::e_keysym = FL_Enter;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("\r");
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, field->handle()->top_window());
    paneotest::pump(rounds);
}

}  // namespace testsupport
