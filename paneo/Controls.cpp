/*
 * Implements the FLTK-backed controls. Most createWidget methods pass their new widget through
 * ControlWindow::prepare, which routes the widget's callback to the virtual onWidgetCallback and
 * applies the window's font. Each control later reaches its widget through handle_ by
 * dynamic_cast. Widget events become messages sent through notify or notifyScroll to the notify
 * target's windowProcedure. Setters called before the widget exists either do nothing or keep the
 * value in a member (caption_, position_, pendingTicks_, columnWidths_), which createWidget then
 * applies.
 */
#include "paneo/Controls.h"

#include <FL/Fl.H>
#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Repeat_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "paneo/Palette.h"
#include "paneo/RowTable.h"
#include "paneo/Scale.h"
#include "paneo/ScrollWidgets.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

// A menu item's label as FLTK draws it: '&' marks a shortcut letter and '@' starts a symbol, so
// both are doubled to show as themselves. ('/', '_' and '\\' mean something only to Fl_Menu_::add,
// which entries never go through; see ComboBox::addString.)
std::string menuLabel(const STRING& text) {
    std::string escaped;
    for (char c : toFltk(text)) {
        // Every '&' or '@' is written twice and all other bytes of the FLTK encoding once; for
        // example, "A&B" becomes "A&&B".
        if (c == '&' || c == '@') escaped += c;
        escaped += c;
    }
    return escaped;
}

bool startsWithIgnoreCase(const STRING& text, const STRING& prefix) {
    // A prefix longer than the text cannot match.
    if (prefix.length() > text.length()) return false;
    return text.left(prefix.length()).equalsIgnoreCase(prefix);
}

// Both helpers fall back when effectiveFont reports no font set: the size falls back to the scaled
// FL_NORMAL_SIZE and the face to Helvetica.
int fontSize(const BasicWindow& w) {
    const WindowFont f = w.effectiveFont();
    return f.isSet() ? f.size : scaled(FL_NORMAL_SIZE);
}

