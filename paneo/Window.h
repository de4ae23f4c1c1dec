// The paneo window family over FLTK: ForeignWindow (a widget it does not own), BasicWindow (a window
// the system creates: style, id, caption, geometry, parent, owner, owned objects, child windows,
// background, font, layout), and CallbackWindow, whose messages go to handler slots and whose
// results (ProcessStatus) say what happens next.
//
// Geometry is in pixels relative to the parent's client area (top-level windows: the screen).
// Everything here runs on the window thread only; workers post messages (MessageQueue.h).
//
// Lifetime: a window goes only through destroyWindow (close box, handleClose, handleOk/Cancel).
// When the outermost message being handled for it has returned, it leaves its parent's lists and
// is deleted by whoever owns it: the parent or owner that adopted it (controls and child windows
// created inside a parent are adopted automatically), or itself when setDeleteWhenDestroyed was
// set. Objects nobody owns (a popup on the caller's stack) stay alive to be read after the close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "paneo/Message.h"
#include "paneo/Style.h"

class Fl_Widget;
class Fl_Group;

namespace paneo {

using tix::STRING;

class CallbackWindow;
class LayoutManager;
struct LayoutData;
class ToolTipWindow;

// Background of a window or control (the names of the GUI definition file map onto these).
struct Background {
    enum Kind { NoBackground, Stock, SystemColor, Solid };
    Kind kind = NoBackground;
    int index = 0;          // stock brush 0..6 or system colour 0..20
    uint8_t red = 0, green = 0, blue = 0;  // Solid
    bool isSet() const { return kind != NoBackground; }
    // The FLTK colour; false for None and for the null brush (nothing is painted).
    bool color(unsigned& flColor) const;
};

// A font as FLTK knows it: face (FLTK font index) and size in pixels (already scaled).
struct WindowFont {
    int face = 0;
    int size = 0;  // 0: not set
    bool isSet() const { return size > 0; }
};

// A window handle this object does not own.
class ForeignWindow {
public:
    explicit ForeignWindow(Fl_Widget* handle = nullptr) : handle_(handle) {}
    virtual ~ForeignWindow() = default;
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    Fl_Widget* handle() const { return handle_; }

protected:
    Fl_Widget* handle_;
};

class BasicWindow : public ForeignWindow {
public:
    BasicWindow();
    // Deletes the owned objects (last first) and the widget when it still exists.
    ~BasicWindow() override;

    // --- configuration, kept in the object and applied on creation ---
    uint32_t style = 0;
    int id = -1;
    void setStyle(uint32_t s) { style = s; }
    uint32_t getStyle() const { return style; }
    int getId() const { return id; }
    void setId(int newId) { id = newId; }

    // Creates the widget inside parent (a top-level window when parent is null). The object is
    // appended to the parent's child windows when it has the child style. False on failure.
    virtual bool create(BasicWindow* parent);
    bool isCreated() const { return handle_ != nullptr; }
    // Destroys the widget only (controls); windows use CallbackWindow::destroyWindow.
    virtual void destroyHandle();

    // --- caption / text (Windows-1252 or UTF-8 tagged STRING; converted at the FLTK boundary) ---
    virtual STRING getText() const;
    virtual void setText(const STRING& text);
    const STRING& caption() const { return caption_; }

    // --- state ---
    void enable(bool on = true);
    void disable() { enable(false); }
    bool isEnabled() const;
    virtual void show();
    virtual void hide();
    bool isVisible() const;
    // Shows a minimised window again; a maximised top-level window returns to its normal rectangle.
    virtual void restore();
    // Top-level windows are activated (raised and given the keyboard focus); controls take the focus.
    virtual void focus();
    // Repaints; a child window also repaints the matching rectangle of its parent.
    void invalidate(bool erase = true);

    // --- geometry ---
    // Position relative to the parent's client area; width or height 0 is sized from the caption.
    void move(int x, int y, int width, int height);
    void moveTo(int x, int y);
    Rect rect() const;          // relative to the parent's client area (top-level: screen)
    // A shown top-level window's place as the X server has it now. rect() follows the server only
    // once its configure events are handled, and a window just shown is still at the place it was
    // asked for, before the toolkit kept its caption on the screen.
    Rect placedRect() const;
    // The area inside the window's own scroll bars.
    virtual Size clientSize() const;
    bool hasPosition() const { return positionSet_; }
    // Natural size of the caption text plus padding (pixels).
    Size captionSize() const;

    // --- help ---
    // The form the window was built from; empty for controls and windows made in code.
    const STRING& formName() const { return formName_; }
    void setFormName(const STRING& name) { formName_ = name; }
    // The text FLTK shows when the mouse rests on the created widget; empty removes it.
    void setToolTip(const STRING& text);

