// Background colours and BasicWindow: the widget a window object creates, its caption, state,
// geometry, appearance and the parent/owner relations.
#include "paneo/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

#include "paneo/Bridge.h"
#include "paneo/Layout.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {

// ---------------------------------------------------------------------------------------------
// Background and font

bool Background::color(unsigned& flColor) const {
    // Translates the background description into an FLTK colour. A false result means there is
    // nothing to paint, so applyToWidget and handleEraseBackground leave the widget's own colour
    // in place.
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
            // Only indices 0 to 4 have an entry. Any other index, including the null brush that
            // would follow black, reports no colour.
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
            // The bound is taken from the table itself, so adding a role widens the valid range.
            // Negative or too large indices report no colour.
            if (index < 0 || index >= static_cast<int>(sizeof system / sizeof system[0])) return false;
            flColor = system[index];
            return true;
        }
    }
    // Reached only for a kind value outside the enumerators handled above.
    return false;
}

// ---------------------------------------------------------------------------------------------
// BasicWindow

namespace {

// Put on a widget while it is being detached, so a callback FLTK fires later runs this empty
// function instead of reaching the object.
void ignoreCallback(Fl_Widget*, void*) {}

// Lets the FLTK widget of a CallbackWindow forget its object.
void clearBridgeTarget(Fl_Widget* w) {
    // Each bridged class is a separate template instantiation, so the widget is tried against all
    // four; a plain FLTK widget matches none and is left alone. With target cleared, the widget's
    // handle and draw fall back to the FLTK base, and its destructor no longer calls widgetGone.
    if (auto* a = dynamic_cast<BridgedWindow*>(w)) a->target = nullptr;
    else if (auto* b = dynamic_cast<BridgedGroup*>(w)) b->target = nullptr;
    else if (auto* c = dynamic_cast<BridgedScroll*>(w)) c->target = nullptr;
    else if (auto* d = dynamic_cast<BridgedMenuWindow*>(w)) d->target = nullptr;
}

// True only for an FLTK window without a parent group, whose coordinates are therefore screen
// coordinates. as_window is not const, hence the const_cast.
bool isTopLevelWidget(const Fl_Widget* w) { return w && const_cast<Fl_Widget*>(w)->as_window() && !w->parent(); }

}  // namespace

BasicWindow::BasicWindow() = default;

BasicWindow::~BasicWindow() {
    // The owned list is moved out first. forget calls made while the owned objects are deleted
    // then find nothing to erase here during the loop.
    std::vector<BasicWindow*> owned;
    owned.swap(owned_);
    children_.clear();
    // Back pointers to this object are cut before the deletion, so the owned objects do not try to
    // unlist themselves from an object already being destroyed.
    for (BasicWindow* o : owned) {
        if (o->parent_ == this) o->parent_ = nullptr;
        if (o->owner_ == this) o->owner_ = nullptr;
    }
    // Deleted in reverse order, the last adopted first. Only then does this object leave its own
    // parent's and owner's lists and let go of its widget.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
    if (parent_) parent_->forget(this);
    if (owner_) owner_->forget(this);
    detachWidget();
}

// Removes every occurrence from both lists. It neither deletes the object nor clears its back
// pointers.
void BasicWindow::forget(BasicWindow* object) {
    children_.erase(std::remove(children_.begin(), children_.end(), object), children_.end());
    owned_.erase(std::remove(owned_.begin(), owned_.end(), object), owned_.end());
}

void BasicWindow::adopt(BasicWindow* object) {
    // Null and duplicates are ignored. An object that already has an owner keeps that owner,
    // although it now also sits in this list.
    if (!object || owns(object)) return;
    owned_.push_back(object);
    if (!object->owner_) object->owner_ = this;
}

bool BasicWindow::owns(const BasicWindow* object) const {
    return std::find(owned_.begin(), owned_.end(), object) != owned_.end();
}