int fontFace(const BasicWindow& w) {
    const WindowFont f = w.effectiveFont();
    return f.isSet() ? f.face : FL_HELVETICA;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ControlWindow

void ControlWindow::notify(int code) {
    // Packs the control id and the notification code into one command parameter and passes the
    // control itself as the last value, so the target can tell which control sent it. Nothing is
    // sent when there is no target.
    if (CallbackWindow* target = notifyTarget()) {
        target->windowProcedure(Message{msgCommand, makeCommandParam(id, code), reinterpret_cast<intptr_t>(this)});
    }
}

// Takes the same route as notify, but sends a vertical or horizontal scroll message carrying a
// scroll code and a position.
void ControlWindow::notifyScroll(bool vertical, int code, int position) {
    if (CallbackWindow* target = notifyTarget()) {
        target->windowProcedure(Message{vertical ? msgVertScroll : msgHorizScroll, makeScrollParam(code, position),
                                        reinterpret_cast<intptr_t>(this)});
    }
}

void ControlWindow::widgetCallback(Fl_Widget*, void* data) {
    // data is the ControlWindow that prepare registered; a null pointer is ignored.
    if (data) static_cast<ControlWindow*>(data)->onWidgetCallback();
}

// This default reports only a click; the edit, list, radio, scroll and tree controls override it
// to send their own codes.
void ControlWindow::onWidgetCallback() { notify(ncClicked); }

Fl_Widget* ControlWindow::prepare(Fl_Widget* widget) {
    // Every prepared widget calls back into this control, which dispatches to the virtual
    // onWidgetCallback.
    widget->callback(widgetCallback, this);
    // wsNoTabStop takes the widget out of keyboard focus navigation.
    if (style & wsNoTabStop) widget->clear_visible_focus();
    const int size = fontSize(*this), face = fontFace(*this);
    widget->labelsize(size);
    widget->labelfont(face);
    // The label font does not reach the text these widgets draw, so each kind that draws text also
    // gets textsize and textfont. The first cast that matches wins.
    if (auto* input = dynamic_cast<Fl_Input_*>(widget)) {
        input->textsize(size);
        input->textfont(face);
    } else if (auto* browser = dynamic_cast<Fl_Browser_*>(widget)) {
        browser->textsize(size);
        browser->textfont(face);
    } else if (auto* table = dynamic_cast<RowTable*>(widget)) {
        table->textsize(size);
        table->textfont(face);
    } else if (auto* menu = dynamic_cast<Fl_Menu_*>(widget)) {
        menu->textsize(size);
        menu->textfont(face);
    }
    return widget;
}

// ---------------------------------------------------------------------------------------------
// Label and buttons

namespace {

// A label box that can draw its caption in columns (a list's header).
class ColumnBox : public Fl_Box {
public:
    ColumnBox() : Fl_Box(0, 0, 10, 10) {}
    // Pixel width of each tab-separated column. An entry of zero, or a column beyond the end of
    // the list, runs to the box's right edge.
    std::vector<int> widths;
    // Horizontal shift of the first column from the box's left edge.
    int offset = 0;

    void draw() override {
        // With no widths, the caption is drawn as an ordinary label.
        if (widths.empty()) {
            Fl_Box::draw();
            return;
        }
        draw_box();
        fl_font(labelfont(), labelsize());
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        const std::string text = label() ? label() : "";
        int left = x() + offset;
        size_t start = 0;
        // The break below ends the loop after the last segment, so a caption with no tabs is drawn
        // once. For example, "Name\tSize" with widths {80,0} and offset 4 draws "Name" from x+4,
        // clipped to 78 px, and "Size" from x+84 to the right edge.
        for (size_t column = 0; start <= text.size(); ++column) {
            const size_t tab = text.find('\t', start);
            const std::string cell = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            const int width = column < widths.size() && widths[column] > 0 ? widths[column] : x() + w() - left;
            // Each cell is clipped 2 px short of its column so that neighbouring texts keep a gap.
            fl_push_clip(left, y(), std::max(0, width - 2), h());
            fl_draw(cell.c_str(), left, y(), std::max(0, width - 2), h(), FL_ALIGN_LEFT, nullptr, 0);
            fl_pop_clip();
            left += width;
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
    }
};

}  // namespace

// This has an effect only once the widget exists; widths given earlier are not kept.
void Label::setColumns(const std::vector<int>& widths, int offset) {
    if (auto* box = dynamic_cast<ColumnBox*>(handle_)) {
        box->widths = widths;
        box->offset = offset;
        box->redraw();
    }
}

Fl_Widget* Label::createWidget(Fl_Group*) {
    auto* box = new ColumnBox();
    box->box(style & wsBorder ? FL_DOWN_BOX : FL_NO_BOX);
    // Right alignment takes precedence over centre. With neither bit set, the caption is
    // left-aligned; with the centre bit alone, no side flag is added and FLTK centres it.
    Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
    if (style & wsAlignRight) align |= FL_ALIGN_RIGHT;
    else if (!(style & wsAlignCenter)) align |= FL_ALIGN_LEFT;
    box->align(align);
    return prepare(box);
}

int Button::getCheck() const {
    const auto* button = dynamic_cast<const Fl_Button*>(handle_);
    // Without a widget, the state reads as unchecked.
    return button ? button->value() : 0;
}

void Button::setCheck(int state) {
    // Any non-zero state becomes 1.
    if (auto* button = dynamic_cast<Fl_Button*>(handle_)) button->value(state ? 1 : 0);
}

PushButton::~PushButton() {
    // The image is detached from the widget before it is deleted, so the widget keeps no pointer
    // to freed memory.
    if (handle_) handle_->image(nullptr);
    delete image_;
}

namespace {

// A push button that can draw a transport symbol before its caption and take the colours of a
// state (playing, recording) from the palette.
class SymbolButton : public Fl_Button {
public:
    SymbolButton() : Fl_Button(0, 0, 10, 10) {}
    // symbol and look are copied from the PushButton at creation and again by applyLook.
    ButtonSymbol symbol = ButtonSymbol::none;
    ButtonLook look = ButtonLook::normal;

    void draw() override {
        const Palette& p = palette();
        const Fl_Color normalLabel = labelcolor();
        // The state looks replace the face colour; textColor is used only for those two states.
        Fl_Color face = color();
        if (look == ButtonLook::playing) face = fl_rgb_color(p.playing.red, p.playing.green, p.playing.blue);
        if (look == ButtonLook::recording) face = fl_rgb_color(p.recording.red, p.recording.green, p.recording.blue);
        const Color textColor = look == ButtonLook::playing     ? p.playingText
                                : look == ButtonLook::recording ? p.recordingText
                                                                : Color{};
        // A plain button without a symbol is drawn entirely by FLTK.
        if (symbol == ButtonSymbol::none && look == ButtonLook::normal) {
            Fl_Button::draw();
            return;
        }
        const bool pressed = value() != 0;
        if (look == ButtonLook::normal) {
            // When pressed, the button uses its explicit down box if one is set, and otherwise the
            // pressed form of its normal box.
            draw_box(pressed ? (down_box() ? down_box() : fl_down(box())) : box(), face);
        } else {
            // A state is shown flat in its full colour, framed a shade darker, in any scheme.
            fl_rectf(x(), y(), w(), h(), face);
            fl_color(fl_darker(face));
            fl_rect(x(), y(), w(), h());
        }
        Fl_Color ink = look == ButtonLook::normal ? normalLabel
                                                  : fl_rgb_color(textColor.red, textColor.green, textColor.blue);
        if (!active_r()) ink = fl_inactive(ink);
        fl_font(labelfont(), labelsize());
        int textWidth = 0, textHeight = 0;
        const char* text = label() ? label() : "";
        fl_measure(text, textWidth, textHeight, 0);
        // The symbol is three quarters of the label size and at least 6 px. A label size of 14
        // gives a 10 px symbol with a 5 px gap before the text.
        const int size = symbol == ButtonSymbol::none ? 0 : std::max(6, labelsize() * 3 / 4);
        const int gap = size > 0 && *text ? std::max(3, size / 2) : 0;
        const int inner = w() - Fl::box_dw(box()) - 4;
        // The symbol and text are centred together within the box's inner width less 2 px margins.
        // When they do not fit, drawing starts at the left margin.
        int left = x() + Fl::box_dx(box()) + 2 + std::max(0, (inner - size - gap - textWidth) / 2);
        const int middle = y() + h() / 2;
        if (size > 0) {
            Color c = symbol == ButtonSymbol::play ? p.playSymbol : symbol == ButtonSymbol::stop ? p.stopSymbol : p.recordSymbol;
            // In a state look, the symbol takes the state's text colour instead of its own palette
            // colour.
            if (look != ButtonLook::normal) c = textColor;
            Fl_Color symbolColor = fl_rgb_color(c.red, c.green, c.blue);
            if (!active_r()) symbolColor = fl_inactive(symbolColor);
            fl_color(symbolColor);
            const int top = middle - size / 2;
            switch (symbol) {
                case ButtonSymbol::play:
                    // Play is a triangle pointing right, with its tip on the vertical middle.
                    fl_polygon(left, top, left, top + size, left + size, middle);
                    break;
                case ButtonSymbol::stop:
                    fl_rectf(left, top, size, size);
                    break;
                case ButtonSymbol::record:
                    fl_pie(left, top, size, size, 0, 360);
                    break;
                case ButtonSymbol::none:
                    break;
            }
            left += size + gap;
        }
        fl_color(ink);
        const int right = x() + w() - Fl::box_dx(box()) - 2;
        fl_draw(text, left, y(), std::max(0, right - left), h(), FL_ALIGN_LEFT | FL_ALIGN_CLIP, nullptr, 0);
        if (Fl::focus() == this) draw_focus();
    }
};

}  // namespace

Fl_Widget* PushButton::createWidget(Fl_Group*) {
    auto* button = new SymbolButton();
    // wsToggle makes the button keep its pressed state, which getCheck then reads.
    if (style & wsToggle) button->type(FL_TOGGLE_BUTTON);
    button->symbol = symbol_;
    button->look = look_;
    return prepare(button);
}

void PushButton::applyLook() {
    // Before the widget exists, the new values stay in symbol_ and look_ until createWidget
    // applies them.
    if (auto* button = dynamic_cast<SymbolButton*>(handle_)) {
        button->symbol = symbol_;
        button->look = look_;
        button->redraw();
    }
}

void PushButton::setSymbol(ButtonSymbol symbol) {
    // An unchanged value skips the redraw.
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    applyLook();
}

void PushButton::setLook(ButtonLook look) {
    if (look_ == look) return;
    look_ = look;
    applyLook();
}

void PushButton::setBitmapFile(const std::string& path) {
    // A file that fails to load yields an image with zero width or height, and that image is
    // discarded.
    auto* image = path.empty() ? nullptr : new Fl_BMP_Image(path.c_str());
    if (image && (image->w() <= 0 || image->h() <= 0)) {
        delete image;
        image = nullptr;
    }
    // On failure, the wsBitmap style bit is cleared and any earlier image stays in place.
    if (!image) {
        style &= ~static_cast<uint32_t>(wsBitmap);
        return;
    }
    // The old image is deleted only once a valid replacement exists; the widget is pointed at the
    // new one just below.
    delete image_;
    image_ = image;
    if (handle_) {
        handle_->image(image_);
        // The bitmap is drawn behind the caption, centred.
        handle_->align(FL_ALIGN_IMAGE_BACKDROP | FL_ALIGN_CENTER);
        handle_->redraw();
    }
}

Fl_Widget* CheckBox::createWidget(Fl_Group*) {
    auto* button = new Fl_Check_Button(0, 0, 10, 10);
    return prepare(button);
}

Fl_Widget* RadioButton::createWidget(Fl_Group*) {
    auto* button = new Fl_Round_Button(0, 0, 10, 10);
    // Groups follow the group-start bit, not FLTK's one-group-per-parent rule.
    button->type(FL_TOGGLE_BUTTON);
    return prepare(button);
}

// Radio buttons are grouped by their order among the parent's children. A group runs from a button
// with wsGroupStart up to the next such button, and other kinds of controls in between are
// skipped.
std::vector<RadioButton*> RadioButton::group() {
    std::vector<RadioButton*> members;
    // Without a parent, the button forms a group of its own.
    if (!parent_) return {this};
    bool inGroup = false;
    for (BasicWindow* sibling : parent_->childWindows()) {
        auto* radio = dynamic_cast<RadioButton*>(sibling);
        if (!radio) continue;
        if (radio->style & wsGroupStart) {
            // For siblings A(start) B C(start) D, the group of B is A, B: reaching C after B ends
            // the loop. A start met before this button instead discards the members gathered so
            // far.
            if (inGroup) break;
            members.clear();
        }
        members.push_back(radio);
        if (radio == this) inGroup = true;
    }
    return members;
}

void RadioButton::setCheck(int state) {
    Button::setCheck(state);
    // Unchecking leaves the other buttons alone. Checking clears every other member through the
    // base setter, which does not repeat this group walk.
    if (!state) return;
    for (RadioButton* other : group()) {
        if (other != this) other->Button::setCheck(0);
    }
}

void RadioButton::onWidgetCallback() {
    // The widget is a toggle, so a click on a checked button unchecks it; setting the check again
    // keeps one member of the group checked.
    setCheck(1);
    notify(ncClicked);
}

Fl_Widget* GroupBox::createWidget(Fl_Group*) {
    auto* box = new Fl_Box(0, 0, 10, 10);
    box->box(FL_ENGRAVED_FRAME);
    box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return prepare(box);
}

// ---------------------------------------------------------------------------------------------
// Edit controls

STRING EDIT::getText() const {
    const auto* input = dynamic_cast<const Fl_Input_*>(handle_);
    // Without an input widget, the caption stands in for the text.
    return input ? fromFltk(input->value()) : caption_;
}

void EDIT::setText(const STRING& text) {
    // caption_ is kept in step so that createWidget can load the text into a widget made later.
    caption_ = text;
    if (auto* input = dynamic_cast<Fl_Input_*>(handle_)) input->value(toFltk(text).c_str());
}

void EDIT::setReadOnly(bool on) {
    if (on) style |= wsReadOnly;
    else style &= ~static_cast<uint32_t>(wsReadOnly);
    // The style bit is stored as well, so prepareInput applies read-only to a widget created
    // later.
    if (auto* input = dynamic_cast<Fl_Input_*>(handle_)) input->readonly(on ? 1 : 0);
}

void EDIT::limitText(int maximum) {
    // A maximum of zero or less lifts the limit to INT_MAX.
    if (auto* input = dynamic_cast<Fl_Input_*>(handle_)) input->maximum_size(maximum > 0 ? maximum : INT_MAX);
}

void EDIT::setSelection(int start, int end) {
    // An end below zero extends the selection to the end of the text; for example, (0, -1) selects
    // everything.
    if (auto* input = dynamic_cast<Fl_Input_*>(handle_)) input->position(start, end < 0 ? input->size() : end);
}

void EDIT::replaceSelection(const STRING& text) {
    if (auto* input = dynamic_cast<Fl_Input_*>(handle_)) {
        const std::string bytes = toFltk(text);
        // Replaces the range between the cursor and the mark; with nothing selected, the text is
        // inserted at the cursor.
        input->replace(input->position(), input->mark(), bytes.c_str(), static_cast<int>(bytes.size()));
    }
}

void EDIT::onWidgetCallback() { notify(changeCode()); }

namespace {

void prepareInput(Fl_Input_* input, uint32_t style) {
    // FL_WHEN_CHANGED makes the callback, and so onWidgetCallback, fire on every edit instead of
    // only when the field is left.
    input->when(FL_WHEN_CHANGED);
    if (style & wsReadOnly) input->readonly(1);
    if (style & wsAlignRight) input->align(FL_ALIGN_RIGHT);
}

// The multi-line editor: automatic indentation and the layer's word-break rule.
class MemoInput : public Fl_Multiline_Input {
public:
    MemoInput() : Fl_Multiline_Input(0, 0, 10, 10) {}

    int handle(int event) override {
        // Enter without Ctrl or Alt is taken over to insert an indented line break. With either
        // modifier, or when the field is read-only, FLTK handles the key.
        if (event == FL_KEYBOARD && !readonly() && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
            !(Fl::event_state() & (FL_CTRL | FL_ALT))) {
            insertNewLine();
            return 1;
        }
        const int result = Fl_Multiline_Input::handle(event);
        // After FLTK has placed the cursor, a double click widens the selection to the word around
        // it, using this control's break characters.
        if (event == FL_PUSH && Fl::event_clicks() > 0) selectWord();
        return result;
    }

private:
    void insertNewLine() {
        const char* text = value();
        int start = position();
        // The indentation is copied from the line that holds the start of the selection.
        if (mark() < start) start = mark();
        int lineStart = start;
        while (lineStart > 0 && text[lineStart - 1] != '\n') --lineStart;
        std::string insertion = "\n";
        // Leading spaces and tabs before the cursor are copied. A cursor after "    foo" inserts a
        // newline followed by four spaces.
        for (int i = lineStart; i < start && (text[i] == ' ' || text[i] == '\t'); ++i) insertion += text[i];
        replace(position(), mark(), insertion.c_str(), static_cast<int>(insertion.size()));
        do_callback();
    }

    void selectWord() {
        const char* text = value();
        const int length = size();
        // Grows outwards from the lower end of the selection to the nearest break character on
        // each side. When neither side moves, FLTK's selection is left as it is.
        int start = std::min(position(), mark());
        int end = start;
        while (start > 0 && !MemoControl::isWordBreak(text[start - 1])) --start;
        while (end < length && !MemoControl::isWordBreak(text[end])) ++end;
        if (end > start) position(start, end);
    }
};

}  // namespace

bool MemoControl::isWordBreak(char c) {
    // Whitespace and the listed operator and punctuation characters break words. The check for 0
    // stops strchr from matching the string's terminating NUL.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || (c != 0 && std::strchr("+-*/=<>%(){}[].,:;?!\\|", c));
}

Fl_Widget* EditControl::createWidget(Fl_Group*) {
    // wsNumber selects FLTK's integer-only input.
    Fl_Input* input = (style & wsNumber) ? new Fl_Int_Input(0, 0, 10, 10) : new Fl_Input(0, 0, 10, 10);
    prepareInput(input, style);
    input->value(toFltk(caption_).c_str());
    Fl_Widget* w = prepare(input);
    // The label is cleared after prepare, so the caption appears only as the field's contents.
    input->label(nullptr);
    return w;
}

Fl_Widget* MemoControl::createWidget(Fl_Group*) {
    auto* input = new MemoInput();
    prepareInput(input, style);
    // The multi-line editor has no length limit.
    input->maximum_size(INT_MAX);
    input->value(toFltk(caption_).c_str());
    Fl_Widget* w = prepare(input);
    input->label(nullptr);
    return w;
}

// ---------------------------------------------------------------------------------------------
// List controls

int ListControl::findString(const STRING& text) const {
    // A linear, case-insensitive prefix search: the first match wins, and -1 means nothing
    // matched. "pi" finds "Piano" if it comes before "pitch".
    const int n = count();
    for (int i = 0; i < n; ++i) {
        if (startsWithIgnoreCase(itemText(i), text)) return i;
    }
    return -1;
}

int ListControl::selectString(const STRING& text) {
    const int index = findString(text);
    // The selection is left unchanged when nothing matches.
    if (index >= 0) setCurSel(index);
    return index;
}

void ListControl::addItems(const std::vector<STRING>& items) {
    for (const STRING& item : items) addString(item);
}

namespace {

Fl_Menu_* comboMenu(Fl_Widget* w) {
    // The editable combo keeps its entries in an embedded menu button; the plain choice is itself
    // the menu.
    if (auto* choice = dynamic_cast<Fl_Choice*>(w)) return choice;
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(w)) return input->menubutton();
    return nullptr;
}

// FLTK counts a terminating empty item in size(), so the entry count is one less; three entries
// give a size of 4.
int menuCount(const Fl_Menu_* menu) { return menu && menu->size() > 0 ? menu->size() - 1 : 0; }

}  // namespace

Fl_Widget* ComboBox::createWidget(Fl_Group*) {
    if (style & wsEditable) {
        auto* combo = new Fl_Input_Choice(0, 0, 10, 10);
        prepare(combo);
        // Typing in the field reports an edit change on every keystroke.
        combo->input()->when(FL_WHEN_CHANGED);
        combo->input()->callback(
            [](Fl_Widget*, void* data) { static_cast<ComboBox*>(data)->notify(ncEditChange); }, this);
        combo->menubutton()->callback(
            [](Fl_Widget* w, void* data) {
                auto* self = static_cast<ComboBox*>(data);
                auto* menu = static_cast<Fl_Menu_Button*>(w);
                // Choosing an entry copies its text verbatim into the field, taken from items_
                // rather than from the escaped menu label.
                const int index = menu->value();
                auto* c = dynamic_cast<Fl_Input_Choice*>(self->handle());
                if (c && index >= 0 && index < static_cast<int>(self->items_.size()))
                    c->input()->value(toFltk(self->items_[index]).c_str());
                self->notify(ncSelectionChange);
            },
            this);
        // Sizes are set on the embedded input and menu directly, because Fl_Input_Choice matches
        // none of prepare's text-widget casts.
        combo->input()->textsize(fontSize(*this));
        combo->menubutton()->textsize(fontSize(*this));
        if (style & wsReadOnly) combo->input()->readonly(1);
        combo->label(nullptr);
        return combo;
    }
    auto* choice = new Fl_Choice(0, 0, 10, 10);
    prepare(choice);
    choice->when(FL_WHEN_CHANGED);
    choice->label(nullptr);
    return choice;
}

void ComboBox::onWidgetCallback() { notify(ncSelectionChange); }

int ComboBox::addString(const STRING& text) {
    Fl_Menu_* menu = comboMenu(handle_);
    if (!menu) return -1;
    // Fl_Menu_::add() replaces an entry whose text equals the new one and parses '/', '_', '\\'
    // as menu syntax. So a placeholder that matches no entry is added and then given the text
    // verbatim with replace().
    std::string placeholder = "\x01" + std::to_string(items_.size());
    // Checks whether an entry already holds the placeholder. On a clash, one more marker byte is
    // appended and the scan restarts from the first entry.
    for (int i = 0; i < menuCount(menu); ++i) {
        if (menu->text(i) && placeholder == menu->text(i)) {
            placeholder += "\x01";
            i = -1;
        }
    }
    const int index = menu->add(placeholder.c_str());
    if (index < 0) return -1;
    menu->replace(index, menuLabel(text).c_str());
    // items_ keeps the unescaped text, which itemText, getCurSel and the menu callback read.
    items_.push_back(text);
    return index;
}

void ComboBox::clear() {
    items_.clear();
    if (Fl_Menu_* menu = comboMenu(handle_)) menu->clear();
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) input->input()->value("");
    if (handle_) handle_->redraw();
}

