/*
 * Implements the window layer over FLTK. BasicWindow keeps caption, rectangle, font, background
 * and enabled state, mirrors them onto the one FLTK widget it creates, and detaches that widget
 * before FLTK deletes it later. It also keeps a tree of child windows plus an owned_ list whose
 * objects it deletes. CallbackWindow adds a message procedure: a handler returns a ProcessStatus
 * that windowProcedure turns into default processing, a send or a post to the parent. Each
 * CallbackWindow is linked into a global registry and a serial map. WindowBridge turns FLTK
 * events, drawing and close requests into messages, and nesting_ holds back deletion until the
 * outermost call on a window returns.
 */
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <unordered_map>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "paneo/Application.h"
#include "paneo/Bridge.h"
#include "paneo/Gui.h"
#include "paneo/Layout.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {

// ---------------------------------------------------------------------------------------------
// Background and font

bool Background::color(unsigned& flColor) const {
    // Returns false when no colour applies and leaves flColor untouched, so callers keep the
    // widget's own colour.
    switch (kind) {
        case Background::NoBackground:
            return false;
        case Solid:
            flColor = fl_rgb_color(red, green, blue);
            return true;
        case Stock: {
            // White, light grey, grey, dark grey, black, the null brush.
            static const unsigned stock[] = {FL_WHITE, fl_rgb_color(192, 192, 192), fl_rgb_color(128, 128, 128),
                                             fl_rgb_color(64, 64, 64), FL_BLACK};
            // Indices outside 0..4 give false.
            if (index < 0 || index >= 5) return false;
            flColor = stock[index];
            return true;
        }
        case SystemColor: {
            // The desktop's colour roles, mapped to FLTK's scheme colours.
            static const unsigned system[] = {
                FL_BACKGROUND_COLOR,   // scroll bar
                FL_DARK_CYAN,          // desktop background
                FL_SELECTION_COLOR,    // active caption
                FL_INACTIVE_COLOR,     // inactive caption
                FL_BACKGROUND_COLOR,   // menu
                FL_BACKGROUND2_COLOR,  // window
                FL_FOREGROUND_COLOR,   // window frame
                FL_FOREGROUND_COLOR,   // menu text
                FL_FOREGROUND_COLOR,   // window text
                FL_WHITE,              // caption text
                FL_BACKGROUND_COLOR,   // active border
                FL_BACKGROUND_COLOR,   // inactive border
                FL_DARK2,              // application workspace
                FL_SELECTION_COLOR,    // highlight
                FL_WHITE,              // highlight text
                FL_BACKGROUND_COLOR,   // button face
                FL_DARK3,              // button shadow
                FL_INACTIVE_COLOR,     // grey text
                FL_FOREGROUND_COLOR,   // button text
                FL_DARK1,              // inactive caption text
                FL_LIGHT3,             // button highlight
            };
            // The bound comes from the table itself, so valid indices are 0..20.
            if (index < 0 || index >= static_cast<int>(sizeof system / sizeof system[0])) return false;
            flColor = system[index];
            return true;
        }
    }
    // Reached only for a kind outside the cases above.
    return false;
}

// ---------------------------------------------------------------------------------------------
// BasicWindow

