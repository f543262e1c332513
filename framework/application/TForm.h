// SPDX-License-Identifier: MIT

#pragma once

#include "controls/TPersistent.h"

#include <QWidget>

#include <vector>

class QAccessibleInterface;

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

    // Its accessible interface, a frame, for Qt's accessibility factories.
    static QAccessibleInterface *Accessible(const QString &className, QObject *object);

    // Once its description is applied: keyboard focus goes through the
    // controls by TabOrder, and starts at the first of them.
    void Loaded();

signals:
    // Once, as the window's first paint is done: from then on it is on the
    // screen.
    void FirstPainted();

protected:
    bool event(QEvent *event) override;

private:
    void KeepTheDesignedSize();
    void SetBorderIcons(const QStringList &icons);
    void SetFontStyle(const QString &name, const framework::FormValue &value);
    void SetColorRole(QPalette::ColorRole role, const QString &name,
                      const framework::FormValue &value);
    void ApplyColours();

    // Each colour the description asks for, as a role of the desktop's
    // palette that stands in for another: kept to follow a change of theme.
    struct ColourBinding
    {
        QPalette::ColorRole role;
        QPalette::ColorRole source;
    };
    std::vector<ColourBinding> colours_;

    QPoint designedPosition_;
    TPosition position_ = TPosition::poDesigned;
    bool placed_ = false;
    bool painted_ = false;
};
