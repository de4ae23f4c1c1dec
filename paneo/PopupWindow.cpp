#include "paneo/PopupWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "paneo/Application.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

std::string className(const char* suffix) {
    return Application::instance()->applicationName().str() + suffix;
}

}  // namespace

const char* PopupWindow::getClassName() const {
    static std::string name;
    name = className("_POPUP_WINDOW");
    return name.c_str();
}

ProcessStatus PopupWindow::handleButtonClick(int id) {
    if (id != 1 && id != 2) return handleCommand(id);
    const ProcessStatus status = id == 1 ? handleOk() : handleCancel();
    if (status != psDefault) return status;
    // A refused OK or Cancel belongs to this window alone: passed on, it would reach the owner as
    // the owner's own button 1 or 2 and close the owner (the tool window: the whole program).
    const ProcessStatus command = handleCommand(id);
    return command == psPostToParent || command == psSendToParent ? psProcessed : command;
}

ProcessStatus PopupWindow::handleOk() {
    if (!canClose()) return psDefault;
    destroyWindow();
    return psProcessed;
}

ProcessStatus PopupWindow::handleCancel() {
    if (!canClose()) return psDefault;
    destroyWindow();
    return psProcessed;
}

ProcessStatus ModalPopup::handleOk() {
    modalResult_ = mrOk;
    return PopupWindow::handleOk();
}

ProcessStatus ModalPopup::handleCancel() {
    modalResult_ = mrCancel;
    return PopupWindow::handleCancel();
}

ProcessStatus ModalPopup::handleDestroy() {
    endFlag_ = true;
    if (CallbackWindow* previous = CallbackWindow::fromSerial(previouslyActiveSerial_)) {
        if (previous->handle() && previous->isVisible()) previous->handle()->take_focus();
    }
    return PopupWindow::handleDestroy();
}

void ModalPopup::endModal(int result) {
    modalResult_ = result;
    destroyWindow();
}

int ModalPopup::runModal() {
    if (!isCreated() || isDestroyed()) return modalResult_;
    previouslyActiveSerial_ = 0;
    if (Fl_Window* active = Fl::first_window()) {
        if (CallbackWindow* w = CallbackWindow::fromWidget(active); w && w != this) previouslyActiveSerial_ = w->serial();
    }
    if (Fl_Window* window = handle()->as_window(); window && !window->modal()) {
        // FLTK takes the modal state only when a window is shown.
        if (window->shown()) window->hide();
        window->set_modal();
    }
    endFlag_ = false;
    show();
    // The keyboard belongs to the popup, wherever it was before (another window of the program).
    focus();
    if (Fl_Window* window = handle()->as_window()) Fl::focus(window);
    runMessageLoop(&endFlag_);
    const int result = modalResult_;
    releaseIfDestroyed();  // may delete this
    return result;
}

const char* OverlappedWindow::getClassName() const {
    static std::string name;
    name = className("_OVERLAPPED_WINDOW");
    return name.c_str();
}

const char* ToolWindow::getClassName() const {
    static std::string name;
    name = className("_TOOL_WINDOW");
    return name.c_str();
}

const char* ToolTipWindow::getClassName() const {
    static std::string name;
    name = className("_TOOL_TIP_WINDOW");
    return name.c_str();
}

namespace {

// The tip's lines: the text split at line feeds, and a line wider than maxWidth broken at blanks
// (a help text is a sentence or two and would otherwise run across the screen). Measures with the
// current font.
std::vector<std::string> tipLines(const std::string& utf8, int maxWidth) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        const std::string paragraph = utf8.substr(start, end - start);
        std::string line;
        size_t word = 0;
        while (word <= paragraph.size()) {
            size_t next = paragraph.find(' ', word);
            if (next == std::string::npos) next = paragraph.size();
            const std::string piece = paragraph.substr(word, next - word);
            const std::string longer = line.empty() ? piece : line + " " + piece;
            if (!line.empty() && fl_width(longer.c_str()) > maxWidth) {
                lines.push_back(line);
                line = piece;
            } else {
                line = longer;
            }
            word = next + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

int tipMaxWidth() { return scaled(420); }

}  // namespace

void ToolTipWindow::showText(const STRING& text, Point screenPoint) {
    caption_ = text;
    fl_open_display();
    fl_font(FL_HELVETICA, scaled(FL_NORMAL_SIZE));
    int width = 0;
    const std::vector<std::string> lines = tipLines(toFltk(text), tipMaxWidth());
    for (const std::string& line : lines) width = std::max(width, static_cast<int>(fl_width(line.c_str())));
    const int pad = scaled(4);
    move(screenPoint.x, screenPoint.y, width + 2 * pad, static_cast<int>(lines.size()) * fl_height() + 2 * pad);
    create(nullptr);
    show();
}

ProcessStatus ToolTipWindow::handleRepaint() {
    Fl_Widget* w = handle();
    if (!w) return psDefault;
    fl_font(FL_HELVETICA, scaled(FL_NORMAL_SIZE));
    fl_color(FL_BLACK);
    const int pad = scaled(4);
    int y = pad + fl_height() - fl_descent();
    for (const std::string& line : tipLines(toFltk(caption_), tipMaxWidth())) {
        fl_draw(line.c_str(), pad, y);
        y += fl_height();
    }
    return psProcessed;
}

}  // namespace paneo
