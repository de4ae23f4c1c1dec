// CallbackWindow: the window registry, the lifetime protocol, the default handler slots, the window
// procedure with its dispatch, the message loop, timers and the help tip.
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cassert>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Exceptions.h"
#include "paneo/Application.h"
#include "paneo/Bridge.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneo/ScrollWidgets.h"
#include "paneo/Text.h"
#include "paneo/WindowInternal.h"

namespace paneo {

namespace {

// Returns −1 for a non-hex character, so the caller leaves a malformed escape as literal text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The paths in a drop: one per line, either plain paths or file:// URIs with %XX escapes.
std::vector<std::string> droppedPaths(const char* text) {
    std::vector<std::string> paths;
    if (!text) return paths;
    std::string_view rest(text);
    while (!rest.empty()) {
        // Splits on CR or LF. A CRLF pair leaves an empty line, which is skipped.
        const size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        std::string path;
        if (line.substr(0, 7) == "file://") {
            line.remove_prefix(7);
            const size_t slash = line.find('/');  // skip a host name
            line = slash == std::string_view::npos ? std::string_view() : line.substr(slash);
            for (size_t i = 0; i < line.size(); ++i) {
                // A '%' is decoded only when two hex digits follow. A trailing "%4" is copied as
                // is.
                if (line[i] == '%' && i + 2 < line.size() + 0 && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
                    path += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
                    i += 2;
                } else {
                    path += line[i];
                }
            }
        } else {
            // Plain lines are copied unchanged, without unescaping.
            path = std::string(line);
        }
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// The registry

namespace {

// Every live CallbackWindow is kept in a doubly linked list in construction order, threaded
// through nextEntry and previousEntry, with its count kept in registrySize.
CallbackWindow* registryHead = nullptr;
CallbackWindow* registryTail = nullptr;
size_t registrySize = 0;
// Serials start at 1 and are never reused, so a stale serial finds nothing instead of a later
// window at the same address. 0 serves as "no window" for captureHolder.
uint64_t nextSerial = 1;
std::unordered_map<uint64_t, CallbackWindow*>& serials() {
    static std::unordered_map<uint64_t, CallbackWindow*> map;
    return map;
}
// The windows of the running message loops, innermost last (by serial: a window may go first).
std::vector<uint64_t>& loopStack() {
    static std::vector<uint64_t> stack;
    return stack;
}

}  // namespace

CallbackWindow* CallbackWindow::firstWindow() { return registryHead; }
CallbackWindow* CallbackWindow::nextWindow(const CallbackWindow* window) {
    return static_cast<CallbackWindow*>(window->nextEntry);
}
size_t CallbackWindow::windowCount() { return registrySize; }

CallbackWindow* CallbackWindow::fromSerial(uint64_t serial) {
    auto it = serials().find(serial);
    return it == serials().end() ? nullptr : it->second;
}

// Walks the list without dereferencing the pointer being checked, so a pointer to a deleted window
// can still be tested.
bool CallbackWindow::isRegistered(const CallbackWindow* window) {
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        if (w == window) return true;
    }
    return false;
}

// A linear walk. Only CallbackWindows are registered, so other widgets give null.
CallbackWindow* CallbackWindow::fromWidget(const Fl_Widget* widget) {
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        if (w->handle_ == widget) return w;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CallbackWindow

struct CallbackWindow::TimerSlot {
    // Heap-allocated and owned by timers_. Its address is both the FLTK timeout's data and the key
    // for removing that timeout.
    CallbackWindow* window;
    int id;
    double seconds;
};

CallbackWindow::CallbackWindow() {
    // Each new window gets the next serial and is appended at the tail of the registry.
    serial_ = nextSerial++;
    serials()[serial_] = this;
    previousEntry = registryTail;
    if (registryTail) registryTail->nextEntry = this;
    else registryHead = this;
    registryTail = this;
    ++registrySize;
}

CallbackWindow::~CallbackWindow() {
    // Pending timeouts are removed first, so FLTK never calls back with a freed slot.
    for (auto& t : timers_) Fl::remove_timeout(timerCallback, t.get());
    timers_.clear();
    closeHelpTip();
    if (auto* app = Application::instance(); app && app->mainWindow() == this) app->setMainWindow(nullptr);
    // Nobody may keep pointing here.
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        if (w->parent_ == this) w->parent_ = nullptr;
        if (w->owner_ == this) w->owner_ = nullptr;
    }
    // A capture held by this window is released by resetting the holder to 0.
    if (captureHolder() == serial_) captureHolder() = 0;
    dropScrollBars();
    detachWidget();
    serials().erase(serial_);
    // Unlinks from the registry, fixing the head or tail when this window was at either end.
    if (previousEntry) previousEntry->nextEntry = nextEntry;
    else registryHead = static_cast<CallbackWindow*>(nextEntry);
    if (nextEntry) nextEntry->previousEntry = previousEntry;
    else registryTail = static_cast<CallbackWindow*>(previousEntry);
    --registrySize;
}

void CallbackWindow::widgetGone() {
    // Called from the Bridged destructor when FLTK deletes the widget first. Only the pointers are
    // forgotten; nothing is deleted here.
    handle_ = nullptr;
    scrollBars_[sbHorz] = scrollBars_[sbVert] = nullptr;
}

bool CallbackWindow::create(BasicWindow* parent) {
    if (isCreated()) return true;
    if (!BasicWindow::create(parent)) return false;
    // A handler for msgCreate may destroy the window, so the result checks both flags.
    if (!buildingFromForm_) windowProcedure(Message{msgCreate, 0, 0});
    return isCreated() && !isDestroyed();
}

Fl_Group* CallbackWindow::childGroup() const { return handle_ ? handle_->as_group() : nullptr; }

Fl_Widget* CallbackWindow::createWidget(Fl_Group* parentGroup) {
    initWindowThread();
    // An unset size defaults to 100×100; create resizes the widget afterwards anyway.
    const int w = std::max(1, rect_.width > 0 ? rect_.width : 100);
    const int h = std::max(1, rect_.height > 0 ? rect_.height : 100);
    // A child gets a plain bridged group at 0,0; create adds it to the parent group and places it.
    if (parentGroup) return new BridgedGroup(this, 0, 0, w, h);
    Fl_Window* window;
    switch (frameKind()) {
        case Frame::ToolTip: {
            auto* tip = new BridgedMenuWindow(this, 0, 0, w, h);
            tip->set_tooltip_window();
            tip->clear_border();
            tip->color(fl_rgb_color(255, 255, 128));
            tip->box(FL_BORDER_BOX);
            window = tip;
            break;
        }
        case Frame::Tool:
        case Frame::Overlapped:
        case Frame::Popup:
        default: {
            auto* top = new BridgedWindow(this, 0, 0, w, h);
            top->color(frameKind() == Frame::Popup ? FL_BACKGROUND_COLOR : FL_BACKGROUND2_COLOR);
            // A non-modal window stays above the other windows of the application.
            if (frameKind() == Frame::Tool || (style & wsToolCaption)) top->set_non_modal();
            window = top;
            break;
        }
    }
    // The close button goes through closeRequested instead of FLTK's default hide.
    window->callback(WindowBridge::closeRequested, this);
    window->xclass(getClassName());
    // A form without a caption gets no title bar.
    if (caption_.empty() && buildingFromForm_ && frameKind() == Frame::Popup) window->clear_border();
    // A maximum of 0 leaves the size unbounded in FLTK.
    if (style & wsResizable) window->size_range(scaled(80), scaled(40), 0, 0);
    return window;
}

const char* CallbackWindow::getClassName() const { return "paneo"; }

bool CallbackWindow::destroyWindow() {
    if (destroyed_) return true;
    // Works on copies, since destroying an entry removes it from the live lists. An entry is
    // skipped once it is no longer listed. A child that refuses aborts the whole call: closing_ is
    // cleared and false is returned, while windows already destroyed stay destroyed.
    closing_ = true;
    // Owned objects that are not child windows go first, then the child windows; last first.
    std::vector<BasicWindow*> owned = owned_;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        BasicWindow* o = *it;
        if (std::find(children_.begin(), children_.end(), o) != children_.end()) continue;
        if (!owns(o)) continue;
        if (auto* cw = dynamic_cast<CallbackWindow*>(o)) {
            if (!cw->destroyWindow()) {
                closing_ = false;
                return false;
            }
        } else {
            o->destroyHandle();
        }
    }
    std::vector<BasicWindow*> children = children_;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        BasicWindow* c = *it;
        if (std::find(children_.begin(), children_.end(), c) == children_.end()) continue;
        if (auto* cw = dynamic_cast<CallbackWindow*>(c)) {
            if (!cw->destroyWindow()) {
                closing_ = false;
                return false;
            }
        } else {
            c->destroyHandle();
        }
    }
    // Timer 1 is the window's own timer, which reaches handleTimer.
    killTimer(1);
    closeHelpTip();
    destroyHandleAndNotify();
    return true;
}

void CallbackWindow::destroyHandleAndNotify() {
    if (destroyed_) return;
    // Without a widget the window is only marked destroyed; msgDestroy, and so handleDestroy,
    // never runs.
    if (!handle_) {
        destroyed_ = true;
        return;
    }
    windowProcedure(Message{msgDestroy, 0, 0});
}

void CallbackWindow::finishDestruction() {
    BasicWindow* parent = parent_;
    BasicWindow* owner = owner_;
    // A parent that owns this window deletes it. Otherwise the window is only unlisted from its
    // parent. An owner other than the parent that holds it deletes it. Failing both, it deletes
    // itself only when deleteWhenDestroyed_ is set; otherwise its holder keeps it.
    if (parent && parent->owns(this)) {
        if (auto* p = dynamic_cast<CallbackWindow*>(parent)) {
            p->removeChild(this, false);  // deletes this
            return;
        }
    }
    if (parent) {
        if (auto* p = dynamic_cast<CallbackWindow*>(parent)) p->removeChild(this, true);
        else parent->forget(this);
    }
    if (owner && owner != parent && owner->owns(this)) {
        owner->forget(this);
        owner_ = nullptr;
        delete this;
        return;
    }
    if (deleteWhenDestroyed_ && !(owner && owner->owns(this))) delete this;
}

void CallbackWindow::releaseIfDestroyed() {
    // Deletion waits while any windowProcedure call of this object is still on the stack.
    if (destroyed_ && nesting_ == 0) finishDestruction();
}

bool CallbackWindow::canClose() {
    // Iterates over a copy, since a child's canClose may change the list. Any refusing child
    // vetoes; children that are not CallbackWindows never veto.
    for (BasicWindow* c : std::vector<BasicWindow*>(children_)) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(c)) {
            if (!cw->canClose()) return false;
        }
    }
    return true;
}