namespace {

// Detached widgets get this empty callback, so a late FLTK callback cannot reach the object they
// belonged to.
void ignoreCallback(Fl_Widget*, void*) {}

// Lets the FLTK widget of a CallbackWindow forget its object.
void clearBridgeTarget(Fl_Widget* w) {
    // Each bridged widget type has its own target pointer; a widget of any other type is left
    // unchanged.
    if (auto* a = dynamic_cast<BridgedWindow*>(w)) a->target = nullptr;
    else if (auto* b = dynamic_cast<BridgedGroup*>(w)) b->target = nullptr;
    else if (auto* c = dynamic_cast<BridgedScroll*>(w)) c->target = nullptr;
    else if (auto* d = dynamic_cast<BridgedMenuWindow*>(w)) d->target = nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The paths in a drop: one per line, either plain paths or file:// URIs with %XX escapes.
std::vector<std::string> droppedPaths(const char* text) {
    // Lines split at CR or LF, so CRLF leaves an empty line, which is skipped.
    std::vector<std::string> paths;
    if (!text) return paths;
    std::string_view rest(text);
    while (!rest.empty()) {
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
                // "%20" becomes a space. A percent sign without two hex digits after it is copied
                // as it is.
                if (line[i] == '%' && i + 2 < line.size() + 0 && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
                    path += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
                    i += 2;
                } else {
                    path += line[i];
                }
            }
        } else {
            path = std::string(line);
        }
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

// Only a window with no parent group counts. Child groups and windows nested in a group do not.
bool isTopLevelWidget(const Fl_Widget* w) { return w && const_cast<Fl_Widget*>(w)->as_window() && !w->parent(); }

}  // namespace

BasicWindow::BasicWindow() = default;

// owned_ is swapped out and children_ cleared first, so forget() calls made while owned objects
// are deleted do not edit the lists being walked. Their back-pointers to this object are cleared
// so their destructors do not call back into it. The last adopted object is deleted first.
BasicWindow::~BasicWindow() {
    std::vector<BasicWindow*> owned;
    owned.swap(owned_);
    children_.clear();
    for (BasicWindow* o : owned) {
        if (o->parent_ == this) o->parent_ = nullptr;
        if (o->owner_ == this) o->owner_ = nullptr;
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
    // After its own children are gone, the object leaves its parent's and owner's lists and then
    // gives up its widget.
    if (parent_) parent_->forget(this);
    if (owner_) owner_->forget(this);
    detachWidget();
}

void BasicWindow::forget(BasicWindow* object) {
    // Every occurrence is removed from both lists; nothing is deleted.
    children_.erase(std::remove(children_.begin(), children_.end(), object), children_.end());
    owned_.erase(std::remove(owned_.begin(), owned_.end(), object), owned_.end());
}

void BasicWindow::adopt(BasicWindow* object) {
    // Null or already owned objects are ignored. owner_ is set only when the object has none yet.
    if (!object || owns(object)) return;
    owned_.push_back(object);
    if (!object->owner_) object->owner_ = this;
}

bool BasicWindow::owns(const BasicWindow* object) const {
    return std::find(owned_.begin(), owned_.end(), object) != owned_.end();
}

bool BasicWindow::create(BasicWindow* parent) {
    // Once a widget exists, further calls change nothing. A null parent keeps the parent set
    // before.
    if (handle_) return true;
    if (parent) parent_ = parent;
    Fl_Group* group = (style & wsChild) && parent_ ? parent_->childGroup() : nullptr;
    // A child needs a created parent that offers a group; otherwise nothing is created.
    if ((style & wsChild) && !group) return false;
    Fl_Group* const savedCurrent = Fl_Group::current();
    // With no current group, FLTK constructors do not add the new widget to whatever group happens
    // to be open. It is added to the parent's group below, and the previous current group is
    // restored.
    Fl_Group::current(nullptr);
    Fl_Widget* widget = createWidget(group);
    Fl_Group::current(savedCurrent);
    if (!widget) return false;
    handle_ = widget;
    if (group) group->add(widget);
    applyToWidget();
    Size size{rect_.width, rect_.height};
    // A width or height of 0 or less takes the caption's natural size, each on its own: 0 x 20
    // keeps height 20 and measures the width.
    if (size.width <= 0 || size.height <= 0) {
        const Size natural = captionSize();
        if (size.width <= 0) size.width = natural.width;
        if (size.height <= 0) size.height = natural.height;
    }
    if (group) {
        // A child's rect_ is relative to the parent's client area, and the origin turns it into
        // the enclosing window's coordinates.
        const Point origin = parentOrigin();
        widget->resize(origin.x + rect_.left, origin.y + rect_.top, size.width, size.height);
        // The parent lists the child once in each list and so deletes it later. The owner defaults
        // to the parent.
        parent_->children_.push_back(this);
        if (!parent_->owns(this)) parent_->owned_.push_back(this);
        if (!owner_) owner_ = parent_;
    } else {
        int x = rect_.left, y = rect_.top;
        // Top levels never moved are centred on the screen. 400 x 300 on 1920 x 1080 gives 760,
        // 390; windows larger than the screen are pinned at 0.
        if (!positionSet_) {
            x = std::max(0, (Fl::w() - size.width) / 2);
            y = std::max(0, (Fl::h() - size.height) / 2);
        }
        widget->resize(x, y, size.width, size.height);
    }
    // rect_ keeps the size actually used, including measured defaults.
    rect_.width = size.width;
    rect_.height = size.height;
    if (style & wsHidden) widget->hide();
    // Goes through enable so enabled_ and the widget agree.
    if (style & wsDisabled) enable(false);
    return true;
}

void BasicWindow::applyToWidget() {
    Fl_Widget* w = handle_;
    if (!w) return;
    // copy_label is used because the converted text is a temporary that dies after this line.
    if (!caption_.empty() && captionIsLabel()) w->copy_label(toFltk(caption_).c_str());
    const WindowFont f = effectiveFont();
    if (f.isSet()) {
        w->labelfont(f.face);
        w->labelsize(f.size);
    } else {
        // Without a font of its own, the label still gets the scaled default size.
        w->labelsize(scaled(FL_NORMAL_SIZE));
    }
    unsigned color;
    if (background_.color(color)) {
        w->color(color);
        // A plain widget with no box would not paint its colour, so it gets a flat box; windows
        // paint their colour themselves.
        if (w->box() == FL_NO_BOX && !w->as_window()) w->box(FL_FLAT_BOX);
    }
    // A disabled state set before the widget existed is carried over.
    if (!enabled_) w->deactivate();
}

void BasicWindow::destroyHandle() { detachWidget(); }

void BasicWindow::detachWidget() {
    Fl_Widget* w = handle_;
    if (!w) return;
    // handle_ is cleared first so a nested call returns early. Back-links and the callback are cut
    // before deletion, so FLTK cannot reach this object afterwards.
    handle_ = nullptr;
    clearBridgeTarget(w);
    w->user_data(nullptr);
    w->callback(ignoreCallback);
    if (Fl_Group* g = w->parent()) g->remove(w);
    if (isTopLevelWidget(w)) w->hide();
    // delete_widget defers the deletion to FLTK's loop, so this may run inside the widget's own
    // handler.
    Fl::delete_widget(w);
}

Point BasicWindow::parentOrigin() const {
    // Windows have their own coordinate system and give 0, 0. Plain groups share the enclosing
    // window's coordinates.
    if (!parent_ || !parent_->handle_) return Point{0, 0};
    Fl_Group* g = parent_->childGroup();
    if (!g || g->as_window()) return Point{0, 0};
    // A scroll group at 10, 20 scrolled down by 50 gives origin 10, -30.
    if (auto* scroll = dynamic_cast<Fl_Scroll*>(g)) return Point{g->x() - scroll->xposition(), g->y() - scroll->yposition()};
    return Point{g->x(), g->y()};
}

STRING BasicWindow::getText() const {
    // Prefers the live label, which may differ from caption_.
    if (handle_ && handle_->label() && captionIsLabel()) return fromFltk(handle_->label());
    return caption_;
}

void BasicWindow::setText(const STRING& text) {
    caption_ = text;
    if (handle_ && captionIsLabel()) {
        handle_->copy_label(toFltk(text).c_str());
        if (Fl_Window* win = handle_->as_window()) win->copy_label(toFltk(text).c_str());
        // The parent is redrawn because a label can be drawn outside the widget's own box.
        if (handle_->parent()) handle_->parent()->redraw();
        else handle_->redraw();
    }
}

void BasicWindow::enable(bool on) {
    enabled_ = on;
    if (!handle_) return;
    if (on) handle_->activate();
    else handle_->deactivate();
}

// Reads the live state once the widget exists, else the stored flag.
bool BasicWindow::isEnabled() const { return handle_ ? handle_->active() != 0 : enabled_; }

void BasicWindow::show() {
    if (!handle_) return;
    handle_->show();
}

void BasicWindow::hide() {
    if (handle_) handle_->hide();
}

bool BasicWindow::isVisible() const { return handle_ && handle_->visible() != 0; }

void BasicWindow::restore() {
    if (!handle_) return;
    // Showing an iconized window restores it; other widgets are left alone.
    if (Fl_Window* w = handle_->as_window()) {
        w->show();
    }
}

void BasicWindow::focus() {
    if (!handle_) return;
    // A top-level window is shown or raised instead of taking the keyboard focus.
    if (Fl_Window* w = handle_->as_window(); w && !handle_->parent()) w->show();
    else handle_->take_focus();
}

void BasicWindow::invalidate(bool) {
    if (!handle_) return;
    handle_->redraw();
    // The parent is damaged over this widget's area so what lies behind it is repainted too.
    if (handle_->parent()) handle_->parent()->damage(FL_DAMAGE_ALL, handle_->x(), handle_->y(), handle_->w(), handle_->h());
}

void BasicWindow::move(int x, int y, int width, int height) {
    // Values are stored even before creation. positionSet_ stops create from centring the window.
    positionSet_ = true;
    rect_.left = x;
    rect_.top = y;
    rect_.width = width;
    rect_.height = height;
    if (!handle_) return;
    // Sizes of 0 or less are measured from the caption, but only once a widget exists.
    if (width <= 0 || height <= 0) {
        const Size natural = captionSize();
        if (width <= 0) width = natural.width;
        if (height <= 0) height = natural.height;
        rect_.width = width;
        rect_.height = height;
    }
    // Top-level coordinates are screen positions; a child's are relative to its parent's client
    // area.
    if (isTopLevelWidget(handle_)) {
        handle_->resize(x, y, width, height);
    } else {
        const Point origin = parentOrigin();
        handle_->resize(origin.x + x, origin.y + y, width, height);
    }
}

void BasicWindow::moveTo(int x, int y) {
    const Rect r = rect();
    move(x, y, r.width, r.height);
}

Rect BasicWindow::rect() const {
    if (!handle_) return rect_;
    // The reverse of move's conversion, so rect() gives back what move set.
    if (isTopLevelWidget(handle_)) return Rect{handle_->x(), handle_->y(), handle_->w(), handle_->h()};
    const Point origin = parentOrigin();
    return Rect{handle_->x() - origin.x, handle_->y() - origin.y, handle_->w(), handle_->h()};
}

Size BasicWindow::clientSize() const {
    if (!handle_) return Size{rect_.width, rect_.height};
    return Size{handle_->w(), handle_->h()};
}

// Text can be measured only with a display. Without one, the width is half the font size per byte:
// 10 bytes at 14 give 70 x 14, plus padding for 86 x 22 at scale 1.
Size BasicWindow::captionSize() const {
    const WindowFont f = effectiveFont();
    const int face = f.isSet() ? f.face : FL_HELVETICA;
    const int size = f.isSet() ? f.size : scaled(FL_NORMAL_SIZE);
    int w = 0, h = 0;
    const std::string text = toFltk(caption_);
    if (fl_display || Fl::first_window()) {
        fl_font(face, size);
        fl_measure(text.c_str(), w, h, 0);
    } else {
        w = static_cast<int>(text.size()) * size / 2;
        h = size;
    }
    return Size{w + scaled(16), h + scaled(8)};
}

void BasicWindow::setBackground(const Background& bg) {
    background_ = bg;
    if (handle_) {
        // Re-applies caption, font and colour together.
        applyToWidget();
        handle_->redraw();
    }
}

void BasicWindow::setFont(const WindowFont& font) {
    font_ = font;
    // An unset font leaves the widget's current font until applyToWidget runs again.
    if (handle_ && font.isSet()) {
        handle_->labelfont(font.face);
        handle_->labelsize(font.size);
        handle_->redraw();
    }
}

WindowFont BasicWindow::effectiveFont() const {
    // The search climbs through parents and stops after a window whose widget is top-level, so a
    // font never passes from an owner into a separate top-level window.
    for (const BasicWindow* w = this; w; w = w->parent_) {
        if (w->font_.isSet()) return w->font_;
        if (w->handle_ && isTopLevelWidget(w->handle_)) break;
    }
    return WindowFont{};
}

BasicWindow* BasicWindow::findChild(int controlId) {
    // Depth first and including this window, so a duplicate id resolves to the first match in
    // child order.
    if (id == controlId) return this;
    for (BasicWindow* c : children_) {
        if (BasicWindow* found = c->findChild(controlId)) return found;
    }
    return nullptr;
}

BasicWindow* BasicWindow::findByHandle(const Fl_Widget* widget) {
    if (!widget) return nullptr;
    if (handle_ == widget) return this;
    for (BasicWindow* c : children_) {
        if (BasicWindow* found = c->findByHandle(widget)) return found;
    }
    return nullptr;
}

CallbackWindow* BasicWindow::notifyTarget() const {
    // Starts at the parent, so a window is never its own target.
    for (BasicWindow* w = parent_; w; w = w->parent_) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(w)) return cw;
    }
    return nullptr;
}