// With no widget, the list reads as empty even if items_ holds entries.
int ComboBox::count() const { return handle_ ? static_cast<int>(items_.size()) : 0; }

STRING ComboBox::itemText(int index) const {
    if (index < 0 || index >= count()) return STRING();
    return items_[static_cast<size_t>(index)];
}

int ComboBox::getCurSel() const {
    // An empty Fl_Choice reports no selection.
    if (auto* choice = dynamic_cast<Fl_Choice*>(handle_)) return menuCount(choice) ? choice->value() : -1;
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) {
        const int index = input->menubutton()->value();
        if (index < 0 || index >= count()) return -1;
        // The menu index counts as selected only while the field still shows that entry's text;
        // once the user edits it, -1 is returned.
        return toFltk(items_[static_cast<size_t>(index)]) == input->input()->value() ? index : -1;
    }
    return -1;
}

void ComboBox::setCurSel(int index) {
    // An out-of-range index empties the editable field, while the plain choice keeps its current
    // selection.
    if (index < 0 || index >= count()) {
        if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) input->input()->value("");
        return;
    }
    if (auto* choice = dynamic_cast<Fl_Choice*>(handle_)) choice->value(index);
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) {
        input->menubutton()->value(index);
        input->input()->value(toFltk(items_[static_cast<size_t>(index)]).c_str());
    }
}

