// Child windows: ChildWindow (drawn by the system itself, e.g. the pattern grid and the piano),
// FrameChild (a plain container of controls), ScrollFrame (a container that scrolls its content),
// and the two viewer children GridViewer and XMLeditorChild. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "paneo/Window.h"

class Fl_Text_Buffer;

namespace paneo {

// Takes the keyboard focus only when its handleFocus reports processed; it then receives the keys.
class ChildWindow : public CallbackWindow {
public:
    ChildWindow() { style |= wsChild | wsVisible; }
    const char* getClassName() const override { return "ChildWindow"; }
};

class FrameChild : public ChildWindow {
public:
    const char* getClassName() const override { return "FrameChild"; }
    bool isContainer() const override { return true; }
};

// Shows scroll bars when its content is larger than its client area and moves the content when
// scrolled.
class ScrollFrame : public FrameChild {
public:
    const char* getClassName() const override { return "ScrollFrame"; }
    bool isScrolling() const override { return true; }
    // Current scroll offsets.
    Point scrollPosition() const;
    void scrollTo(int x, int y);

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;
};

// A table of text cells.
class GridViewer : public ChildWindow {
public:
    const char* getClassName() const override { return "GridViewer"; }
    void setSize(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    void setCell(int column, int row, const STRING& text);
    STRING cell(int column, int row) const;
    ProcessStatus handleRepaint() override;

private:
    int columns_ = 0, rows_ = 0;
    std::vector<STRING> cells_;
};

// A text editor child for XML text.
class XMLeditorChild : public ChildWindow {
public:
    const char* getClassName() const override { return "XMLeditorChild"; }
    STRING getText() const override;
    void setText(const STRING& text) override;
    bool captionIsLabel() const override { return false; }

protected:
    Fl_Widget* createWidget(Fl_Group* parentGroup) override;

private:
    // The editor's text; owned by the editor widget, which FLTK may delete after this object.
    Fl_Text_Buffer* buffer() const;
};

}  // namespace paneo