BasicWindow* BasicWindow::topLevel() {
    // Climbs only while the window is a child, so it stops at the first window without wsChild.
    BasicWindow* w = this;
    while (w->parent_ && (w->style & wsChild)) w = w->parent_;
    return w;
}

void BasicWindow::setLayoutManager(std::unique_ptr<LayoutManager> manager) { layoutManager_ = std::move(manager); }
void BasicWindow::setLayoutData(std::unique_ptr<LayoutData> data) { layoutData_ = std::move(data); }

void BasicWindow::layoutChildren(Size client) {
    // Without a manager, children keep the positions they were given.
    if (layoutManager_) layoutManager_->layoutWindows(children_, client);
}

// ---------------------------------------------------------------------------------------------
// The registry

namespace {

// A doubly linked list through nextEntry and previousEntry, in creation order.
CallbackWindow* registryHead = nullptr;
CallbackWindow* registryTail = nullptr;
size_t registrySize = 0;
// Serials start at 1 and are never reused, so a stale serial finds nothing once its window has
// died.
uint64_t nextSerial = 1;
std::unordered_map<uint64_t, CallbackWindow*>& serials() {
    static std::unordered_map<uint64_t, CallbackWindow*> map;
    return map;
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

bool CallbackWindow::isRegistered(const CallbackWindow* window) {
    // A linear walk that tells whether a raw pointer still names a live window.
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        if (w == window) return true;
    }
    return false;
}

CallbackWindow* CallbackWindow::fromWidget(const Fl_Widget* widget) {
    // The first registered window whose widget is this one.
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        if (w->handle_ == widget) return w;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CallbackWindow

struct CallbackWindow::TimerSlot {
    // The slot's address is the timeout's data, so each timer can be removed by pointer.
    CallbackWindow* window;
    int id;
    double seconds;
};

CallbackWindow::CallbackWindow() {
    // Each new window is appended at the tail and mapped by its serial.
    serial_ = nextSerial++;
    serials()[serial_] = this;
    previousEntry = registryTail;
    if (registryTail) registryTail->nextEntry = this;
    else registryHead = this;
    registryTail = this;
    ++registrySize;
}

CallbackWindow::~CallbackWindow() {
    // Timeouts are removed first so none fires on a freed slot.
    for (auto& t : timers_) Fl::remove_timeout(timerCallback, t.get());
    timers_.clear();
    closeHelpTip();
    if (auto* app = Application::instance(); app && app->mainWindow() == this) app->setMainWindow(nullptr);
    // Nobody may keep pointing here.
    for (CallbackWindow* w = registryHead; w; w = nextWindow(w)) {
        // Windows created by this one keep no parent or owner pointer to it.
        if (w->parent_ == this) w->parent_ = nullptr;
        if (w->owner_ == this) w->owner_ = nullptr;
    }
    detachWidget();
    serials().erase(serial_);
    // Unlinking fixes the head and tail when this window was at an end.
    if (previousEntry) previousEntry->nextEntry = nextEntry;
    else registryHead = static_cast<CallbackWindow*>(nextEntry);
    if (nextEntry) nextEntry->previousEntry = previousEntry;
    else registryTail = static_cast<CallbackWindow*>(previousEntry);
    --registrySize;
}

// Only forgets the pointer; the widget is not touched.
void CallbackWindow::widgetGone() { handle_ = nullptr; }

bool CallbackWindow::create(BasicWindow* parent) {
    if (isCreated()) return true;
    if (!BasicWindow::create(parent)) return false;
    // Windows built from a form skip msgCreate here. The result is false when the create handler
    // destroyed the window.
    if (!buildingFromForm_) windowProcedure(Message{msgCreate, 0, 0});
    return isCreated() && !isDestroyed();
}

Fl_Group* CallbackWindow::childGroup() const { return handle_ ? handle_->as_group() : nullptr; }

Fl_Widget* CallbackWindow::createWidget(Fl_Group* parentGroup) {
    initWindowThread();
    // Unset sizes default to 100 x 100, and a size is never below 1.
    const int w = std::max(1, rect_.width > 0 ? rect_.width : 100);
    const int h = std::max(1, rect_.height > 0 ? rect_.height : 100);
    // A child CallbackWindow becomes a group inside its parent, not a window.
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
            // Popups use the background colour, other frames the second background colour.
            top->color(frameKind() == Frame::Popup ? FL_BACKGROUND_COLOR : FL_BACKGROUND2_COLOR);
            // Tool frames and wsToolCaption windows are non-modal.
            if (frameKind() == Frame::Tool || (style & wsToolCaption)) top->set_non_modal();
            window = top;
            break;
        }
    }
    // The close box leads to msgClose through closeRequested.
    window->callback(WindowBridge::closeRequested, this);
    window->xclass(getClassName());
    if (caption_.empty() && frameKind() != Frame::ToolTip) window->border(1);
    // Resizable windows may shrink to 80 x 40, scaled, with no maximum.
    if (style & wsResizable) window->size_range(scaled(80), scaled(40), 0, 0);
    return window;
}

