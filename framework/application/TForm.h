// SPDX-License-Identifier: MIT

#pragma once

#include "controls/TPersistent.h"

#include <QWidget>

// A top-level window built from its stored description. A subclass declares
// its controls as Q_PROPERTY fields and its handlers as Q_INVOKABLE methods
// taking the sender; the description finds both by name.
class TForm : public QWidget, public TPersistent
{
    Q_OBJECT

public:
    enum class TPosition
    {
        poDesigned,
        poMainFormCenter
    };

    TForm();

    // Shows the window, placing it first on its first showing.
    void Show();

    void SetProperty(const QString &name, const framework::FormValue &value) override;

    // Once its description is applied: keyboard focus goes through the
    // controls by TabOrder, and starts at the first of them.
    void Loaded();

private:
    void SetBorderIcons(const QStringList &icons);
    void SetFontStyle(const QString &name, const framework::FormValue &value);
    void SetColorRole(QPalette::ColorRole role, const QString &name,
                      const framework::FormValue &value);

    QPoint designedPosition_;
    TPosition position_ = TPosition::poDesigned;
    bool placed_ = false;
};