    // --- appearance ---
    void setBackground(const Background& bg);
    const Background& background() const { return background_; }
    void setFont(const WindowFont& font);
    // The window's font, else the parent's; unset when none up the chain has one.
    WindowFont effectiveFont() const;

    // --- relations ---
    BasicWindow* parent() const { return parent_; }
    BasicWindow* owner() const { return owner_; }
    void setOwner(BasicWindow* owner) { owner_ = owner; }
    // Top-level windows: the window that results 2 and 3 forward to (no FLTK parent). Not in its lists.
    void setParentWindow(BasicWindow* parent) { parent_ = parent; }
    // Takes ownership: the object is deleted with this window (or when removed as a child).
    void adopt(BasicWindow* object);
    bool owns(const BasicWindow* object) const;
    const std::vector<BasicWindow*>& ownedObjects() const { return owned_; }
    const std::vector<BasicWindow*>& childWindows() const { return children_; }
    // Depth-first in creation order; this window itself when its id matches.
    BasicWindow* findChild(int controlId);
    BasicWindow* findByHandle(const Fl_Widget* widget);
    // The CallbackWindow that receives this window's notifications (its nearest CallbackWindow parent).
    CallbackWindow* notifyTarget() const;
    // The top-level window that contains this one.
    BasicWindow* topLevel();

    // --- layout (forms) ---
    LayoutManager* layoutManager() const { return layoutManager_.get(); }
    void setLayoutManager(std::unique_ptr<LayoutManager> manager);
    LayoutData* layoutData() const { return layoutData_.get(); }
    void setLayoutData(std::unique_ptr<LayoutData> data);
    // Runs the layout manager over the child windows with the given client size.
    void layoutChildren(Size client);
    void layoutChildren() { layoutChildren(clientSize()); }
    // True for windows whose content is scrolled (ScrollFrame); the table layout uses it.
    virtual bool isScrolling() const { return false; }
    // True for containers that build their own children from the GUI definition.
    virtual bool isContainer() const { return false; }
    // The FLTK group that holds this window's child widgets (null for plain controls).
    virtual Fl_Group* childGroup() const { return nullptr; }
    // False for controls whose caption is their content (edits) rather than a label.
    virtual bool captionIsLabel() const { return true; }

    // Removes the object from the child and owned lists without deleting it.
    void forget(BasicWindow* object);

protected:
    // Makes the widget (positioned later by create). Controls and windows override it.
    virtual Fl_Widget* createWidget(Fl_Group* parentGroup) = 0;
    // Applies caption, font, background and enabled state to a freshly created widget.
    virtual void applyToWidget();
    // Origin of the parent's client area in the coordinates FLTK uses for child widgets.
    Point parentOrigin() const;
    void detachWidget();

    STRING caption_;
    STRING formName_;
    Rect rect_{0, 0, 0, 0};
    bool positionSet_ = false;
    bool sizeSet_ = false;
    Background background_;
    WindowFont font_;
    BasicWindow* parent_ = nullptr;
    BasicWindow* owner_ = nullptr;
    std::vector<BasicWindow*> owned_;
    std::vector<BasicWindow*> children_;
    std::unique_ptr<LayoutManager> layoutManager_;
    std::unique_ptr<LayoutData> layoutData_;
    bool enabled_ = true;
    bool hiddenByStyle_ = false;

    friend class CallbackWindow;
};

// The window's own scroll bars.
enum ScrollBarKind : int { sbHorz = 0, sbVert = 1 };

class CodedScrollbar;

// The link of the window registry: a doubly linked list of every CallbackWindow in creation order.
class ListEntry {
public:
    ListEntry* previousEntry = nullptr;
    ListEntry* nextEntry = nullptr;
};

class CallbackWindow : public BasicWindow, public ListEntry {
public:
    CallbackWindow();
    ~CallbackWindow() override;