void CallbackWindow::removeChild(BasicWindow* window, bool keep) {
    // With keep set, the window is only unlisted. It is deleted only if this object owned it.
    const bool wasOwned = owns(window);
    forget(window);
    if (!keep && wasOwned) {
        if (window->owner_ == this) window->owner_ = nullptr;
        window->parent_ = nullptr;
        delete window;
    }
}

ProcessStatus CallbackWindow::handleCreate() { return psProcessed; }
void CallbackWindow::bindControls() {}

ProcessStatus CallbackWindow::handleClose() {
    // A refused close leaves the window open, and the message counts as processed either way.
    if (canClose()) destroyWindow();
    return psProcessed;
}

ProcessStatus CallbackWindow::handleDestroy() { return psProcessed; }
ProcessStatus CallbackWindow::handleShow() { return psDefault; }
ProcessStatus CallbackWindow::handleHide() { return psDefault; }
void CallbackWindow::handleMdiActivate() {}

ProcessStatus CallbackWindow::handleEraseBackground() {
    unsigned color;
    // With no background colour, default processing draws the widget's own box.
    if (!handle_ || !background_.color(color)) return psDefault;
    fl_rectf(handle_->as_window() ? 0 : handle_->x(), handle_->as_window() ? 0 : handle_->y(), handle_->w(),
             handle_->h(), color);
    return psProcessed;
}

