/*
 * The tool window opens every other window through the opener table and records what it opened as
 * pointer and serial pairs, so that a window destroyed elsewhere, or a later window at a reused
 * address, is never taken for one still held. openTool is the one path that shows, focuses and
 * records a window; openFile and the DDE execute handler reach it by file extension.
 * forgetGoneWindows prunes stale entries before the list is searched, removeChild drops an entry
 * at once, and canClose asks the recorded windows in creation order before the form itself.
 */
#include "app/ToolBarWindow.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "paneo/Application.h"
#include "paneo/Controls.h"
#include "paneoGUI/ToolBarIds.h"
#include "platform/SingleInstance.h"

namespace app {

namespace ids = paneoGUI::toolBar;
using paneo::ProcessStatus;
using player::gui::WindowKind;

namespace {

// The extension from the last "." to the end, in lower case; empty when there is none.
std::string lowerExtension(const std::string& path) {
    // The last dot in the whole path counts, so "dir.v2/song" gives ".v2/song", which matches no
    // extension openFile tests.
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Sizes are compared first, so the three-iterator std::equal never reads past the end of b.
bool equalsIgnoringCase(const tix::STRING& text, const char* word) {
    const std::string a = text.str();
    const std::string b = word;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct ToolButton {
    int id;
    WindowKind kind;
};
// handleCreate enables each of these buttons only when an opener for its kind is registered; the
// language box and close are not in this table.
constexpr ToolButton toolButtons[] = {
    {ids::kRecorderButton, WindowKind::recorder},       {ids::kDrumButton, WindowKind::drums},
    {ids::kLoopEditorButton, WindowKind::loops},        {ids::kSynthesizerButton, WindowKind::synthesizer},
    {ids::kDevicesButton, WindowKind::devices},
};

}  // namespace

bool ToolBarWindow::open() {
    if (!build(nullptr)) return false;
    restoreWindowState();
    show();
    return true;
}

ProcessStatus ToolBarWindow::handleCreate() {
    // The box shows the interface that is on the screen: the stored language, else the one the
    // program took from the locale (a first start with an English locale shows English).
    paneo::Application* application = paneo::Application::instance();
    tix::STRING language = application->getProfileString("", "language", "");
    if (language.empty()) language = application->language();
    // Only exactly "de" checks the box; any other stored value, "DE" included, leaves it
    // unchecked.
    if (auto* box = control<paneo::Button>(ids::kGermanCheck)) box->setCheck(language.str() == "de" ? 1 : 0);
    for (const ToolButton& b : toolButtons) {
        if (paneo::BasicWindow* w = control(b.id)) w->enable(player::gui::hasWindowOpener(b.kind));
    }
    return paneo::psProcessed;
}

ProcessStatus ToolBarWindow::handleCommand(int id) {
    switch (id) {
        case ids::kRecorderButton:
            openTool(WindowKind::recorder);
            return paneo::psProcessed;
        case ids::kDrumButton:
            openTool(WindowKind::drums);
            return paneo::psProcessed;
        case ids::kLoopEditorButton:
            openTool(WindowKind::loops);
            return paneo::psProcessed;
        case ids::kSynthesizerButton:
            // The synthesizer window has no owner: its opener decides, the tool window only keeps it
            // in its list for the play shortcut.
            openTool(WindowKind::synthesizer);
            return paneo::psProcessed;
        case ids::kDevicesButton:
            // Modal: the dialog is gone again when this returns.
            if (player::gui::hasWindowOpener(WindowKind::devices))
                player::gui::openWindow(WindowKind::devices, {this, std::string(), nullptr});
            return paneo::psProcessed;
        case ids::kGermanCheck: {
            auto* box = control<paneo::Button>(ids::kGermanCheck);
            // A missing box counts as unchecked, so "en" is written.
            const bool german = box && box->isChecked();
            paneo::Application::instance()->writeProfileString("", "language", tix::STRING(german ? "de" : "en"));
            const tix::STRING tip = paneo::findString(languageTipId);
            if (box && !tip.empty()) {
                // The box's rect is offset by the window's origin and its height, placing the tip
                // just below the box's lower left corner.
                const paneo::Rect window = rect();
                const paneo::Rect r = box->rect();
                showHelpTip(tip, paneo::Point{window.left + r.left, window.top + r.top + r.height});
            }
            return paneo::psProcessed;
        }
        case playCommand:
            playInForegroundWindow();
            return paneo::psProcessed;
        default:
            return paneoGUI::ToolBarWindow_form::handleCommand(id);
    }
}

paneo::CallbackWindow* ToolBarWindow::openTool(WindowKind kind, const tix::STRING& file) {
    if (!player::gui::hasWindowOpener(kind)) return nullptr;
    paneo::CallbackWindow* window = player::gui::openWindow(kind, {this, file.str(), nullptr});
    // Openers return null for modal tools or failures, and may hand back a window already
    // destroyed; neither is shown or remembered.
    if (!window || window->isDestroyed()) return nullptr;
    window->show();
    if (window->isMinimized()) window->restore();
    window->focus();
    remember(window);
    return window;
}

paneo::CallbackWindow* ToolBarWindow::openFile(const tix::STRING& path) {
    const std::string extension = lowerExtension(path.str());
    if (extension == ".mid" || extension == ".mset") return openTool(WindowKind::recorder, path);
    if (extension == ".drum") return openTool(WindowKind::drums, path);
    if (extension == ".loop") return openTool(WindowKind::loops, path);
    return nullptr;
}

void ToolBarWindow::remember(paneo::CallbackWindow* window) {
    forgetGoneWindows();
    for (const Opened& o : openWindows_) {
        // A match needs both pointer and serial; the same pointer with a new serial is a different
        // window and gets its own entry.
        if (o.window == window && o.serial == window->serial()) return;  // a tool that shows its one window again
    }
    openWindows_.push_back(Opened{window, window->serial()});
}

void ToolBarWindow::forgetGoneWindows() {
    // Windows without an owner (the synthesizer window) go without telling this one.
    std::erase_if(openWindows_, [](const Opened& o) {
        paneo::CallbackWindow* w = paneo::CallbackWindow::fromSerial(o.serial);
        // An entry goes when its serial no longer leads to the same pointer, or the window behind
        // it is destroyed.
        return w != o.window || w->isDestroyed();
    });
}

std::vector<paneo::CallbackWindow*> ToolBarWindow::openWindows() const {
    std::vector<paneo::CallbackWindow*> windows;
    for (const Opened& o : openWindows_) {
        paneo::CallbackWindow* w = paneo::CallbackWindow::fromSerial(o.serial);
        if (w == o.window && !w->isDestroyed()) windows.push_back(w);
    }
    return windows;
}

void ToolBarWindow::removeChild(paneo::BasicWindow* window, bool keep) {
    // Erases by pointer alone, before the form's own removal, so no later lookup finds the leaving
    // window.
    std::erase_if(openWindows_, [window](const Opened& o) { return o.window == window; });
    paneoGUI::ToolBarWindow_form::removeChild(window, keep);
}

bool ToolBarWindow::canClose() {
    // A copy is iterated because each window's save question runs a modal loop, during which
    // removeChild may erase from openWindows_.
    const std::vector<Opened> opened = openWindows_;
    for (const Opened& o : opened) {
        // A window may go while an earlier one asks (the questions run modal loops): ask only
        // those that are still there.
        paneo::CallbackWindow* window = paneo::CallbackWindow::fromSerial(o.serial);
        if (window != o.window || window->isDestroyed()) continue;
        if (!window->canClose()) return false;
    }
    // The form's own canClose is reached only after every recorded window agreed.
    return paneoGUI::ToolBarWindow_form::canClose();
}

void ToolBarWindow::playInForegroundWindow() {
    forgetGoneWindows();
    paneo::CallbackWindow* foreground = paneo::CallbackWindow::foregroundWindow();
    if (!foreground) return;
    // Only a window in the list receives the play command; a foreground window this one did not
    // open is left alone.
    for (auto it = openWindows_.rbegin(); it != openWindows_.rend(); ++it) {
        if (it->window == foreground) {
            it->window->handleCommand(playCommand);
            return;
        }
    }
}

ProcessStatus ToolBarWindow::handleDdeExecute(const tix::STRING& command) {
    std::string path;
    // A command that is not an open command gets default processing instead of being swallowed.
    if (!platform::parseOpenCommand(command.str(), path)) return paneo::psDefault;
    openFile(tix::STRING(path.c_str()));
    return paneo::psProcessed;
}

ProcessStatus ToolBarWindow::handleDdeInitiate(const tix::STRING& application, const tix::STRING& topic) {
    if (equalsIgnoringCase(application, "SONOLUX") && equalsIgnoringCase(topic, "SYSTEM")) return paneo::psProcessed;
    return paneo::psDefault;
}

}  // namespace app