const char* CallbackWindow::getClassName() const { return "paneo"; }

bool CallbackWindow::destroyWindow() {
    if (destroyed_) return true;
    // Destruction runs over copies of the lists because destroying one object changes them. Each
    // object is checked against the live lists first, since an earlier destruction may have
    // removed it.
    closing_ = true;
    // Owned objects that are not child windows go first, then the child windows; last first.
    std::vector<BasicWindow*> owned = owned_;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        BasicWindow* o = *it;
        if (std::find(children_.begin(), children_.end(), o) != children_.end()) continue;
        if (!owns(o)) continue;
        if (auto* cw = dynamic_cast<CallbackWindow*>(o)) {
            // One refusal stops everything and returns false; objects already destroyed stay
            // destroyed.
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
    // Timer 1 drives handleTimer; it goes before the tip and the final msgDestroy.
    killTimer(1);
    closeHelpTip();
    destroyHandleAndNotify();
    return true;
}

void CallbackWindow::destroyHandleAndNotify() {
    if (destroyed_) return;
    // Without a widget, the window is only marked destroyed and no msgDestroy is sent.
    if (!handle_) {
        destroyed_ = true;
        return;
    }
    windowProcedure(Message{msgDestroy, 0, 0});
}

void CallbackWindow::finishDestruction() {
    // Copied first because the calls below may delete this object.
    BasicWindow* parent = parent_;
    BasicWindow* owner = owner_;
    if (parent && parent->owns(this)) {
        if (auto* p = dynamic_cast<CallbackWindow*>(parent)) {
            // A parent that owns the window deletes it through removeChild.
            p->removeChild(this, false);  // deletes this
            return;
        }
    }
    if (parent) {
        if (auto* p = dynamic_cast<CallbackWindow*>(parent)) p->removeChild(this, true);
        else parent->forget(this);
    }
    // Another owner holding it forgets it, and the window deletes itself.
    if (owner && owner != parent && owner->owns(this)) {
        owner->forget(this);
        owner_ = nullptr;
        delete this;
        return;
    }
    // Otherwise the window deletes itself only when marked to do so and no owner still lists it.
    if (deleteWhenDestroyed_ && !(owner && owner->owns(this))) delete this;
}

void CallbackWindow::releaseIfDestroyed() {
    // Deletion waits until no call on this window is running.
    if (destroyed_ && nesting_ == 0) finishDestruction();
}

bool CallbackWindow::canClose() {
    // Each CallbackWindow child is asked in turn, recursively; the first refusal decides.
    for (BasicWindow* c : std::vector<BasicWindow*>(children_)) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(c)) {
            if (!cw->canClose()) return false;
        }
    }
    return true;
}

