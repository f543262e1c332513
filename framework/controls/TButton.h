// SPDX-License-Identifier: MIT

#pragma once

#include "base/TObject.h"
#include "controls/TControl.h"

#include <QPushButton>

// A push button set up by name: Event exposes OnClick for binding, and a click or plain Enter
// reaches it through Click.
class TButton : public QPushButton, public TControl
{
    Q_OBJECT

public:
    explicit TButton(QWidget *parent);

    TNotifyEvent OnClick;

    void SetProperty(const QString &name, const framework::FormValue &value) override;
    TNotifyEvent *Event(const QString &name) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Click();
};