STRING ComboBox::getText() const {
    // The editable combo returns whatever the field shows, which need not be a list entry.
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) return fromFltk(input->input()->value());
    const int index = getCurSel();
    return index >= 0 ? itemText(index) : STRING();
}

void ComboBox::setText(const STRING& text) {
    if (auto* input = dynamic_cast<Fl_Input_Choice*>(handle_)) {
        input->input()->value(toFltk(text).c_str());
        return;
    }
    // The plain combo selects the first entry that starts with the text, ignoring case; if nothing
    // matches, its selection is unchanged.
    selectString(text);
}

Fl_Widget* ListBox::createWidget(Fl_Group*) {
    auto* table = new RowTable(0, 0, 10, 10, isMultiple());
    prepare(table);
    table->label(nullptr);
    table->columnWidths(columnWidths_);
    // handle_ must be set here because attachRows finds the table through it.
    handle_ = table;
    attachRows();
    return table;
}

void ListBox::onWidgetCallback() {
    auto* table = dynamic_cast<RowTable*>(handle_);
    // The table records whether its callback came from a double click.
    notify(table && table->report() == RowTable::Report::doubleClick ? ncDoubleClick : ncSelectionChange);
}

namespace {
RowTable* tableOf(Fl_Widget* w) { return dynamic_cast<RowTable*>(w); }
}  // namespace