void CallbackWindow::removeChild(BasicWindow* window, bool keep) {
    const bool wasOwned = owns(window);
    forget(window);
    // keep only unlinks. Otherwise the window is deleted, but only if it was owned here.
    if (!keep && wasOwned) {
        if (window->owner_ == this) window->owner_ = nullptr;
        window->parent_ = nullptr;
        delete window;
    }
}

ProcessStatus CallbackWindow::handleCreate() { return psProcessed; }
void CallbackWindow::bindControls() {}

ProcessStatus CallbackWindow::handleClose() {
    // By default the window closes once every child agrees.
    if (canClose()) destroyWindow();
    return psProcessed;
}

ProcessStatus CallbackWindow::handleDestroy() { return psProcessed; }
ProcessStatus CallbackWindow::handleShow() { return psDefault; }
ProcessStatus CallbackWindow::handleHide() { return psDefault; }
void CallbackWindow::handleMdiActivate() {}

ProcessStatus CallbackWindow::handleEraseBackground() {
    unsigned color;
    if (!handle_ || !background_.color(color)) return psDefault;
    // Windows draw in their own coordinates from 0, 0; a group draws in the enclosing window's,
    // hence its x and y.
    fl_rectf(handle_->as_window() ? 0 : handle_->x(), handle_->as_window() ? 0 : handle_->y(), handle_->w(),
             handle_->h(), color);
    return psProcessed;
}

