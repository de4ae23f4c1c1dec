// Wrappers of the standard controls over FLTK widgets. A control reports to its notify target (the
// nearest CallbackWindow parent: a form, FrameChild or ScrollFrame) as the window procedure expects:
// clicks, selection changes and edits as msgCommand with a notification code, scroll bars, track
// bars and up-down buttons as msgVertScroll / msgHorizScroll. Indices are 0-based; -1 means none.
// Window thread only.
#pragma once

#include <string>
#include <vector>

#include "paneo/Window.h"

class Fl_Image;
class Fl_Tree_Item;

namespace paneo {

class ControlWindow : public BasicWindow {
public:
    // Sends a control notification (msgCommand) to the notify target.
    void notify(int code);
    // Sends a scroll message to the notify target.
    void notifyScroll(bool vertical, int code, int position);

protected:
    static void widgetCallback(Fl_Widget* widget, void* data);
    // What the widget's callback means; default: a click.
    virtual void onWidgetCallback();
    // Connects the callback and common style bits to a freshly made widget.
    Fl_Widget* prepare(Fl_Widget* widget);
};

class Label : public ControlWindow {
public:
    // Column mode (a header over a list): the caption's tab-separated parts are drawn left-aligned
    // at these widths in pixels, each clipped to its column, starting at offset pixels from the
    // left edge. An empty list returns to the plain label.
    void setColumns(const std::vector<int>& widths, int offset);

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
};

class Button : public ControlWindow {
public:
    // Check state: 0 clear, 1 checked.
    virtual int getCheck() const;
    virtual void setCheck(int state);
    bool isChecked() const { return getCheck() != 0; }
};

// Transport symbols a push button draws left of its caption, at a size that follows the caption's
// font (and so uiScale), in the palette's symbol colours.
enum class ButtonSymbol : int { none = 0, play, stop, record };
// What a button's colour tells: nothing, a player that runs, a recording under way. The colours
// come from the palette (Palette.h) when the button is drawn.
enum class ButtonLook : int { normal = 0, playing, recording };

class PushButton : public Button {
public:
    // The picture (style wsBitmap); loaded from a .bmp file. Without a picture the button shows its
    // caption and loses the picture style.
    void setBitmapFile(const std::string& path);
    ~PushButton() override;

    void setSymbol(ButtonSymbol symbol);
    ButtonSymbol symbol() const { return symbol_; }
    void setLook(ButtonLook look);
    ButtonLook look() const { return look_; }

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;

private:
    Fl_Image* image_ = nullptr;
    ButtonSymbol symbol_ = ButtonSymbol::none;
    ButtonLook look_ = ButtonLook::normal;
    void applyLook();
};

class CheckBox : public Button {
protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
};

class RadioButton : public Button {
public:
    // Checking a radio button unchecks the others of its group.
    void setCheck(int state) override;
    // The radio buttons of this one's group (siblings from the last group start to the next).
    std::vector<RadioButton*> group();

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    void onWidgetCallback() override;
};

class GroupBox : public Button {
protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
};

// Base of the edit controls.
class EDIT : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    STRING getText() const override;
    void setText(const STRING& text) override;
    void setReadOnly(bool on);
    // Maximum length in bytes (0: unlimited).
    void limitText(int maximum);
    void setSelection(int start, int end);
    // Replaces the selection (or inserts at the cursor).
    void replaceSelection(const STRING& text);

protected:
    void onWidgetCallback() override;
    virtual int changeCode() const { return ncEditChange; }
};

class EditControl : public EDIT {
protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
};

// Multi-line edit: Enter keeps the leading blanks of the current line, words end at the layer's own
// break characters, the length is not limited.
class MemoControl : public EDIT {
public:
    static bool isWordBreak(char c);

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    int changeCode() const override { return ncEditUpdate; }
};

// Shared list operations of combo and list boxes.
class ListControl : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    virtual int addString(const STRING& text) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    virtual STRING itemText(int index) const = 0;
    virtual int getCurSel() const = 0;
    virtual void setCurSel(int index) = 0;
    // Selects the first entry that starts with text (case-insensitive); returns it or -1.
    int selectString(const STRING& text);
    // The first entry that starts with text (case-insensitive), or -1.
    int findString(const STRING& text) const;
    // Fills the control from the GUI definition's items.
    void addItems(const std::vector<STRING>& items);
};

// Every added entry is kept, also one whose text equals another's, so indices always match the
// order of addString; texts are shown verbatim (no menu syntax applies to them).
class ComboBox : public ListControl {
public:
    int addString(const STRING& text) override;
    void clear() override;
    int count() const override;
    STRING itemText(int index) const override;
    int getCurSel() const override;
    void setCurSel(int index) override;
    STRING getText() const override;
    void setText(const STRING& text) override;
    bool isEditable() const { return (style & wsEditable) != 0; }

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    void onWidgetCallback() override;

private:
    std::vector<STRING> items_;  // the entries as added, in order
};

// The rows a ListBox shows when they belong to a document: asked for only while in view.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int rowCount() const = 0;
    virtual STRING rowText(int row) const = 0;
};

