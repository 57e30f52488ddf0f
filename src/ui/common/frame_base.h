#pragma once

#include <QWidget>

// The base of the workbench's frames: a widget that fills its parent and is named from its class
// and its own address ("TFrameSQLSheet_0a1b2c3d"), so that any number of instances can live in one
// window and tests can still find them by class.
class TFrameBase : public QWidget {
    Q_OBJECT
public:
    // Puts the frame into `parent`'s layout (making a margin-free one when it has none).
    explicit TFrameBase(QWidget* parent);

    // Called when the tab page that holds the frame is shown.
    virtual void PageShown() {}
    // Moves the keyboard focus to the frame's main control.
    virtual void FocusMain() {}

protected:
    // Names the frame "%s_%8.8x" from `className`; descendants call it from their constructor
    // (the virtual class name is not known yet while the base is constructed).
    void nameFrame(const char* className);
};