void ListBox::attachRows() {
    RowTable* t = tableOf(handle_);
    if (!t) return;
    if (source_) {
        const RowSource* source = source_;
        // With a row source, the table asks the source for each row's text. Otherwise the lambda
        // reads this control's rows_ vector through the captured this.
        t->setRows(source->rowCount(), [source](int row) { return toFltk(source->rowText(row)); });
    } else {
        t->setRows(int(rows_.size()), [this](int row) { return rows_[size_t(row)]; });
    }
}

void ListBox::setRowSource(const RowSource* source) {
    source_ = source;
    // Switching sources drops the owned rows, clears the selection and scrolls back to the top.
    rows_.clear();
    if (RowTable* t = tableOf(handle_)) {
        t->deselectAll();
        t->setTopRow(0);
    }
    attachRows();
}

void ListBox::rowsChanged() {
    // Passes the current row count to the table after a source's data or the owned rows change.
    if (RowTable* t = tableOf(handle_)) t->rowsChanged(source_ ? source_->rowCount() : int(rows_.size()));
}

int ListBox::addString(const STRING& text) {
    RowTable* t = tableOf(handle_);
    // While a row source is attached, rows cannot be added, inserted, deleted or edited here:
    // these calls return -1 or do nothing.
    if (!t || source_) return -1;
    rows_.push_back(toFltk(text));
    t->rowsChanged(int(rows_.size()));
    return int(rows_.size()) - 1;
}

