// Opens the event editor's real window over a song on the X display and measures, in wall-clock
// time of whole user actions: opening (rows built, window shown and drawn), scrolling (Page Down,
// a jump of the scroll bar to the middle and to the end, each drawn), selecting (a click on a row,
// a Shift+click over many rows, each reported to the window and drawn) and the resident memory
// before and after. With --edits N it then makes N undoable row edits (insert, delete, move and copy
// in turn) and reports the memory again, then undoes them all.
// Usage: bench_editor_open SONG.mid [--edits N]
#include <FL/Fl.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/gui/MIDIeditorWindow.h"
#include "midi/MidiFile.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/EditorIds.h"
#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident set size now, from /proc (MB).
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Draws everything that is damaged, as the window thread does after an event.
void drawNow() {
    paneo::dispatchPosted();
    Fl::flush();
    Fl::check();
}

// A mouse event at a point of widget w (window coordinates), sent the way FLTK delivers it.
void mouse(Fl_Widget* w, int event, int x, int y, int state = 0, int clicks = 0) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = x;
    Fl::e_y_root = y;
    Fl::e_state = state | (event == FL_RELEASE ? 0 : FL_BUTTON1);
    Fl::e_keysym = FL_Button + 1;
    Fl::e_clicks = clicks;
    Fl::e_is_click = 0;
    w->handle(event);
}

void key(Fl_Widget* w, int keysym, int state = 0) {
    Fl::e_keysym = keysym;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::focus(w);
    w->handle(FL_KEYBOARD);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SONG.mid [--edits N]\n", argv[0]);
        return 2;
    }
    int edits = 0;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--edits") == 0) edits = std::atoi(argv[i + 1]);
    }
    if (!Fl::first_window() && !fl_display) fl_open_display();
    platform::LoopbackMidiBackend backend({"Out A"}, {"Keys"});
    char dir[] = "/tmp/sonolux-bench-editor-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    platform::SettingsStore settings(std::string(dir) + "/s.ini", "");
    ports::buildOutputDevices(backend, settings);
    ports::buildInputDevices(backend, settings);
    if (!paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux.en.gui")) return 1;

    midi::MidiData song;
    if (midi::readMidiFile(song, argv[1]) != 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double songMb = residentMb();
    std::printf("song: %s events=%zu\n", argv[1], song.eventCount());
    std::printf("rss_after_load_mb=%.1f\n", songMb);

    auto start = Clock::now();
    auto window = std::make_unique<editor::gui::MIDIeditorWindow>(song, tix::STRING(SONOLUX_SOURCE_DATA "/gm_voices.csv"), 0);
    if (!window->open(nullptr)) return 1;
    window->show();
    Fl_Window* top = dynamic_cast<Fl_Window*>(window->handle());
    if (top) top->wait_for_expose();
    drawNow();
    const double openMs = msSince(start);
    auto* list = window->control<paneo::ListBox>(paneoGUI::editor::kEventList);
    std::printf("rows=%d\n", list->count());
    std::printf("open_ms=%.1f\n", openMs);
    std::printf("rss_after_open_mb=%.1f peak_mb=%.1f\n", residentMb(), peakMb());

    Fl_Widget* w = list->handle();
    const int rowX = w->x() + 40;
    const int firstRowY = w->y() + 8;
    // Scrolling: Page Down with the keyboard, a drag of the scroll bar to the middle and to the end.
    start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        key(w, FL_Page_Down);
        drawNow();
    }
    std::printf("page_down_ms=%.2f (mean of 20)\n", msSince(start) / 20);
    start = Clock::now();
    list->setTopIndex(list->count() / 2);
    drawNow();
    list->setTopIndex(list->count() - 1);
    drawNow();
    list->setTopIndex(0);
    drawNow();
    std::printf("jump_ms=%.2f (mean of middle, end, top)\n", msSince(start) / 3);

    // Selecting: a click on a row (reported to the window, which shows the row in its inputs).
    start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        mouse(w, FL_PUSH, rowX, firstRowY + (i % 5) * 17);
        mouse(w, FL_RELEASE, rowX, firstRowY + (i % 5) * 17);
        drawNow();
    }
    std::printf("click_select_ms=%.2f (mean of 10)\n", msSince(start) / 10);
    // Shift+click after scrolling to the middle: every row between is selected.
    list->setTopIndex(list->count() / 2);
    drawNow();
    start = Clock::now();
    mouse(w, FL_PUSH, rowX, firstRowY, FL_SHIFT);
    mouse(w, FL_RELEASE, rowX, firstRowY, FL_SHIFT);
    drawNow();
    std::printf("shift_click_select_ms=%.1f selected=%zu\n", msSince(start), window->selectedRows().size());
    start = Clock::now();
    mouse(w, FL_PUSH, rowX, firstRowY + 17);
    mouse(w, FL_RELEASE, rowX, firstRowY + 17);
    drawNow();
    std::printf("click_after_range_ms=%.1f\n", msSince(start));

    if (edits > 0) {
        // Row edits in turn: a row inserted from the inputs, one deleted, three moved, three copied
        // (each from the middle of the list, by 100 ms).
        const double before = residentMb();
        start = Clock::now();
        if (auto* offset = window->findChild(paneoGUI::editor::kTimeOffsetEdit)) offset->setText(tix::STRING("0.0.100"));
        for (int i = 0; i < edits; ++i) {
            list->clearSelection();
            const int middle = list->count() / 2;
            for (int k = 0; k < (i % 4 >= 2 ? 3 : 1); ++k) list->selectItem(middle + 2 * k);
            switch (i % 4) {
                case 0:
                    // The shown row may have checked the system group, which inserts nothing.
                    window->selectGroup(paneoGUI::editor::kVoiceRadio);
                    window->insertInput();
                    break;
                case 1: window->deleteSelected(); break;
                case 2: window->moveOrCopySelected(true); break;
                default: window->moveOrCopySelected(false); break;
            }
            drawNow();
        }
        std::printf("rows_after_edits=%d undo_steps_possible=%d\n", list->count(), window->model().canUndo() ? 1 : 0);
        std::printf("edits=%d edit_ms=%.2f (mean) rss_before_edits_mb=%.1f rss_after_edits_mb=%.1f peak_mb=%.1f\n", edits,
                    msSince(start) / edits, before, residentMb(), peakMb());
    }

    if (edits > 0) {
        start = Clock::now();
        int undone = 0;
        while (window->model().canUndo()) {
            window->undo();
            ++undone;
        }
        drawNow();
        std::printf("undone=%d undo_all_ms=%.1f rows=%d\n", undone, msSince(start), list->count());
    }
    start = Clock::now();
    window->destroyWindow();
    window.reset();
    drawNow();
    std::printf("close_ms=%.1f\n", msSince(start));
    std::printf("peak_rss_mb=%.1f\n", peakMb());
    std::filesystem::remove_all(dir);
    return 0;
}