    // --- handler slots (see Message.h for what each receives); defaults as the layer defines ---
    // Destroys owned objects and child windows (last first), then the window itself. False when a
    // child refused, which stops the close.
    virtual bool destroyWindow();
    virtual const char* getClassName() const;
    virtual bool canClose();
    virtual void removeChild(BasicWindow* window, bool keep);
    virtual ProcessStatus handleCreate();
    virtual void bindControls();
    virtual ProcessStatus handleClose();
    virtual ProcessStatus handleDestroy();
    virtual ProcessStatus handleShow();
    virtual ProcessStatus handleHide();
    virtual void handleMdiActivate();
    virtual ProcessStatus handleEraseBackground();
    virtual ProcessStatus handleRepaint();
    virtual ProcessStatus handleEditChange(int id);
    virtual ProcessStatus handleButtonClick(int id);
    virtual ProcessStatus handleSelectionChange(int id);
    virtual ProcessStatus handleNotifyCommand(int code, int id);
    virtual ProcessStatus handleCommand(int id);
    virtual ProcessStatus handleScrollCommand(int id);
    virtual ProcessStatus handleVertScroll(int code, int position, BasicWindow* control);
    virtual ProcessStatus handleHorizScroll(int code, int position, BasicWindow* control);
    virtual ProcessStatus handleCaptureChanged();
    virtual ProcessStatus handleMouseMove(uint32_t keys, Point point);
    virtual ProcessStatus handleLeftButton(uint32_t message, uint32_t keys, Point point);
    virtual ProcessStatus handleRightButton(uint32_t message, uint32_t keys, Point point);
    virtual ProcessStatus handleResize(Size size);
    virtual void handleFileDrop(const STRING& path, int index, int count);
    virtual void handleFind(const STRING& text);
    virtual void handleReplace(const STRING& text, const STRING& replacement);
    virtual ProcessStatus handleDdeInitiate(const STRING& application, const STRING& topic);
    virtual ProcessStatus handleDdeExecute(const STRING& command);
    virtual ProcessStatus handleHelp(int context, int id);
    virtual void handleTimer();
    virtual ProcessStatus handleFocus();
    virtual ProcessStatus handleKeyDown(int key);
    virtual ProcessStatus handleKeyUp(int key);
    virtual ProcessStatus handleChar(int character);
    virtual ProcessStatus handleLostFocus();
    virtual ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Result 1: FLTK's own handling of the event that is being dispatched (nothing for messages
    // that did not come from FLTK). Returns the reply value.
    virtual intptr_t defaultProcessing(const Message& message);
    virtual void handleTreeDragMove(Point point);
    virtual void handleTreeDrop(BasicWindow* tree, int sourceItem, int targetItem);
    // Offers a key message to the application's accelerator table; true when it was translated.
    // The command goes to this window. Key presses in any window of the program are offered to the
    // window of the innermost running message loop (the application's main window while its loop
    // runs), so a window without owner or parent still reaches the main window's shortcuts.
    virtual bool translateAccelerator(const Message& message);

    // --- the window procedure ---
    // Dispatches one message to its slot and applies the result. Returns true when the caller
    // should run FLTK's default handling of the event. Exceptions escaping a handler are shown
    // in the "Error" box and the message counts as processed.
    bool windowProcedure(const Message& message);
    // False for what a window must not hand on to its parent: a button click in a top-level window.
    bool mayPassOn(const Message& message) const;
    // Sends a message synchronously (window thread); returns the reply value.
    intptr_t sendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void setReplyValue(intptr_t value) { replyValue_ = value; }

    // Asks the window to close (as its close box does).
    void close();

    // The message loop (the application's and every modal popup's): dispatches FLTK events and
    // posted messages until *endFlag is set (null: never) or the quit message arrives. The
    // window's nesting counter stays raised meanwhile, so the object outlives its destruction
    // until the loop has returned; call releaseIfDestroyed() afterwards.
    void runMessageLoop(const bool* endFlag);
    // The window of the innermost message loop running (null when none runs).
    static CallbackWindow* loopWindow();
    // Completes a destruction that was deferred by nesting; may delete the object.
    void releaseIfDestroyed();

    // --- timers: id 1 reaches handleTimer; id 2 belongs to the help tip ---
    void setTimer(int timerId, unsigned milliseconds);
    void killTimer(int timerId);

    // --- window state in the settings store; the section is the caption text ---
    void saveWindowState();
    void restoreWindowState();
    void restorePosition();
    // A window whose caption changes (a file name in it) keeps its state under a fixed section.
    void setStateSection(const STRING& section) { stateSection_ = section; }
    std::string stateSection() const;
    bool isMinimized() const;
    // Set by maximize(); cleared when the window is restored to normal (restore(), or resized by the
    // user or the window manager to clearly less than the maximised size).
    bool isMaximized() const { return maximized_; }
    void minimize();
    void maximize();
    void restore() override;

    // --- activation ---
    // Raises a top-level window and gives it the keyboard focus (through the window manager when
    // one runs); other windows take the focus.
    void focus() override;
    // The top-level window object that has the keyboard focus, or null when none of this
    // program's windows has it.
    static CallbackWindow* foregroundWindow();

    // --- flashing (a count-in): FLTK cannot flash a title bar, so a flashed window shows a frame in
    // the selection colour around its client area and asks for attention with the window
    // manager's urgency hint ---
    // invert true: toggles between flashed and normal; false: back to normal.
    void flashWindow(bool invert);
    bool isFlashed() const { return flashed_; }

