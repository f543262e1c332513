// SPDX-License-Identifier: MIT

#pragma once

#include "controls/TControl.h"
#include "graphics/TBitmap.h"

#include <QWidget>

#include <memory>

namespace framework {
class Notice;
}

// Shows its picture at its top-left corner, unscaled. It has no picture
// until the first request for its canvas. The picture has the control's size
// in logical units and the device pixels of the screen the window is on.
// To assistive technologies it is an image named "Picture", whose
// description says what it shows, and whose notice says it again as it
// changes.
class TImage : public QWidget, public TControl
{
    Q_OBJECT

public:
    explicit TImage(QWidget *parent);
    ~TImage() override;

    // The canvas of the picture; the first request makes a white bitmap of the
    // control's size, at the window's device pixel ratio. A request after the
    // ratio changed resamples the bitmap to the new one.
    TCanvas &Canvas();

    const TBitmap *Picture() const { return picture_.get(); }

    // What it shows, as assistive technologies are told.
    framework::Notice &State() const { return *state_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect DeviceRect(double ratio) const;
    void Describe(const QString &state);

    std::unique_ptr<TBitmap> picture_;
    framework::Notice *state_; // a child
};