ProcessStatus CallbackWindow::handleRepaint() { return psDefault; }
// Edit, selection and notify events go to the parent at once. Commands are posted and handled
// later, while clicks and scrolls go through handleCommand.
ProcessStatus CallbackWindow::handleEditChange(int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleButtonClick(int id) { return handleCommand(id); }
ProcessStatus CallbackWindow::handleSelectionChange(int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleNotifyCommand(int, int) { return psSendToParent; }
ProcessStatus CallbackWindow::handleCommand(int) { return psPostToParent; }
ProcessStatus CallbackWindow::handleScrollCommand(int id) { return handleCommand(id); }

ProcessStatus CallbackWindow::handleVertScroll(int, int, BasicWindow* control) {
    // Only controls with an id of 0 or more turn a scroll into a command.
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
    // Lays the children out for the new size and repaints.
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
    const STRING text = findString(id);
    // An id without text shows nothing. The tip sits 8, 16 pixels, scaled, from the pointer.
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
    // The flag reaches windowProcedure's result and lets the bridge run FLTK's own handling. An
    // override that skips this gets no default.
    runDefault_ = true;
    return 0;
}

void CallbackWindow::handleTreeDragMove(Point) {}
void CallbackWindow::handleTreeDrop(BasicWindow*, int, int) {}

bool CallbackWindow::translateAccelerator(const Message& message) {
    if (message.id != msgKeyDown) return false;
    Application* app = Application::instance();
    // The key code with modifiers is looked up in the application's table. A match is sent as a
    // command with no control, so dispatch calls handleCommand.
    const int command = app ? app->findAccelerator(static_cast<int>(message.wParam)) : -1;
    if (command < 0) return false;
    windowProcedure(Message{msgCommand, makeCommandParam(command, ncAccelerator), 0});
    return true;
}

namespace {

void showHandlerError(const char* text) {
    // The message box has no owner window.
    messageBox(nullptr, STRING(text), STRING("Error"), mbOk | mbIconError);
}

}  // namespace

bool CallbackWindow::windowProcedure(const Message& message) {
    assert(mayTouchWindows());  // workers post or call through MessageQueue.h instead
    // Re-entrant: the outer message and default flag are saved and restored, so nested messages do
    // not overwrite them.
    ++nesting_;
    const Message* const savedMessage = currentMessage_;
    const bool savedDefault = runDefault_;
    currentMessage_ = &message;
    runDefault_ = false;
    bool runDefault = false;
    try {
        // Every message starts with reply 0, which is what sendMessage returns when no handler set
        // one.
        replyValue_ = 0;
        const ProcessStatus status = dispatch(message);
        switch (status) {
            case psProcessed:
                break;
            case psDefault:
                defaultProcessing(message);
                runDefault = runDefault_;
                break;
            case psSendToParent:
                // Skipped when the parent is not a CallbackWindow or is already destroyed.
                if (auto* p = dynamic_cast<CallbackWindow*>(parent_); p && !p->destroyed_) p->windowProcedure(message);
                break;
            case psPostToParent:
                if (auto* p = dynamic_cast<CallbackWindow*>(parent_); p && !p->destroyed_)
                    postMessage(p, message.id, message.wParam, message.lParam);
                break;
        }
    } catch (const std::exception& e) {
        // Handler exceptions stop here and are shown, so none unwinds through FLTK.
        showHandlerError(e.what());
    } catch (...) {
        showHandlerError("Unknown error");
    }
    currentMessage_ = savedMessage;
    runDefault_ = savedDefault;
    --nesting_;
    // A destroyed window returns false, so the bridge does not run FLTK's handling on a detached
    // widget. Only the outermost call finishes the destruction.
    if (destroyed_) {
        if (nesting_ == 0) finishDestruction();  // may delete this
        return false;
    }
    return runDefault;
}

intptr_t CallbackWindow::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The reply is read before a possible deletion could happen: keep the object alive meanwhile.
    ++nesting_;
    // The result is whatever the handler put in replyValue_ during this message.
    windowProcedure(Message{message, wParam, lParam});
    const intptr_t reply = replyValue_;
    --nesting_;
    releaseIfDestroyed();
    return reply;
}

// Goes through msgClose so handleClose decides.
void CallbackWindow::close() { windowProcedure(Message{msgClose, 0, 0}); }

ProcessStatus CallbackWindow::dispatch(const Message& m) {
    // For command and scroll messages the lParam carries the control; other messages ignore this
    // cast value.
    BasicWindow* control = reinterpret_cast<BasicWindow*>(m.lParam);
    switch (m.id) {
        case msgCreate:
            return handleCreate();
        case msgDestroy: {
            const ProcessStatus status = handleDestroy();
            Application* app = Application::instance();
            // Destroying the main window asks the loop to quit.
            if (app && app->mainWindow() == this) postQuitMessage(0);
            destroyed_ = true;
            for (auto& t : timers_) Fl::remove_timeout(timerCallback, t.get());
            timers_.clear();
            detachWidget();
            // psDefault becomes processed, so no default handling runs on the detached widget.
            return status == psDefault ? psProcessed : status;
        }
        case msgSize:
            // The new size is stored before the handler runs, so the handler sees it in rect_.
            rect_.width = static_cast<int>(m.wParam);
            rect_.height = static_cast<int>(m.lParam);
            return handleResize(Size{static_cast<int>(m.wParam), static_cast<int>(m.lParam)});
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
            closeHelpTip();
            // Any command closes the help tip, both here and on the top-level window.
            if (auto* top = dynamic_cast<CallbackWindow*>(topLevel()); top && top != this) top->closeHelpTip();
            // While notifications are off, commands are swallowed.
            if (!notificationsEnabled_) return psProcessed;
            const int id = commandId(m.wParam);
            // Without a control, as with accelerators, only handleCommand is called.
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
            // Timer 1 is the handler's timer. Any other id, such as help-tip timer 2, closes the
            // tip.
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
            const std::vector<std::string> paths = droppedPaths(reinterpret_cast<const char*>(m.lParam));
            for (size_t i = 0; i < paths.size(); ++i) {
                // Each path is cut to 1024 bytes and passed with a 1-based index and the count, so
                // three files give 1/3, 2/3 and 3/3.
                handleFileDrop(STRING(std::string_view(paths[i]).substr(0, 1024)), static_cast<int>(i + 1),
                               static_cast<int>(paths.size()));
            }
            return psProcessed;
        }
        case msgDdeInitiate: {
            const char* const* names = reinterpret_cast<const char* const*>(m.lParam);
            // lParam points at two C strings; a null array passes null for both.
            return handleDdeInitiate(STRING(names ? names[0] : nullptr), STRING(names ? names[1] : nullptr));
        }
        case msgDdeExecute:
            return handleDdeExecute(STRING(reinterpret_cast<const char*>(m.lParam)));
        default:
            return handleMessage(m.id, m.wParam, m.lParam);
    }
}

void CallbackWindow::runMessageLoop(const bool* endFlag) {
    initWindowThread();
    // nesting_ keeps the window alive while its loop runs. Posted messages go first. FLTK waits at
    // most 0.25 s, so the flag and the quit request are checked often; a null flag runs until
    // quit.
    ++nesting_;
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
    // The timeout is re-armed before dispatch, so a handler calling killTimer removes the new
    // timeout. Nothing from the slot is read afterwards, since the handler may free it.
    Fl::repeat_timeout(slot->seconds, timerCallback, data);
    w->windowProcedure(Message{msgTimer, static_cast<uintptr_t>(slot->id), 0});
}

