/*
 * Shows a modal message box and reports the button that ended it. buttonsFor picks the button ids
 * and their captions from the flags. MessageBoxWindow lays out the icon, text and buttons, and
 * turns Enter, Escape and the close box into answers. messageBox runs the box's modal loop and
 * appends a record to the history. For tests, a queued answer is taken when a box is created and
 * handed to a zero-delay timeout, which finds the box again by its serial and presses that button
 * once the modal loop runs.
 */
#include "paneo/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <deque>

#include "paneo/Application.h"
#include "paneo/Controls.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

// Answers queued by answerNextMessageBox, taken first in, first out, one for each box that is
// successfully created.
std::deque<int> pendingAnswers;
// Every box messageBox was asked for, in call order, including boxes that could not be created
// (result 0).
std::vector<MessageBoxRecord> history;

struct ButtonSpec {
    int id;
    const char* caption;
};

// Button captions in the interface language, as the desktop's own boxes would show them.
std::vector<ButtonSpec> buttonsFor(unsigned flags) {
    // Only the language code "de" gets German captions; every other language gets English. OK
    // reads the same in both.
    const bool german = Application::instance()->language() == "de";
    const char* yes = german ? "Ja" : "Yes";
    const char* no = german ? "Nein" : "No";
    const char* cancel = german ? "Abbrechen" : "Cancel";
    // Only the low four bits choose the buttons, and any value not listed, mbOk included, gives a
    // single OK. The first button in each list becomes the default button in build.
    switch (flags & mbButtonMask) {
        case mbOkCancel:
            return {{idOk, "OK"}, {idCancel, cancel}};
        case mbYesNoCancel:
            return {{idYes, yes}, {idNo, no}, {idCancel, cancel}};
        case mbYesNo:
            return {{idYes, yes}, {idNo, no}};
        default:
            return {{idOk, "OK"}};
    }
}

class MessageBoxWindow : public ModalPopup {
public:
    explicit MessageBoxWindow(unsigned flags) : flags_(flags), buttons_(buttonsFor(flags)) {}

    bool hasButton(int id) const {
        return std::any_of(buttons_.begin(), buttons_.end(), [id](const ButtonSpec& b) { return b.id == id; });
    }

    // Yes and No end the modal loop with their own id; every other id goes to ModalPopup.
    ProcessStatus handleButtonClick(int id) override {
        if (id == idYes || id == idNo) {
            endModal(id);
            return psProcessed;
        }
        return ModalPopup::handleButtonClick(id);
    }
    ProcessStatus handleOk() override {
        // Enter does nothing in a box without OK, such as a Yes/No box.
        if (!hasButton(idOk)) return psProcessed;
        return ModalPopup::handleOk();
    }
    ProcessStatus handleCancel() override {
        // Escape and the close box: Cancel where there is one, OK in an OK-only box.
        if (hasButton(idCancel)) return ModalPopup::handleCancel();
        // In a Yes/No box, Escape and the close box are swallowed, so only a button ends it.
        if (hasButton(idOk) && buttons_.size() == 1) {
            endModal(idOk);
            return psProcessed;
        }
        return psProcessed;
    }
    ProcessStatus handleClose() override { return handleCancel(); }
    // Commands that are not button clicks are consumed and not passed on.
    ProcessStatus handleCommand(int) override { return psProcessed; }

