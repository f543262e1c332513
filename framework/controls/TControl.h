// SPDX-License-Identifier: MIT

#pragma once

#include "controls/TPersistent.h"
#include "graphics/TRect.h"

#include <QWidget>

// The placement that every control shares: a fixed position and size in the
// form's client area, which resizing the form leaves alone.
class TControl : public TPersistent
{
public:
    explicit TControl(QWidget &widget) : widget_(widget) {}

    QWidget &Widget() { return widget_; }

    int Width() const { return widget_.width(); }
    int Height() const { return widget_.height(); }
    TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    // Position in the keyboard focus order; -1 for a control that takes no
    // focus.
    int TabOrder() const { return tabOrder_; }

    void SetProperty(const QString &name, const framework::FormValue &value) override;

protected:
    int tabOrder_ = -1;

private:
    QWidget &widget_;
};