int ListBox::insertString(int index, const STRING& text) {
    RowTable* t = tableOf(handle_);
    if (!t || source_) return -1;
    // A negative index, or one at or past the end, appends instead.
    if (index < 0 || index >= int(rows_.size())) return addString(text);
    rows_.insert(rows_.begin() + index, toFltk(text));
    t->rowInserted(index);
    return index;
}

void ListBox::deleteString(int index) {
    RowTable* t = tableOf(handle_);
    if (!t || source_ || index < 0 || index >= int(rows_.size())) return;
    rows_.erase(rows_.begin() + index);
    t->rowRemoved(index);
}

void ListBox::clear() {
    RowTable* t = tableOf(handle_);
    if (!t) return;
    t->deselectAll();
    if (!source_) rows_.clear();
    // A row source keeps its rows; clear then only deselects and resyncs the count.
    t->rowsChanged(source_ ? source_->rowCount() : 0);
}

int ListBox::count() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->rows() : 0;
}

STRING ListBox::itemText(int index) const {
    if (index < 0 || index >= count()) return STRING();
    // Text comes from the source when one is attached, and otherwise from the stored FLTK-encoded
    // strings.
    if (source_) return source_->rowText(index);
    return fromFltk(rows_[size_t(index)].c_str());
}

void ListBox::setItemText(int index, const STRING& text) {
    RowTable* t = tableOf(handle_);
    if (!t || source_ || index < 0 || index >= int(rows_.size())) return;
    rows_[size_t(index)] = toFltk(text);
    t->redraw();
}

int ListBox::getCurSel() const {
    const RowTable* t = tableOf(handle_);
    if (!t) return -1;
    // In single selection, the current item is the focus row, and only while that row is selected.
    if (!isMultiple()) return t->selected(t->focusRow()) ? t->focusRow() : -1;
    return getFirstSelected();
}

void ListBox::setCurSel(int index) {
    RowTable* t = tableOf(handle_);
    if (!t) return;
    // A multiple-selection list is cleared first so that only the given row ends up selected. An
    // invalid index clears the selection in either mode.
    if (isMultiple() || index < 0 || index >= t->rows()) t->deselectAll();
    if (index < 0 || index >= t->rows()) return;
    t->select(index, true);
    // The row is scrolled into view.
    t->showRow(index);
}

int ListBox::getFirstSelected() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->firstSelected() : -1;
}

void ListBox::selectItem(int index, bool on) {
    if (RowTable* t = tableOf(handle_)) t->select(index, on);
}

void ListBox::clearSelection() {
    if (RowTable* t = tableOf(handle_)) t->deselectAll();
}

int ListBox::getSelCount() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->selectedCount() : 0;
}

std::vector<int> ListBox::getSelItems() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->selectedRows() : std::vector<int>{};
}

bool ListBox::isSelected(int index) const {
    const RowTable* t = tableOf(handle_);
    return t && t->selected(index);
}

void ListBox::setTabStops(const std::vector<int>& dialogUnits) {
    columnWidths_.clear();
    // A dialog unit is a quarter of the average character width of the control's font.
    fl_font(fontFace(*this), fontSize(*this));
    // The average width is taken over the 52 letters; an average of 8 px makes one unit 2 px.
    const double unit = fl_width("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0 / 4.0;
    int previous = 0;
    // Stops are cumulative positions, and each becomes the width since the previous stop, at least
    // 1 px. Stops of 40 and 100 with a 2 px unit give widths of 80 and 120.
    for (int stop : dialogUnits) {
        const int pixels = static_cast<int>(stop * unit);
        columnWidths_.push_back(std::max(1, pixels - previous));
        previous = pixels;
    }
    // A trailing zero width lets the last column run to the right edge.
    columnWidths_.push_back(0);
    // Before the widget exists, the widths wait in columnWidths_ until createWidget hands them to
    // the table.
    if (RowTable* t = tableOf(handle_)) t->columnWidths(columnWidths_);
}

int ListBox::textOffset() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->textLeft() : 0;
}

void ListBox::setTopIndex(int index) {
    // An index outside the rows is ignored.
    if (RowTable* t = tableOf(handle_); t && index >= 0 && index < t->rows()) t->setTopRow(index);
}

int ListBox::getTopIndex() const {
    const RowTable* t = tableOf(handle_);
    return t ? t->topRow() : 0;
}

// ---------------------------------------------------------------------------------------------
// Scroll bar, track bar, up-down button, tree

Fl_Widget* ScrollBar::createWidget(Fl_Group*) {
    auto* bar = new CodedScrollbar(0, 0, 10, 10);
    bar->type(isVertical() ? FL_VERTICAL : FL_HORIZONTAL);
    // Each report from the bar updates the cached position before the scroll message is forwarded.
    bar->report = [this](int code, int position) {
        position_ = position;
        notifyScroll(isVertical(), code, position);
    };
    prepare(bar);
    // FLTK's own change callback is turned off; scroll codes arrive through report.
    bar->when(FL_WHEN_NEVER);
    bar->label(nullptr);
    // The range, page and position stored before creation are applied to the new bar.
    bar->setRange(minimum_, maximum_, page_);
    bar->setPosition(position_);
    return bar;
}