bool BasicWindow::create(BasicWindow* parent) {
    // A second call changes nothing and reports success. A null parent keeps a parent set earlier.
    if (handle_) return true;
    if (parent) parent_ = parent;
    // A child-style window needs its parent's container group, so creation fails without a created
    // parent.
    Fl_Group* group = (style & wsChild) && parent_ ? parent_->childGroup() : nullptr;
    if ((style & wsChild) && !group) return false;
    // FLTK adds a new widget to the current group on its own. The current group is cleared while
    // the widget is built, so it is added only explicitly below, and the previous group is
    // restored afterwards.
    Fl_Group* const savedCurrent = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_Widget* widget = createWidget(group);
    Fl_Group::current(savedCurrent);
    if (!widget) return false;
    handle_ = widget;
    if (group) group->add(widget);
    applyToWidget();
    Size size{rect_.width, rect_.height};
    // A missing size is taken from the caption. A caption measuring 40×14 gives 56×22 when scaled
    // leaves its argument unchanged.
    if (size.width <= 0 || size.height <= 0) {
        const Size natural = captionSize();
        if (size.width <= 0) size.width = natural.width;
        if (size.height <= 0) size.height = natural.height;
    }
    // A child is placed at its stored position plus the parent container's origin. It joins both
    // children_ and owned_, and takes the parent as owner if it has none.
    if (group) {
        const Point origin = parentOrigin();
        widget->resize(origin.x + rect_.left, origin.y + rect_.top, size.width, size.height);
        parent_->children_.push_back(this);
        if (!parent_->owns(this)) parent_->owned_.push_back(this);
        if (!owner_) owner_ = parent_;
    } else {
        int x = rect_.left, y = rect_.top;
        // A top-level window without an explicit position is centred and clamped at 0: a 1000 px
        // wide window on an 800 px screen goes to x 0.
        if (!positionSet_) {
            x = std::max(0, (Fl::w() - size.width) / 2);
            y = std::max(0, (Fl::h() - size.height) / 2);
        }
        widget->resize(x, y, size.width, size.height);
    }
    rect_.width = size.width;
    rect_.height = size.height;
    // Hidden and disabled styles are applied only once the widget exists. enable also records
    // enabled_.
    if (style & wsHidden) widget->hide();
    if (style & wsDisabled) enable(false);
    return true;
}

// Copies the stored caption, font, background and enabled state onto the widget. It runs at
// creation and after every background change.
void BasicWindow::applyToWidget() {
    Fl_Widget* w = handle_;
    if (!w) return;
    if (!caption_.empty() && captionIsLabel()) w->copy_label(toFltk(caption_).c_str());
    const WindowFont f = effectiveFont();
    // With no font set anywhere up the chain, the label size still follows the scale factor.
    if (f.isSet()) {
        w->labelfont(f.face);
        w->labelsize(f.size);
    } else {
        w->labelsize(scaled(FL_NORMAL_SIZE));
    }
    unsigned color;
    if (background_.color(color)) {
        w->color(color);
        // A widget without a box paints no background, so the colour would never show; it gets a
        // flat box. Windows are skipped.
        if (w->box() == FL_NO_BOX && !w->as_window()) w->box(FL_FLAT_BOX);
    }
    // Only deactivates. Re-enabling goes through enable.
    if (!enabled_) w->deactivate();
}

void BasicWindow::destroyHandle() { detachWidget(); }

void BasicWindow::detachWidget() {
    // Every link from the widget back to this object is cut before FLTK deletes it.
    // Fl::delete_widget defers the deletion until the event loop is idle, so a widget still inside
    // its own handle() survives until that call returns.
    Fl_Widget* w = handle_;
    if (!w) return;
    handle_ = nullptr;
    clearBridgeTarget(w);
    w->user_data(nullptr);
    w->callback(ignoreCallback);
    if (Fl_Group* g = w->parent()) g->remove(w);
    if (isTopLevelWidget(w)) w->hide();
    Fl::delete_widget(w);
}

