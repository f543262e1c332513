#include "TButton.h"

#include "TApplication.h"

#include <QKeyEvent>

TButton::TButton(QWidget *parent) : QPushButton(parent), TControl(static_cast<QWidget &>(*this))
{
    // A push button outside a dialog has no default-button behaviour, so it
    // would ignore Enter; take it here as Space is taken.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TButton::Click);
}

void TButton::SetProperty(const QString &name, const FormValue &value)
{
    if (name == u"Caption") {
        setText(value.ToString(name));
    } else if (name == u"TabOrder") {
        tabOrder_ = value.ToInt(name);
        if (tabOrder_ < 0)
            UnsupportedValue(name, value);
    } else {
        TControl::SetProperty(name, value);
    }
}

TNotifyEvent *TButton::Event(const QString &name)
{
    return name == u"OnClick" ? &OnClick : nullptr;
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad's Enter carries the keypad modifier.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// Qt calls this from its signal dispatch, so nothing may leave it by
// exception: a failure in the handler goes to the application's error report.
void TButton::Click()
{
    if (!OnClick)
        return;
    try {
        OnClick(this);
    } catch (...) {
        Application.HandleException(std::current_exception());
    }
}
