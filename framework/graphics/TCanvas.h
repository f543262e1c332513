// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <functional>

// The drawing surface of a bitmap: its pixel memory, and a notice to whoever
// shows it that the pixels changed.
class TCanvas
{
public:
    explicit TCanvas(QImage &surface) : surface_(surface) {}
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    QImage &Surface() { return surface_; }

    void Changed()
    {
        if (OnChange)
            OnChange();
    }

    std::function<void()> OnChange;

private:
    QImage &surface_;
};