// Gives the parent container's position in window coordinates. The children of a window use that
// window's own coordinates, so a window container gives 0,0.
Point BasicWindow::parentOrigin() const {
    if (!parent_ || !parent_->handle_) return Point{0, 0};
    Fl_Group* g = parent_->childGroup();
    if (!g || g->as_window()) return Point{0, 0};
    // A scroll shifts the origin by its scroll position. A scroll at x 10, scrolled 30 px to the
    // right, gives x −20.
    if (auto* scroll = dynamic_cast<Fl_Scroll*>(g)) return Point{g->x() - scroll->xposition(), g->y() - scroll->yposition()};
    return Point{g->x(), g->y()};
}

STRING BasicWindow::getText() const {
    // Once created, the widget's label is returned; before that, the stored caption.
    if (handle_ && handle_->label() && captionIsLabel()) return fromFltk(handle_->label());
    return caption_;
}

void BasicWindow::setText(const STRING& text) {
    caption_ = text;
    if (handle_ && captionIsLabel()) {
        handle_->copy_label(toFltk(text).c_str());
        // Fl_Window declares its own copy_label, which also sets the title. Calling it through the
        // window pointer reaches that version.
        if (Fl_Window* win = handle_->as_window()) win->copy_label(toFltk(text).c_str());
        // The parent is redrawn so the area of an old, longer label is repainted as well.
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

// Before creation this reports the requested state; afterwards, FLTK's active flag.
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
    if (Fl_Window* w = handle_->as_window()) {
        w->show();
    }
}

void BasicWindow::focus() {
    if (!handle_) return;
    // A top-level window is brought forward with show. Any other widget asks FLTK for keyboard
    // focus.
    if (Fl_Window* w = handle_->as_window(); w && !handle_->parent()) w->show();
    else handle_->take_focus();
}

void BasicWindow::invalidate(bool) {
    if (!handle_) return;
    handle_->redraw();
    // The argument is ignored. The parent's area under the widget is damaged too, so the
    // background behind a box-less widget is repainted.
    if (handle_->parent()) handle_->parent()->damage(FL_DAMAGE_ALL, handle_->x(), handle_->y(), handle_->w(), handle_->h());
}

void BasicWindow::move(int x, int y, int width, int height) {
    // The position is stored even before creation. positionSet_ keeps create from centring the
    // window. A non-positive size is replaced by the caption size only once a widget exists.
    positionSet_ = true;
    rect_.left = x;
    rect_.top = y;
    rect_.width = width;
    rect_.height = height;
    if (!handle_) return;
    if (width <= 0 || height <= 0) {
        const Size natural = captionSize();
        if (width <= 0) width = natural.width;
        if (height <= 0) height = natural.height;
        rect_.width = width;
        rect_.height = height;
    }
    // A top-level window takes screen coordinates; a child takes coordinates relative to its
    // parent's container.
    if (isTopLevelWidget(handle_)) {
        handle_->resize(x, y, width, height);
    } else {
        const Point origin = parentOrigin();
        handle_->resize(origin.x + x, origin.y + y, width, height);
    }
}

void BasicWindow::moveTo(int x, int y) {
    // Keeps the current size.
    const Rect r = rect();
    move(x, y, r.width, r.height);
}

Rect BasicWindow::rect() const {
    if (!handle_) return rect_;
    // The inverse of move: a child's position is reported relative to its parent's container.
    if (isTopLevelWidget(handle_)) return Rect{handle_->x(), handle_->y(), handle_->w(), handle_->h()};
    const Point origin = parentOrigin();
    return Rect{handle_->x() - origin.x, handle_->y() - origin.y, handle_->w(), handle_->h()};
}

Rect BasicWindow::placedRect() const {
    Rect r = rect();
    // Asks the X server where the window really is. Without a display, or for an unshown or child
    // window, the FLTK values are returned.
    if (!handle_ || !isTopLevelWidget(handle_) || !fl_display) return r;
    Fl_Window* w = handle_->as_window();
    if (!w || !w->shown()) return r;
    // A round trip: every move asked for before it has been carried out.
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's origin into root-window coordinates. On failure, the FLTK values
    // stay.
    if (XTranslateCoordinates(fl_display, fl_xid(w), RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child)) {
        r.left = x;
        r.top = y;
    }
    return r;
}

Size BasicWindow::clientSize() const {
    if (!handle_) return Size{rect_.width, rect_.height};
    return Size{handle_->w(), handle_->h()};
}

Size BasicWindow::captionSize() const {
    const WindowFont f = effectiveFont();
    const int face = f.isSet() ? f.face : FL_HELVETICA;
    const int size = f.isSet() ? f.size : scaled(FL_NORMAL_SIZE);
    int w = 0, h = 0;
    const std::string text = toFltk(caption_);
    // Fonts can be measured only with an open display. Without one, half the font size is assumed
    // per byte: 10 bytes at size 14 give 70×14 before padding.
    if (fl_display || Fl::first_window()) {
        fl_font(face, size);
        fl_measure(text.c_str(), w, h, 0);
    } else {
        w = static_cast<int>(text.size()) * size / 2;
        h = size;
    }
    return Size{w + scaled(16), h + scaled(8)};
}

void BasicWindow::setToolTip(const STRING& text) {
    if (!handle_) return;
    // Before creation the text is dropped, not stored. Empty text removes the tip.
    if (text.empty()) handle_->copy_tooltip(nullptr);
    else handle_->copy_tooltip(toFltk(text).c_str());
}

void BasicWindow::setBackground(const Background& bg) {
    background_ = bg;
    if (handle_) {
        applyToWidget();
        handle_->redraw();
    }
}

void BasicWindow::setFont(const WindowFont& font) {
    font_ = font;
    // An unset font only changes the stored value; the widget keeps its current label font.
    if (handle_ && font.isSet()) {
        handle_->labelfont(font.face);
        handle_->labelsize(font.size);
        // Without a box the widget does not clear what lies beneath its caption: its window
        // repaints the area instead.
        if (handle_->box() == FL_NO_BOX && !handle_->as_window()) handle_->redraw_label();
        else handle_->redraw();
    }
}

WindowFont BasicWindow::effectiveFont() const {
    // Takes the first font set on this object or a parent. The walk stops at a top-level window,
    // so a font does not pass from one top-level window to another through parent_.
    for (const BasicWindow* w = this; w; w = w->parent_) {
        if (w->font_.isSet()) return w->font_;
        if (w->handle_ && isTopLevelWidget(w->handle_)) break;
    }
    return WindowFont{};
}

BasicWindow* BasicWindow::findChild(int controlId) {
    // Depth-first and including this object itself. The first match in children_ order wins.
    if (id == controlId) return this;
    for (BasicWindow* c : children_) {
        if (BasicWindow* found = c->findChild(controlId)) return found;
    }
    return nullptr;
}

BasicWindow* BasicWindow::findByHandle(const Fl_Widget* widget) {
    if (!widget) return nullptr;
    // Searches only this object and children_ recursively, so owned windows that are not children
    // are not found.
    if (handle_ == widget) return this;
    for (BasicWindow* c : children_) {
        if (BasicWindow* found = c->findByHandle(widget)) return found;
    }
    return nullptr;
}

CallbackWindow* BasicWindow::notifyTarget() const {
    // Starts at the parent, so this object is never its own target, even when it is a
    // CallbackWindow.
    for (BasicWindow* w = parent_; w; w = w->parent_) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(w)) return cw;
    }
    return nullptr;
}

BasicWindow* BasicWindow::topLevel() {
    BasicWindow* w = this;
    while (w->parent_ && (w->style & wsChild)) w = w->parent_;
    return w;
}

void BasicWindow::setLayoutManager(std::unique_ptr<LayoutManager> manager) { layoutManager_ = std::move(manager); }
void BasicWindow::setLayoutData(std::unique_ptr<LayoutData> data) { layoutData_ = std::move(data); }

void BasicWindow::layoutChildren(Size client) {
    // Without a layout manager, the children keep the positions they have.
    if (layoutManager_) layoutManager_->layoutWindows(children_, client);
}

}  // namespace paneo