// A list of rows with one or several selected (style wsMultipleSelection), drawn by RowTable: only
// the rows in view are drawn, so its size does not slow it down. The rows are its own (addString and
// the like) or, after setRowSource, a document's.
class ListBox : public ListControl {
public:
    int addString(const STRING& text) override;
    int insertString(int index, const STRING& text);
    void deleteString(int index);
    void clear() override;
    int count() const override;
    STRING itemText(int index) const override;
    void setItemText(int index, const STRING& text);
    // Rows from source (which must outlive the list or be replaced first) instead of the list's
    // own; null returns to own rows (none). While a source is set, the row edits above do nothing.
    void setRowSource(const RowSource* source);
    // The source's rows changed: their number and any text. Selection flags stay with row indices.
    void rowsChanged();
    // Single selection: the selected entry. Multiple selection: the first selected entry.
    int getCurSel() const override;
    void setCurSel(int index) override;
    bool isMultiple() const { return (style & wsMultipleSelection) != 0; }
    // Multiple selection.
    int getFirstSelected() const;
    void selectItem(int index, bool on = true);  // adds to the selection
    void clearSelection();
    int getSelCount() const;
    std::vector<int> getSelItems() const;
    bool isSelected(int index) const;
    // Tab stops in dialog units (a quarter of the average character width), as the forms give them.
    void setTabStops(const std::vector<int>& dialogUnits);
    // The column widths in pixels that the tab stops give (the last column: 0, the rest).
    const std::vector<int>& columnWidths() const { return columnWidths_; }
    // Where the first column starts, in pixels from the control's left edge.
    int textOffset() const;
    void setTopIndex(int index);
    int getTopIndex() const;

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    void onWidgetCallback() override;

private:
    std::vector<int> columnWidths_;
    std::vector<std::string> rows_;  // own rows, in FLTK's encoding
    const RowSource* source_ = nullptr;
    void attachRows();
};

// Reports every action as msgVertScroll / msgHorizScroll with its scroll code (line and page steps,
// top, bottom, thumb track while dragged, thumb position when released, end scroll after each
// action) and the position after it.
class ScrollBar : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    void setRange(int minimum, int maximum);
    void setPosition(int position);
    int getPosition() const;
    // Visible part (thumb size) in range units; also the size of a page step.
    void setPage(int page);
    bool isVertical() const { return (style & wsVertical) != 0; }

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    // FLTK itself never calls the widget's callback (actions are reported as they happen); a
    // callback run by code counts as thumb tracking to the current position.
    void onWidgetCallback() override;

private:
    int minimum_ = 0, maximum_ = 100, page_ = 1, position_ = 0;
    void apply();
};

// A slider. Reports like ScrollBar: arrow keys give line steps of 1, Page keys and clicks beside the
// knob page steps of a fifth of the range, Home and End top and bottom, dragging the knob thumb
// track and then thumb position. Tick marks are drawn beside the groove.
class TrackBar : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    void setRange(int minimum, int maximum);
    int getRangeMin() const;
    int getRangeMax() const;
    void setPosition(int position);
    int getPosition() const;
    bool isVertical() const { return (style & wsVertical) != 0; }
    // A tick mark at a position of the range (kept until clearTicks).
    void setTick(int position);
    void clearTicks();
    std::vector<int> ticks() const;

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    // FLTK itself never calls the widget's callback (actions are reported as they happen); a
    // callback run by code counts as thumb tracking to the current position.
    void onWidgetCallback() override;

private:
    std::vector<int> pendingTicks_;  // set before the widget exists
};

// Up and down arrows that step a position within a range. The position is shown in the buddy
// control (its text becomes the decimal position) and, when the control is wider than its arrows,
// beside them. With the style wsAutoBuddy the control created just before it is the buddy. A
// number typed into the buddy is where the next step starts.
class UpDownButton : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    void setRange(int minimum, int maximum);
    int getRangeMin() const { return minimum_; }
    int getRangeMax() const { return maximum_; }
    void setPosition(int position);
    int getPosition() const { return position_; }
    // One step up (+1) or down (-1), clipped to the range; notifies like a click on an arrow.
    void step(int direction);
    // The buddy shows the position; null for none. The buddy must be a sibling of this control.
    void setBuddy(BasicWindow* buddy);
    BasicWindow* buddy() const;

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;

private:
    int minimum_ = 0, maximum_ = 100, position_ = 0;
    BasicWindow* buddy_ = nullptr;
    void showPosition();
    static void upCallback(Fl_Widget* widget, void* data);
    static void downCallback(Fl_Widget* widget, void* data);
};

class TreeView : public ControlWindow {
public:
    bool captionIsLabel() const override { return false; }
    using Item = Fl_Tree_Item*;
    // Appends an entry under parent (null: at the top).
    Item insertItem(Item parent, const STRING& text);
    void clear();
    Item selectedItem() const;
    void selectItem(Item item);
    STRING itemText(Item item) const;
    int count() const;

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
    void onWidgetCallback() override;
};

}  // namespace paneo
