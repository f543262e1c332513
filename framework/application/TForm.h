// SPDX-License-Identifier: MIT

#pragma once

#include "controls/TPersistent.h"

#include <QWidget>

namespace framework {
class FormBuilder;
}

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

private:
    // What the builder needs of the form while it reads the description.
    friend class framework::FormBuilder;
    void AssignField(const QString &name, QObject &control);
    TNotifyEvent Handler(const QString &name);
    void Loaded();

    void SetBorderIcons(const QStringList &icons);
    void SetFontStyle(const QString &name, const framework::FormValue &value);
    void SetColorRole(QPalette::ColorRole role, const QString &name,
                      const framework::FormValue &value);

    QPoint designedPosition_;
    TPosition position_ = TPosition::poDesigned;
    bool placed_ = false;
};
