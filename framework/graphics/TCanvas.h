// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>
#include <QStringList>

#include <functional>

// The drawing surface of a bitmap: its pixel memory, and notices to whoever
// shows it that the pixels changed or that a drawing into them failed.
class TCanvas
{
public:
    explicit TCanvas(QImage &surface) : surface_(surface) {}
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    QImage &Surface() { return surface_; }

    // `sources` names the files of the pictures drawn.
    void Changed(const QStringList &sources = {})
    {
        if (OnChange)
            OnChange(sources);
    }
    void Failed()
    {
        if (OnFail)
            OnFail();
    }

    std::function<void(const QStringList &sources)> OnChange;
    std::function<void()> OnFail;

private:
    QImage &surface_;
};