void CallbackWindow::setTimer(int timerId, unsigned milliseconds) {
    // An existing timer with the same id is replaced; 1500 ms becomes 1.5 s.
    killTimer(timerId);
    auto slot = std::make_unique<TimerSlot>(TimerSlot{this, timerId, milliseconds / 1000.0});
    Fl::add_timeout(slot->seconds, timerCallback, slot.get());
    timers_.push_back(std::move(slot));
}

void CallbackWindow::killTimer(int timerId) {
    // Removes only the first match; setTimer keeps ids unique.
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
    // Only one tip at a time. Timer 2 closes it after five seconds.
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
    // The pointer is cleared first so a nested call returns early. The tip deletes itself once
    // destroyed.
    helpTip_ = nullptr;
    killTimer(2);
    tip->setOwner(nullptr);
    tip->setDeleteWhenDestroyed(true);
    tip->destroyWindow();
}

// --- window state ---

bool CallbackWindow::isMinimized() const {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    // Shown but not visible is taken as iconized.
    return w && w->shown() && !w->visible();
}

void CallbackWindow::minimize() {
    if (Fl_Window* w = handle_ ? handle_->as_window() : nullptr) {
        // iconize needs a window that has been shown.
        if (!w->shown()) w->show();
        w->iconize();
    }
}

void CallbackWindow::maximize() {
    Fl_Window* w = handle_ ? handle_->as_window() : nullptr;
    if (!w) return;
    // Only the first maximize saves the rectangle, so repeated calls keep the size from before
    // maximizing.
    if (!maximized_) normalRect_ = rect();
    maximized_ = true;
    int x, y, width, height;
    // The work area is the screen without desktop panels.
    Fl::screen_work_area(x, y, width, height);
    w->resize(x, y, width, height);
    w->show();
}

void CallbackWindow::saveWindowState() {
    Application* app = Application::instance();
    // The caption names the profile section, so windows with the same caption share their saved
    // state.
    const std::string section = caption_.str();
    if (isMinimized()) {
        app->writeProfileString(section.c_str(), "state", STRING("minimize"));
    } else if (maximized_) {
        app->writeProfileString(section.c_str(), "state", STRING("maximize"));
    } else {
        // Only the normal state saves geometry; minimized and maximized keep the last saved
        // rectangle.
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
    const std::string section = caption_.str();
    const STRING state = app->getProfileString(section.c_str(), "state");
    // Compared ignoring case. Any other non-empty state applies the saved rectangle if its width
    // and height are not 0; no state just shows the window.
    if (state.equalsIgnoreCase(STRING("minimize"))) {
        minimize();
        return;
    }
    if (state.equalsIgnoreCase(STRING("maximize"))) {
        maximize();
        return;
    }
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
    const std::string section = caption_.str();
    // Only the position is restored; the size stays as it is.
    if (!app->getProfileString(section.c_str(), "state").empty()) {
        const int left = static_cast<int>(app->getProfileInt(section.c_str(), "left", 0));
        const int top = static_cast<int>(app->getProfileInt(section.c_str(), "top", 0));
        moveTo(left, top);
    }
    show();
}

void CallbackWindow::updateKeyState() {
    const int state = Fl::event_state();
    // Rebuilt from FLTK's state on every event; Alt is not recorded.
    keyState_ = 0;
    if (state & FL_SHIFT) keyState_ |= mkShift;
    if (state & FL_CTRL) keyState_ |= mkControl;
    if (state & FL_BUTTON1) keyState_ |= mkLeftButton;
    if (state & FL_BUTTON3) keyState_ |= mkRightButton;
    if (state & FL_BUTTON2) keyState_ |= mkMiddleButton;
}

// ---------------------------------------------------------------------------------------------
// The FLTK bridge

namespace {

bool isPopup(const CallbackWindow& w) { return dynamic_cast<const PopupWindow*>(&w) != nullptr; }

BasicWindow* defaultButton(BasicWindow* window) {
    // Depth first, including the window itself; the first wsDefaultButton in child order wins.
    if (window->getStyle() & wsDefaultButton) return window;
    for (BasicWindow* c : window->childWindows()) {
        if (BasicWindow* found = defaultButton(c)) return found;
    }
    return nullptr;
}

// The control under the mouse (or with the focus) inside window, or null.
BasicWindow* controlAtPointer(CallbackWindow& window) {
    // Pointer first, then focus. Each walks up through parents, so a press on an inner part of a
    // compound control finds the control; the window itself is never returned.
    for (Fl_Widget* w = Fl::belowmouse(); w; w = w->parent()) {
        if (BasicWindow* found = window.findByHandle(w); found && found != &window) return found;
    }
    for (Fl_Widget* w = Fl::focus(); w; w = w->parent()) {
        if (BasicWindow* found = window.findByHandle(w); found && found != &window) return found;
    }
    return nullptr;
}

// The key combined with Shift, Ctrl, Alt and Meta, as used for accelerators.
int keyShortcut() { return Fl::event_key() | (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)); }

// Set by a drop on a top-level window and used up by the FL_PASTE that follows with the dropped
// text.
bool dndReleased = false;

}  // namespace