ProcessStatus CallbackWindow::handleRepaint() { return psDefault; }
// By default, edit and selection changes and other notifications go to the parent at once, while
// commands are posted to the parent's queue. Clicks and scroll commands are handled as commands.
ProcessStatus CallbackWindow::handleEditChange(int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleButtonClick(int id) { return handleCommand(id); }
ProcessStatus CallbackWindow::handleSelectionChange(int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleNotifyCommand(int, int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleCommand(int) { return psPostToParent; }
ProcessStatus CallbackWindow::handleScrollCommand(int id) { return handleCommand(id); }

ProcessStatus CallbackWindow::handleVertScroll(int, int, BasicWindow* control) {
    // A control with a negative id gets default processing instead of a command.
    if (control && control->getId() >= 0) return handleScrollCommand(control->getId());
    return psDefault;
}

ProcessStatus CallbackWindow::handleHorizScroll(int, int, BasicWindow* control) {
    if (control && control->getId() >= 0) return handleScrollCommand(control->getId());
    return psDefault;
}

ProcessStatus CallbackWindow::handleCaptureChanged() { return psDefault; }
ProcessStatus CallbackWindow::handleMouseMove(uint32_t, Point) { return psDefault; }
ProcessStatus CallbackWindow::handleLeftButton(uint32_t, uint32_t, Point) { return psDefault; }
ProcessStatus CallbackWindow::handleRightButton(uint32_t, uint32_t, Point) { return psDefault; }

ProcessStatus CallbackWindow::handleResize(Size size) {
    // Children are laid out over the client size, then the window is repainted.
    layoutChildren(size);
    invalidate(true);
    return psDefault;
}

void CallbackWindow::handleFileDrop(const STRING&, int, int) {}
void CallbackWindow::handleFind(const STRING&) {}
void CallbackWindow::handleReplace(const STRING&, const STRING&) {}
ProcessStatus CallbackWindow::handleDdeInitiate(const STRING&, const STRING&) { return psDefault; }
ProcessStatus CallbackWindow::handleDdeExecute(const STRING&) { return psDefault; }

ProcessStatus CallbackWindow::handleHelp(int, int id) {
    // The same id may name different controls in different forms: the form decides the text.
    const STRING text = findHelpText(topLevel()->formName(), id);
    // Without text for the id nothing is shown, but the message still counts as handled. The tip
    // appears scaled 8 px right of and 16 px below the mouse.
    if (text.empty()) return psProcessed;
    showHelpTip(text, Point{Fl::event_x_root() + scaled(8), Fl::event_y_root() + scaled(16)});
    return psProcessed;
}

void CallbackWindow::handleTimer() {}
ProcessStatus CallbackWindow::handleFocus() { return psDefault; }
ProcessStatus CallbackWindow::handleKeyDown(int) { return psDefault; }
ProcessStatus CallbackWindow::handleKeyUp(int) { return psDefault; }
ProcessStatus CallbackWindow::handleChar(int) { return psDefault; }
ProcessStatus CallbackWindow::handleLostFocus() { return psDefault; }
ProcessStatus CallbackWindow::handleMessage(uint32_t, uintptr_t, intptr_t) { return psDefault; }

intptr_t CallbackWindow::defaultProcessing(const Message&) {
    // Only records that FLTK's own handling should run; windowProcedure reports this to its
    // caller. An override that does not call this suppresses it.
    runDefault_ = true;
    return 0;
}

void CallbackWindow::handleTreeDragMove(Point) {}
void CallbackWindow::handleTreeDrop(BasicWindow*, int, int) {}

bool CallbackWindow::translateAccelerator(const Message& message) {
    // Only key-down messages are translated. The key is looked up in the application's accelerator
    // table and sent as msgCommand with lParam 0, so dispatch treats it as a command without a
    // control.
    if (message.id != msgKeyDown) return false;
    Application* app = Application::instance();
    const int command = app ? app->findAccelerator(static_cast<int>(message.wParam)) : -1;
    if (command < 0) return false;
    windowProcedure(Message{msgCommand, makeCommandParam(command, ncAccelerator), 0});
    return true;
}

namespace {

void showHandlerError(const char* text) {
    messageBox(nullptr, STRING(text), STRING("Error"), mbOk | mbIconError);
}

}  // namespace

bool CallbackWindow::mayPassOn(const Message& message) const {
    // A top-level window's parent is its owner, another top-level window. A button click there
    // would count as the owner's own button of that id (1 OK, 2 Cancel: the owner would close), so
    // clicks stay with the window whose button it is; other notifications go on.
    const bool topLevelWindow = !(style & wsChild);
    // lParam is non-zero only for a message that comes from a control.
    return !(topLevelWindow && message.id == msgCommand && message.lParam != 0 && commandCode(message.wParam) == ncClicked);
}

bool CallbackWindow::windowProcedure(const Message& message) {
    // Re-entrant: a handler may send further messages. The current message and default flag are
    // saved here and restored after the call, and nesting_ counts the active frames.
    assert(mayTouchWindows());  // workers post or call through MessageQueue.h instead
    ++nesting_;
    const Message* const savedMessage = currentMessage_;
    const bool savedDefault = runDefault_;
    currentMessage_ = &message;
    runDefault_ = false;
    bool runDefault = false;
    try {
        // Reset for each message. Handlers may set it, and sendMessage reads it afterwards.
        replyValue_ = 0;
        const ProcessStatus status = dispatch(message);
        switch (status) {
            case psProcessed:
                break;
            case psDefault:
                defaultProcessing(message);
                // FLTK's handling runs only if defaultProcessing, possibly overridden, set
                // runDefault_.
                runDefault = runDefault_;
                break;
            case psSendToParent:
                // Passed on at once; a parent already destroyed receives nothing.
                if (auto* p = dynamic_cast<CallbackWindow*>(parent_); p && !p->destroyed_ && mayPassOn(message))
                    p->windowProcedure(message);
                break;
            case psPostToParent:
                if (auto* p = dynamic_cast<CallbackWindow*>(parent_); p && !p->destroyed_ && mayPassOn(message))
                    postMessage(p, message.id, message.wParam, message.lParam);
                break;
        }
    } catch (const std::exception& e) {
        showHandlerError(e.what());
    } catch (...) {
        showHandlerError("Unknown error");
    }
    currentMessage_ = savedMessage;
    runDefault_ = savedDefault;
    --nesting_;
    // Returns false after destruction, so the bridge skips FLTK's own handling of a widget that
    // has already been detached.
    if (destroyed_) {
        if (nesting_ == 0) finishDestruction();  // may delete this
        return false;
    }
    return runDefault;
}

intptr_t CallbackWindow::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The reply is read before a possible deletion could happen: keep the object alive meanwhile.
    ++nesting_;
    windowProcedure(Message{message, wParam, lParam});
    const intptr_t reply = replyValue_;
    --nesting_;
    // Completes a destruction that was held back while the reply was read.
    releaseIfDestroyed();
    return reply;
}

void CallbackWindow::close() { windowProcedure(Message{msgClose, 0, 0}); }

ProcessStatus CallbackWindow::dispatch(const Message& m) {
    // For commands and scroll messages, lParam carries the control's pointer. Other messages
    // ignore this value.
    BasicWindow* control = reinterpret_cast<BasicWindow*>(m.lParam);
    switch (m.id) {
        case msgCreate:
            return handleCreate();
        case msgDestroy: {
            // The handler runs while the widget still exists. The window is marked destroyed only
            // afterwards, then its timers, scroll bars and widget go. A psDefault result becomes
            // processed, so no default handling runs on the removed widget.
            if (hasCapture()) loseCapture();
            const ProcessStatus status = handleDestroy();
            Application* app = Application::instance();
            if (app && app->mainWindow() == this) postQuitMessage(0);
            destroyed_ = true;
            for (auto& t : timers_) Fl::remove_timeout(timerCallback, t.get());
            timers_.clear();
            dropScrollBars();
            detachWidget();
            return status == psDefault ? psProcessed : status;
        }
        case msgSize: {
            // wParam carries the width and lParam the height.
            rect_.width = static_cast<int>(m.wParam);
            rect_.height = static_cast<int>(m.lParam);
            // Clearly smaller than maximised: the user or the window manager restored it.
            if (maximized_ && (rect_.width < maximizedSize_.width * 7 / 8 || rect_.height < maximizedSize_.height * 7 / 8))
                maximized_ = false;
            placeScrollBars();
            Size client{rect_.width, rect_.height};
            // Shown scroll bars take their thickness from the client area, clamped at 0.
            if (scrollSettings_[sbVert].shown) client.width = std::max(0, client.width - scrollBarThickness());
            if (scrollSettings_[sbHorz].shown) client.height = std::max(0, client.height - scrollBarThickness());
            return handleResize(client);
        }
        case msgPaint:
            return handleRepaint();
        case msgEraseBackground:
            return handleEraseBackground();
        case msgClose:
            handleClose();
            return psProcessed;  // never FLTK's own close: a window goes only through destroyWindow
        case msgShow:
            return m.wParam ? handleShow() : handleHide();
        case msgCommand: {
            // Any command closes the help tip of this window and of its top-level window.
            closeHelpTip();
            if (auto* top = dynamic_cast<CallbackWindow*>(topLevel()); top && top != this) top->closeHelpTip();
            // While notifications are disabled, commands are swallowed as processed.
            if (!notificationsEnabled_) return psProcessed;
            const int id = commandId(m.wParam);
            // Without a control, as from translateAccelerator, the plain command handler runs.
            if (!control) return handleCommand(id);
            switch (commandCode(m.wParam)) {
                case ncClicked:
                    return handleButtonClick(id);
                case ncSelectionChange:
                    return handleSelectionChange(id);
                case ncEditChange:
                case ncEditUpdate:
                    return handleEditChange(id);
                default:
                    return handleNotifyCommand(commandCode(m.wParam), id);
            }
        }
        case msgNotify:
            closeHelpTip();
            if (!notificationsEnabled_) return psProcessed;
            if (commandCode(m.wParam) == ncSelectionChange) return handleSelectionChange(commandId(m.wParam));
            return handleNotifyCommand(commandCode(m.wParam), commandId(m.wParam));
        case msgVertScroll:
            closeHelpTip();
            return handleVertScroll(scrollCode(m.wParam), scrollPosition(m.wParam), control);
        case msgHorizScroll:
            closeHelpTip();
            return handleHorizScroll(scrollCode(m.wParam), scrollPosition(m.wParam), control);
        case msgTimer:
            // Only timer 1 reaches handleTimer. Any other id, including the help tip's timer 2,
            // closes the help tip.
            if (m.wParam == 1) handleTimer();
            else closeHelpTip();
            return psProcessed;
        case msgMouseMove:
            return handleMouseMove(static_cast<uint32_t>(m.wParam), pointOf(m.lParam));
        case msgLeftButtonDown:
        case msgLeftButtonUp:
        case msgLeftButtonDoubleClick:
            return handleLeftButton(m.id, static_cast<uint32_t>(m.wParam), pointOf(m.lParam));
        case msgRightButtonDown:
        case msgRightButtonUp:
        case msgRightButtonDoubleClick:
            return handleRightButton(m.id, static_cast<uint32_t>(m.wParam), pointOf(m.lParam));
        case msgKeyDown:
            return handleKeyDown(static_cast<int>(m.wParam));
        case msgKeyUp:
            return handleKeyUp(static_cast<int>(m.wParam));
        case msgChar:
            return handleChar(static_cast<int>(m.wParam));
        case msgFocus:
            return handleFocus();
        case msgLostFocus:
            return handleLostFocus();
        case msgHelp:
            return handleHelp(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
        case msgCaptureChanged:
            return handleCaptureChanged();
        case msgDropFiles: {
            // Each path is cut to 1024 bytes and passed with its 1-based index and the total
            // count.
            const std::vector<std::string> paths = droppedPaths(reinterpret_cast<const char*>(m.lParam));
            for (size_t i = 0; i < paths.size(); ++i) {
                handleFileDrop(STRING(std::string_view(paths[i]).substr(0, 1024)), static_cast<int>(i + 1),
                               static_cast<int>(paths.size()));
            }
            return psProcessed;
        }
        case msgDdeInitiate: {
            // lParam points to two C strings, a pair of names passed on in order.
            const char* const* names = reinterpret_cast<const char* const*>(m.lParam);
            return handleDdeInitiate(STRING(names ? names[0] : nullptr), STRING(names ? names[1] : nullptr));
        }
        case msgDdeExecute:
            return handleDdeExecute(STRING(reinterpret_cast<const char*>(m.lParam)));
        default:
            return handleMessage(m.id, m.wParam, m.lParam);
    }
}

CallbackWindow* CallbackWindow::loopWindow() {
    // The innermost loop whose window is still alive and not destroyed. Serials are used, so a
    // deleted window is never dereferenced.
    for (auto it = loopStack().rbegin(); it != loopStack().rend(); ++it) {
        if (CallbackWindow* w = fromSerial(*it); w && !w->destroyed_) return w;
    }
    return nullptr;
}

void CallbackWindow::runMessageLoop(const bool* endFlag) {
    initWindowThread();
    // PopLoop pops the entry even when an exception leaves the loop. nesting_ keeps
    // windowProcedure from finishing this object's destruction while the loop runs.
    loopStack().push_back(serial_);
    struct PopLoop {
        ~PopLoop() { loopStack().pop_back(); }
    } popLoop;
    ++nesting_;
    // Posted messages are dispatched first. Otherwise the loop waits up to 0.25 s for FLTK events
    // and dispatches again. The end flag is checked both before and after each wait.
    while (!(endFlag && *endFlag) && !quitRequested()) {
        if (dispatchPosted(this) > 0) continue;
        if (endFlag && *endFlag) break;
        Fl::wait(0.25);
        dispatchPosted(this);
    }
    --nesting_;
}

// --- timers ---

void CallbackWindow::timerCallback(void* data) {
    auto* slot = static_cast<TimerSlot*>(data);
    CallbackWindow* w = slot->window;
    // Re-armed before the handler runs, so a handler that kills this timer also removes the new
    // timeout. The slot may be freed during the handler, so it is not read afterwards.
    Fl::repeat_timeout(slot->seconds, timerCallback, data);
    w->windowProcedure(Message{msgTimer, static_cast<uintptr_t>(slot->id), 0});
}

void CallbackWindow::setTimer(int timerId, unsigned milliseconds) {
    // Setting an existing id replaces that timer. 1500 ms becomes 1.5 s.
    killTimer(timerId);
    auto slot = std::make_unique<TimerSlot>(TimerSlot{this, timerId, milliseconds / 1000.0});
    Fl::add_timeout(slot->seconds, timerCallback, slot.get());
    timers_.push_back(std::move(slot));
}

void CallbackWindow::killTimer(int timerId) {
    // Removes only the first matching slot; setTimer keeps at most one slot per id.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if ((*it)->id == timerId) {
            Fl::remove_timeout(timerCallback, it->get());
            timers_.erase(it);
            return;
        }
    }
}

// --- help tip ---

void CallbackWindow::showHelpTip(const STRING& text, Point screenPoint) {
    // Replaces any current tip. Timer 2 closes it after 5 s through dispatch.
    closeHelpTip();
    auto* tip = new ToolTipWindow();
    tip->setOwner(this);
    helpTip_ = tip;
    tip->showText(text, screenPoint);
    setTimer(2, 5000);
}

void CallbackWindow::closeHelpTip() {
    if (!helpTip_) return;
    ToolTipWindow* tip = helpTip_;
    // helpTip_ is cleared first, so a nested call made during destroyWindow returns at once. The
    // tip, no longer owned, deletes itself once destroyed.
    helpTip_ = nullptr;
    killTimer(2);
    tip->setOwner(nullptr);
    tip->setDeleteWhenDestroyed(true);
    tip->destroyWindow();
}

void CallbackWindow::updateKeyState() {
    const int state = Fl::event_state();
    keyState_ = 0;
    if (state & FL_SHIFT) keyState_ |= mkShift;
    if (state & FL_CTRL) keyState_ |= mkControl;
    // FLTK's button 3 is the right button and button 2 the middle one.
    if (state & FL_BUTTON1) keyState_ |= mkLeftButton;
    if (state & FL_BUTTON3) keyState_ |= mkRightButton;
    if (state & FL_BUTTON2) keyState_ |= mkMiddleButton;
}

}  // namespace paneo