    // --- mouse capture: while the window holds it, dragging goes to it even outside its area ---
    // The previous holder (another window) receives handleCaptureChanged. The capture is lost, with
    // handleCaptureChanged, on releaseCapture, when another window takes it, when the holder is
    // hidden or destroyed, and when a button is pressed in another window.
    void setCapture();
    static void releaseCapture();
    static CallbackWindow* captureWindow();
    bool hasCapture() const { return captureWindow() == this; }

    // --- the window's own scroll bars, at its right and bottom edges inside its area. Their
    // actions arrive as msgVertScroll / msgHorizScroll without a control (handleVertScroll /
    // handleHorizScroll with control null), with the scroll codes of Message.h. The client area
    // (clientSize, layout) excludes a shown bar. ---
    void showScrollBar(ScrollBarKind bar, bool show);
    bool isScrollBarShown(ScrollBarKind bar) const;
    // Range minimum..maximum (inclusive); page: the visible part, also the page step.
    void setScrollRange(ScrollBarKind bar, int minimum, int maximum, int page = 1);
    void setScrollPos(ScrollBarKind bar, int position);
    int getScrollPos(ScrollBarKind bar) const;
    Size clientSize() const override;

    // --- help tip ---
    void showHelpTip(const STRING& text, Point screenPoint);
    void closeHelpTip();
    ToolTipWindow* helpTip() const { return helpTip_; }

    // --- flags ---
    bool isDestroyed() const { return destroyed_; }
    bool isClosing() const { return closing_; }
    bool notificationsEnabled() const { return notificationsEnabled_; }
    void enableNotifications(bool on = true) { notificationsEnabled_ = on; }
    bool dialogNavigation() const { return dialogNavigation_; }
    void enableDialogNavigation(bool on = true) { dialogNavigation_ = on; }
    int nesting() const { return nesting_; }
    // When set, the object deletes itself once its window is destroyed and nobody owns it.
    void setDeleteWhenDestroyed(bool on) { deleteWhenDestroyed_ = on; }
    uint64_t serial() const { return serial_; }

    // The registry.
    static CallbackWindow* firstWindow();
    static CallbackWindow* nextWindow(const CallbackWindow* window);
    static size_t windowCount();
    static CallbackWindow* fromSerial(uint64_t serial);
    static CallbackWindow* fromWidget(const Fl_Widget* widget);
    static bool isRegistered(const CallbackWindow* window);

    // Shift/control/alt state of the last input event seen by this window.
    uint32_t keyState() const { return keyState_; }

    // Creates the window; a window that is not being built from a form then gets handleCreate
    // (forms get it at the end of their build).
    bool create(BasicWindow* parent) override;
    // Set by the form builder while it builds this window.
    void setBuildingFromForm(bool on) { buildingFromForm_ = on; }

    // Called by the FLTK bridge: the widget went away underneath the object (FLTK deleted it).
    void widgetGone();
    Fl_Group* childGroup() const override;

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    // Routes a message to its slot; the status before send/post is applied.
    virtual ProcessStatus dispatch(const Message& message);
    // The top-level FLTK window kind this class needs (popup, overlapped, tool).
    enum class Frame { Popup, Overlapped, Tool, ToolTip };
    virtual Frame frameKind() const { return Frame::Popup; }
    // Marks the window destroyed and sends the destroy message (the widget then goes away).
    void destroyHandleAndNotify();
    // Places the window's own scroll bars at the edges of its widget.
    void placeScrollBars();
    // Lets go of the scroll bar widgets before the window's widget goes.
    void dropScrollBars();
    // The capture ends for this window (it is hidden or destroyed, or another window was pressed).
    void loseCapture();
    // After the outermost dispatch of a destroyed window: out of the parent's and owner's lists.
    void finishDestruction();

    const Message* currentMessage_ = nullptr;
    bool runDefault_ = false;

private:
    struct TimerSlot;
    std::vector<std::unique_ptr<TimerSlot>> timers_;
    intptr_t replyValue_ = 0;
    int nesting_ = 0;
    bool destroyed_ = false;
    bool closing_ = false;
    bool notificationsEnabled_ = true;
    bool dialogNavigation_ = false;
    bool deleteWhenDestroyed_ = false;
    bool maximized_ = false;
    bool buildingFromForm_ = false;
    bool flashed_ = false;
    Rect normalRect_;
    Size maximizedSize_;
    CodedScrollbar* scrollBars_[2] = {nullptr, nullptr};
    struct ScrollSetting {
        int minimum = 0, maximum = 100, page = 1, position = 0;
        bool shown = false;
    };
    ScrollSetting scrollSettings_[2];
    void setUrgencyHint(bool on);
    uint32_t keyState_ = 0;
    ToolTipWindow* helpTip_ = nullptr;
    uint64_t serial_ = 0;
    STRING stateSection_;

    static void timerCallback(void* data);
    static void activateLater(void* data);
    void updateKeyState();
    friend class WindowBridge;
};

}  // namespace paneo