void ScrollBar::onWidgetCallback() { notifyScroll(isVertical(), scThumbTrack, getPosition()); }

void ScrollBar::apply() {
    // The cached position is clamped to the range; 150 in a range of 0..100 becomes 100.
    position_ = std::clamp(position_, minimum_, maximum_);
    if (auto* bar = dynamic_cast<CodedScrollbar*>(handle_)) {
        bar->setRange(minimum_, maximum_, page_);
        bar->setPosition(position_);
    }
}

void ScrollBar::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A maximum below the minimum collapses the range to the minimum.
    maximum_ = std::max(minimum, maximum);
    apply();
}

void ScrollBar::setPage(int page) {
    // The page is at least 1.
    page_ = std::max(1, page);
    apply();
}

void ScrollBar::setPosition(int position) {
    position_ = position;
    apply();
}

int ScrollBar::getPosition() const {
    const auto* bar = dynamic_cast<const CodedScrollbar*>(handle_);
    // Without a widget, the cached value is returned.
    return bar ? bar->position() : position_;
}

Fl_Widget* TrackBar::createWidget(Fl_Group*) {
    auto* slider = new TickSlider(0, 0, 10, 10);
    slider->type(isVertical() ? FL_VERT_NICE_SLIDER : FL_HOR_NICE_SLIDER);
    // A new slider starts with bounds 0..100 in whole steps.
    slider->bounds(0, 100);
    slider->step(1);
    slider->report = [this](int code, int position) { notifyScroll(isVertical(), code, position); };
    prepare(slider);
    slider->when(FL_WHEN_NEVER);
    slider->label(nullptr);
    // Ticks set before the widget existed are applied now, and the pending list is emptied.
    for (int tick : pendingTicks_) slider->setTick(tick);
    pendingTicks_.clear();
    return slider;
}

void TrackBar::onWidgetCallback() { notifyScroll(isVertical(), scThumbTrack, getPosition()); }

void TrackBar::setRange(int minimum, int maximum) {
    // The track bar keeps range and position only in the slider, so before creation these setters
    // have no effect.
    if (auto* slider = dynamic_cast<Fl_Slider*>(handle_)) {
        slider->bounds(minimum, maximum);
        // The current value is clamped into the new bounds.
        slider->value(slider->clamp(slider->value()));
        slider->redraw();
    }
}

int TrackBar::getRangeMin() const {
    const auto* slider = dynamic_cast<const Fl_Slider*>(handle_);
    return slider ? static_cast<int>(slider->minimum()) : 0;
}

int TrackBar::getRangeMax() const {
    const auto* slider = dynamic_cast<const Fl_Slider*>(handle_);
    return slider ? static_cast<int>(slider->maximum()) : 0;
}

void TrackBar::setPosition(int position) {
    if (auto* slider = dynamic_cast<Fl_Slider*>(handle_)) slider->value(slider->clamp(position));
}

int TrackBar::getPosition() const {
    const auto* slider = dynamic_cast<const Fl_Slider*>(handle_);
    // The slider's double value is rounded to the nearest integer.
    return slider ? static_cast<int>(std::lround(slider->value())) : 0;
}

void TrackBar::setTick(int position) {
    if (auto* slider = dynamic_cast<TickSlider*>(handle_)) slider->setTick(position);
    else pendingTicks_.push_back(position);
}

void TrackBar::clearTicks() {
    pendingTicks_.clear();
    if (auto* slider = dynamic_cast<TickSlider*>(handle_)) slider->clearTicks();
}

std::vector<int> TrackBar::ticks() const {
    if (const auto* slider = dynamic_cast<const TickSlider*>(handle_)) return slider->ticks();
    // Before creation, the pending ticks are returned.
    return pendingTicks_;
}

namespace {

// The arrows at the right, the position in a sunken box to their left when there is room.
class UpDownGroup : public Fl_Group {
public:
    UpDownGroup() : Fl_Group(0, 0, 16, 24) {
        box(FL_NO_BOX);
        valueBox = new Fl_Box(0, 0, 1, 1);
        valueBox->box(FL_DOWN_BOX);
        valueBox->color(FL_BACKGROUND2_COLOR);
        valueBox->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT | FL_ALIGN_CLIP);
        // These are FLTK symbol labels: a smaller arrow ("-1") pointing up (8) and down (2).
        up = new Fl_Repeat_Button(0, 0, 16, 12, "@-18>");
        down = new Fl_Repeat_Button(0, 12, 16, 12, "@-12>");
        up->labelsize(scaled(8));
        down->labelsize(scaled(8));
        end();
        // No child is resizable, because resize below places every part itself.
        resizable(nullptr);
    }
    void resize(int x, int y, int w, int h) override {
        Fl_Widget::resize(x, y, w, h);
        // The arrow column is two thirds of the height, at least scaled(16) and at most the full
        // width. At scale 1, an 80x24 group gets 16 px arrows and a 64 px value box.
        const int arrows = std::min(w, std::max(scaled(16), h * 2 / 3));
        const int boxWidth = w - arrows;
        // The value box is shown only when it would be at least as wide as the arrows; otherwise
        // it is hidden and shrunk to 1 px.
        if (boxWidth >= arrows) {
            valueBox->resize(x, y, boxWidth, h);
            valueBox->show();
        } else {
            valueBox->resize(x, y, 1, h);
            valueBox->hide();
        }
        up->resize(x + w - arrows, y, arrows, h / 2);
        // The lower arrow takes the extra pixel of an odd height.
        down->resize(x + w - arrows, y + h / 2, arrows, h - h / 2);
    }
    Fl_Box* valueBox;
    Fl_Repeat_Button* up;
    Fl_Repeat_Button* down;
};

}  // namespace