int WindowBridge::handle(CallbackWindow& window, Fl_Widget* widget, int event, const std::function<int(int)>& base) {
    // The window may be destroyed and deleted by its own handler: keep it alive until we are done.
    CallbackWindow* const self = &window;
    // finish lowers nesting_ and may delete the window, so nothing is touched after it. send
    // returns windowProcedure's default flag.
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
    // Top-level windows already report local coordinates; a child group subtracts its x and y.
    const Point local{Fl::event_x() - (topLevel ? 0 : widget->x()), Fl::event_y() - (topLevel ? 0 : widget->y())};
    switch (event) {
        case FL_PUSH: {
            self->updateKeyState();
            CallbackWindow* top = dynamic_cast<CallbackWindow*>(self->topLevel());
            // While a help tip is open, on this window or its top level, a click only closes it.
            if (top && top->helpTip_) {
                top->closeHelpTip();
                return finish(1);  // the click only closes the tip
            }
            if (self->helpTip_) {
                self->closeHelpTip();
                return finish(1);
            }
            // FLTK sees the press first. When a child widget took it, the window reports no button
            // press.
            if (int r = base(event); r && Fl::pushed() != widget) return finish(r);
            if (self->isDestroyed()) return finish(1);
            const bool right = Fl::event_button() == FL_RIGHT_MOUSE;
            // A click count above 0 marks a double click.
            const bool twice = Fl::event_clicks() > 0;
            const uint32_t id = right ? (twice ? msgRightButtonDoubleClick : msgRightButtonDown)
                                      : (twice ? msgLeftButtonDoubleClick : msgLeftButtonDown);
            send(id, self->keyState_, makePoint(local.x, local.y));
            return finish(1);
        }
        case FL_RELEASE: {
            self->updateKeyState();
            // A release that belongs to a pushed child goes only to FLTK.
            if (Fl::pushed() && Fl::pushed() != widget) return finish(base(event));
            const bool right = Fl::event_button() == FL_RIGHT_MOUSE;
            // FLTK handles the release only when the handler asks for default processing.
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
            // Moves over child controls that claimed them are not reported to the window; drags
            // always are.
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
            // A sideways-only wheel turn is left unhandled.
            if (dy == 0) return finish(0);
            send(msgVertScroll, makeScrollParam(dy < 0 ? scLineUp : scLineDown, 0), 0);
            return finish(1);
        }
        case FL_KEYBOARD: {
            self->updateKeyState();
            const int key = keyShortcut();
            // Accelerators come before key down, and a matching key is used up.
            if (self->translateAccelerator(Message{msgKeyDown, static_cast<uintptr_t>(key), 0})) return finish(1);
            bool runDefault = send(msgKeyDown, static_cast<uintptr_t>(key));
            const char* text = Fl::event_text();
            if (!self->isDestroyed() && text && text[0]) {
                const STRING typed = fromFltk(text).toAnsi();
                // The typed text is converted to 8-bit and its first byte is sent as msgChar.
                // FLTK's own handling runs only if both messages ask for it.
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
            if (self->translateAccelerator(Message{msgKeyDown, static_cast<uintptr_t>(keyShortcut()), 0}))
                return finish(1);
            // F1 sends msgHelp with the id of the control under the pointer or with the focus,
            // else the window's own id.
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
                    // Escape in a popup always becomes command 2, a click.
                    send(msgCommand, makeCommandParam(2, ncClicked), reinterpret_cast<intptr_t>(cancel ? cancel : self));
                    return finish(1);
                }
                if (key == FL_Enter || key == FL_KP_Enter) {
                    BasicWindow* button = defaultButton(self);
                    // A disabled default button swallows Enter.
                    if (button && !button->isEnabled()) return finish(1);
                    // Without a default button, Enter becomes command 1, with child 1 or the popup
                    // as the control.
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
            // Focus changes reach FLTK only when the handler asks for default processing.
            if (send(msgFocus)) return finish(base(event));
            return finish(1);
        case FL_UNFOCUS:
            if (send(msgLostFocus)) return finish(base(event));
            return finish(1);
        case FL_SHOW: {
            // FLTK shows or hides the widget first; then msgShow reports 1 or 0.
            const int r = base(event);
            send(msgShow, 1);
            return finish(r);
        }
        case FL_HIDE: {
            const int r = base(event);
            send(msgShow, 0);
            return finish(r);
        }
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
            if (const int r = base(event)) return finish(r);
            // Top-level windows accept drag events so a drop can reach them.
            return finish(topLevel ? 1 : 0);
        case FL_DND_RELEASE:
            if (const int r = base(event)) return finish(r);
            dndReleased = topLevel;
            return finish(topLevel ? 1 : 0);
        case FL_PASTE:
            if (dndReleased) {
                dndReleased = false;
                // The text belongs to FLTK's event, so the drop is handled synchronously.
                send(msgDropFiles, 0, reinterpret_cast<intptr_t>(Fl::event_text()));
                return finish(1);
            }
            return finish(base(event));
        default:
            return finish(base(event));
    }
}

void WindowBridge::draw(CallbackWindow& window, Fl_Widget* widget, const std::function<void()>& drawBox,
                        const std::function<void()>& drawChildren) {
    const bool clip = !widget->as_window();
    // Non-window widgets share their window's drawing surface and are clipped to their own box.
    if (clip) fl_push_clip(widget->x(), widget->y(), widget->w(), widget->h());
    window.nesting_++;
    // The box is drawn only when the erase handler asks for default processing.
    if (window.windowProcedure(Message{msgEraseBackground, 0, 0})) drawBox();
    window.windowProcedure(Message{msgPaint, 0, 0});
    window.nesting_--;
    if (clip) fl_pop_clip();
    // Children are drawn only if the widget is still this window's, since painting may have
    // destroyed it.
    if (window.handle() == widget) drawChildren();
    window.releaseIfDestroyed();
}

void WindowBridge::resized(CallbackWindow& window, int width, int height) {
    // sendMessage keeps deletion deferred until the handler returns.
    window.sendMessage(msgSize, static_cast<uintptr_t>(width), height);
}

void WindowBridge::closeRequested(Fl_Widget*, void* data) {
    auto* window = static_cast<CallbackWindow*>(data);
    // The data pointer may name a window that is gone, so it is checked against the registry
    // before use.
    if (!CallbackWindow::isRegistered(window) || window->isDestroyed()) return;
    window->close();
}

}  // namespace paneo