    void build(CallbackWindow* owner, const STRING& text, const STRING& caption) {
        // Layout happens in one pass: the text is measured, then the window is sized, then the
        // children are placed. For example, with scaled(80)=80 and scaled(12)=12, three buttons
        // need 3*(80+12)-12 = 264 pixels.
        const int pad = scaled(12);
        const int iconSize = (flags_ & mbIconMask) ? scaled(32) : 0;
        const int buttonWidth = scaled(80), buttonHeight = scaled(26);
        // The display must be open before fl_font and fl_measure can measure anything.
        fl_open_display();
        fl_font(FL_HELVETICA, scaled(FL_NORMAL_SIZE));
        int textWidth = scaled(360), textHeight = 0;
        const std::string utf8 = toFltk(text);
        // Starting the width at scaled(360) makes fl_measure wrap the text at that width and
        // return the wrapped width and height.
        fl_measure(utf8.c_str(), textWidth, textHeight, 0);
        textWidth = std::max(textWidth, scaled(120));
        // The text row is at least as tall as the icon, so the buttons sit below both.
        textHeight = std::max(textHeight, iconSize);
        const int buttonsWidth = static_cast<int>(buttons_.size()) * (buttonWidth + pad) - pad;
        const int width = std::max(pad + iconSize + (iconSize ? pad : 0) + textWidth + pad, buttonsWidth + 2 * pad);
        const int height = pad + textHeight + pad + buttonHeight + pad;
        // An empty caption becomes a single space.
        setText(caption.empty() ? STRING(" ") : caption);
        // The box is centred over an owner that has a native handle, and otherwise over the
        // screen. The max keeps the top-left corner from going negative.
        if (owner && owner->handle()) {
            const Rect r = owner->rect();
            move(std::max(0, r.left + (r.width - width) / 2), std::max(0, r.top + (r.height - height) / 2), width, height);
        } else {
            move(std::max(0, (Fl::w() - width) / 2), std::max(0, (Fl::h() - height) / 2), width, height);
        }
        setOwner(owner);
        // If creation fails, no children are made, and messageBox then sees isCreated as false.
        if (!create(nullptr)) return;
        parent_ = owner;
        if (iconSize) {
            auto* icon = new Label();
            icon->setStyle(wsChild | wsVisible | wsAlignCenter);
            const unsigned kind = flags_ & mbIconMask;
            // Any other nonzero icon kind, information included, shows "i" on blue.
            icon->setText(STRING(kind == mbIconError ? "X" : kind == mbIconQuestion ? "?" : kind == mbIconWarning ? "!" : "i"));
            icon->move(pad, pad, iconSize, iconSize);
            icon->create(this);
            if (Fl_Widget* w = icon->handle()) {
                w->box(FL_OVAL_BOX);
                w->color(kind == mbIconError ? FL_RED : kind == mbIconWarning ? FL_YELLOW : FL_BLUE);
                w->labelcolor(kind == mbIconWarning ? FL_BLACK : FL_WHITE);
                w->labelfont(FL_HELVETICA_BOLD);
                w->labelsize(scaled(20));
            }
        }
        auto* label = new Label();
        label->setStyle(wsChild | wsVisible);
        // The text label gets a fixed id that is apart from the button ids.
        label->setId(65535);
        label->setText(text);
        label->move(pad + iconSize + (iconSize ? pad : 0), pad, textWidth, textHeight);
        label->create(this);
        // The buttons are centred as one row below the text.
        int x = (width - buttonsWidth) / 2;
        for (size_t i = 0; i < buttons_.size(); ++i) {
            auto* button = new PushButton();
            button->setStyle(wsChild | wsVisible | (i == 0 ? static_cast<uint32_t>(wsDefaultButton) : 0u));
            button->setId(buttons_[i].id);
            button->setText(STRING(buttons_[i].caption));
            button->move(x, pad + textHeight + pad, buttonWidth, buttonHeight);
            button->create(this);
            x += buttonWidth + pad;
        }
        enableDialogNavigation();
    }

    // Presses the button with the queued answer as a person would.
    void pressAnswer(int answer) {
        // Each button carries its DialogId as its child id, so the answer finds its button. The
        // check against this skips a lookup that returned the box itself.
        BasicWindow* button = findChild(answer);
        if (button && button != this && button->handle()) {
            button->handle()->do_callback();
        } else if (answer == idCancel) {
            pressKey(FL_Escape);
        } else {
            endModal(answer);
        }
    }

private:
    // As the Escape key does.
    void pressKey(int key) {
        // A zero state means no modifier is held, so the window sees a bare Escape shortcut.
        Fl::e_keysym = key;
        Fl::e_state = 0;
        handle()->handle(FL_SHORTCUT);
    }

    unsigned flags_;
    std::vector<ButtonSpec> buttons_;
};

// The press carries the box's serial rather than its pointer, since the box may be destroyed and
// deleted before the timeout fires.
struct PendingPress {
    uint64_t serial;
    int answer;
};

void pressLater(void* data) {
    auto* press = static_cast<PendingPress*>(data);
    // A box that is gone, or a serial that now names another kind of window, gets no press. The
    // heap copy is freed in every case.
    if (auto* box = dynamic_cast<MessageBoxWindow*>(CallbackWindow::fromSerial(press->serial))) {
        if (!box->isDestroyed()) box->pressAnswer(press->answer);
    }
    delete press;
}

}  // namespace

int messageBox(CallbackWindow* owner, const STRING& text, const STRING& caption, unsigned flags) {
    MessageBoxRecord record{text, caption, flags, 0};
    auto* box = new MessageBoxWindow(flags);
    box->build(owner, text, caption);
    // A box that could not be created is recorded with result 0, and 0 is returned without
    // consuming a queued answer.
    if (!box->isCreated()) {
        delete box;
        history.push_back(record);
        return 0;
    }
    if (!pendingAnswers.empty()) {
        const int answer = pendingAnswers.front();
        pendingAnswers.pop_front();
        // A zero timeout fires only once runModal processes events, so the box exists by then.
        Fl::add_timeout(0.0, pressLater, new PendingPress{box->serial(), answer});
    }
    // From here on, the box must not be touched after runModal returns.
    box->setDeleteWhenDestroyed(true);
    int result = box->runModal();  // the box deletes itself once destroyed
    // A Cancel from ModalPopup and a loop that ended without a result both report idCancel.
    if (result == mrCancel) result = idCancel;
    if (result == mrNone) result = idCancel;
    record.result = result;
    history.push_back(record);
    return result;
}

void answerNextMessageBox(int result) { pendingAnswers.push_back(result); }
const std::vector<MessageBoxRecord>& messageBoxHistory() { return history; }
// Clears only the history; queued answers stay.
void clearMessageBoxHistory() { history.clear(); }

}  // namespace paneo