Fl_Widget* UpDownButton::createWidget(Fl_Group*) {
    auto* group = new UpDownGroup();
    group->up->callback(upCallback, this);
    group->down->callback(downCallback, this);
    group->valueBox->labelsize(fontSize(*this));
    group->valueBox->labelfont(fontFace(*this));
    // wsAutoBuddy pairs this control with the sibling created just before it, which is the
    // parent's last child at this point.
    if ((style & wsAutoBuddy) && parent_ && !parent_->childWindows().empty()) buddy_ = parent_->childWindows().back();
    std::string text = std::to_string(position_);
    // copy_label makes the box keep its own copy of the local string.
    group->valueBox->copy_label(text.c_str());
    return group;
}

void UpDownButton::upCallback(Fl_Widget*, void* data) { static_cast<UpDownButton*>(data)->step(1); }
void UpDownButton::downCallback(Fl_Widget*, void* data) { static_cast<UpDownButton*>(data)->step(-1); }

void UpDownButton::setBuddy(BasicWindow* buddy) {
    buddy_ = buddy;
    showPosition();
}

BasicWindow* UpDownButton::buddy() const {
    // Only a living sibling counts.
    if (!buddy_ || !parent_) return nullptr;
    const auto& siblings = parent_->childWindows();
    return std::find(siblings.begin(), siblings.end(), buddy_) != siblings.end() ? buddy_ : nullptr;
}

void UpDownButton::showPosition() {
    const std::string text = std::to_string(position_);
    if (auto* group = dynamic_cast<UpDownGroup*>(handle_)) {
        group->valueBox->copy_label(text.c_str());
        group->valueBox->redraw();
    }
    // The buddy's text is replaced by the position, keeping the two in step.
    if (BasicWindow* b = buddy()) b->setText(STRING(text));
}

void UpDownButton::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // Re-clamps the current position to the new range and shows it.
    setPosition(position_);
}

void UpDownButton::setPosition(int position) {
    // The minimum may exceed the maximum; clamping then still uses the lower and the higher bound.
    const int low = std::min(minimum_, maximum_), high = std::max(minimum_, maximum_);
    position_ = std::clamp(position, low, high);
    showPosition();
}

void UpDownButton::step(int direction) {
    // A number typed into the buddy is where the step starts.
    if (BasicWindow* b = buddy()) {
        const std::string typed = b->getText().str();
        char* end = nullptr;
        const long value = std::strtol(typed.c_str(), &end, 10);
        // Only text that parses completely as a decimal number is used. "12" is taken, while "12a"
        // or an empty field keeps the stored position.
        if (!typed.empty() && end && *end == 0) {
            const int low = std::min(minimum_, maximum_), high = std::max(minimum_, maximum_);
            position_ = static_cast<int>(std::clamp<long>(value, low, high));
        }
    }
    const int before = position_;
    // With an inverted range, the up arrow lowers the number: in the range 10..0, up goes from 5
    // to 4.
    setPosition(position_ + (minimum_ <= maximum_ ? direction : -direction));
    // Nothing is reported when clamping kept the position unchanged, as at either end of the
    // range.
    if (position_ != before) notifyScroll(true, scThumbPosition, position_);
}

Fl_Widget* TreeView::createWidget(Fl_Group*) {
    auto* tree = new Fl_Tree(0, 0, 10, 10);
    // With the root hidden, the top-level items show as separate roots.
    tree->showroot(0);
    tree->selectmode(FL_TREE_SELECT_SINGLE);
    prepare(tree);
    tree->label(nullptr);
    tree->item_labelsize(fontSize(*this));
    return tree;
}

void TreeView::onWidgetCallback() {
    auto* tree = dynamic_cast<Fl_Tree*>(handle_);
    // Only selection changes are reported, and they go out as a notify message rather than a
    // command.
    if (!tree || tree->callback_reason() != FL_TREE_REASON_SELECTED) return;
    if (CallbackWindow* target = notifyTarget()) {
        target->windowProcedure(
            Message{msgNotify, makeCommandParam(id, ncSelectionChange), reinterpret_cast<intptr_t>(this)});
    }
}

TreeView::Item TreeView::insertItem(Item parent, const STRING& text) {
    auto* tree = dynamic_cast<Fl_Tree*>(handle_);
    if (!tree) return nullptr;
    // A null parent adds a top-level item under the hidden root.
    Fl_Tree_Item* under = parent ? parent : tree->root();
    Fl_Tree_Item* item = under->add(tree->prefs(), toFltk(text).c_str());
    tree->redraw();
    return item;
}

void TreeView::clear() {
    if (auto* tree = dynamic_cast<Fl_Tree*>(handle_)) {
        tree->clear_children(tree->root());
        tree->redraw();
    }
}

TreeView::Item TreeView::selectedItem() const {
    auto* tree = dynamic_cast<Fl_Tree*>(handle_);
    return tree ? tree->first_selected_item() : nullptr;
}

void TreeView::selectItem(Item item) {
    auto* tree = dynamic_cast<Fl_Tree*>(handle_);
    // select_only clears any other selected item.
    if (tree && item) tree->select_only(item, 1);
}

STRING TreeView::itemText(Item item) const { return item && item->label() ? fromFltk(item->label()) : STRING(); }

int TreeView::count() const {
    auto* tree = dynamic_cast<Fl_Tree*>(handle_);
    if (!tree) return 0;
    int n = 0;
    // Walks every item in tree order, nested ones included, and skips the hidden root.
    for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
        if (item != tree->root()) ++n;
    }
    return n;
}

}  // namespace paneo
