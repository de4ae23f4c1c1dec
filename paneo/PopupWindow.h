// Top-level windows: PopupWindow (base of every form class; buttons 1 and 2, Enter and Escape close
// it through handleOk / handleCancel), ModalPopup (its own message loop and a result),
// OverlappedWindow, ToolWindow and the help tip ToolTipWindow. Window thread only.
#pragma once

#include "paneo/Window.h"

namespace paneo {

class PopupWindow : public CallbackWindow {
public:
    const char* getClassName() const override;
    // Id 1 goes to handleOk, id 2 to handleCancel; when they ask for default processing, and for
    // every other id, handleCommand.
    ProcessStatus handleButtonClick(int id) override;
    // canClose, then destroyWindow (processed); a refused close asks for default processing.
    virtual ProcessStatus handleOk();
    virtual ProcessStatus handleCancel();
};

// Modal result values.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class ModalPopup : public PopupWindow {
public:
    ProcessStatus handleOk() override;
    ProcessStatus handleCancel() override;
    ProcessStatus handleDestroy() override;
    // Shows the built window modally (every other window is blocked) and runs its message loop
    // until the window is destroyed; then the window that was active before is activated again.
    // Returns the modal result (1 OK, 2 cancel, 0 closed otherwise). A window that was never
    // created, or is already destroyed, returns at once.
    int runModal();
    int modalResult() const { return modalResult_; }
    void setModalResult(int result) { modalResult_ = result; }
    // Ends the loop with a result (closes without asking canClose).
    void endModal(int result);

private:
    int modalResult_ = mrNone;
    bool endFlag_ = false;
    CallbackWindow* previouslyActive_ = nullptr;
    uint64_t previouslyActiveSerial_ = 0;
};

class OverlappedWindow : public CallbackWindow {
public:
    const char* getClassName() const override;

protected:
    Frame frameKind() const override { return Frame::Overlapped; }
};

class ToolWindow : public CallbackWindow {
public:
    const char* getClassName() const override;

protected:
    Frame frameKind() const override { return Frame::Tool; }
};

// The help tip: light yellow, text split into lines at line feeds (and long lines at blanks),
// sized to the widest line.
class ToolTipWindow : public CallbackWindow {
public:
    const char* getClassName() const override;
    // Creates and shows the tip at a screen point.
    void showText(const STRING& text, Point screenPoint);
    ProcessStatus handleRepaint() override;

protected:
    Frame frameKind() const override { return Frame::ToolTip; }
};

}  // namespace paneo
