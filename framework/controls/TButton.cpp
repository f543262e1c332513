// SPDX-License-Identifier: MIT

#include "controls/TButton.h"

#include "controls/DeclaredProperty.h"
#include "controls/ErrorBox.h"

#include <QApplication>
#include <QKeyEvent>

using framework::FormValue;

TButton::TButton(QWidget *parent) : QPushButton(parent), TControl(static_cast<QWidget &>(*this))
{
    // A push button outside a dialog has no default-button behaviour, so it
    // would ignore Enter; take it here as Space is taken.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TButton::Click);
}

void TButton::SetProperty(const QString &name, const FormValue &value)
{
    static constexpr framework::DeclaredProperty<TButton> kProperties[] = {
        {u"Caption",
         [](TButton &b, const QString &n, const FormValue &v) { b.setText(v.ToString(n)); }},
        // What the button does, for assistive technologies: its caption
        // stays its name.
        {u"Hint", [](TButton &b, const QString &n,
                     const FormValue &v) { b.setAccessibleDescription(v.ToString(n)); }},
        {u"TabOrder",
         [](TButton &b, const QString &n, const FormValue &v) {
             b.tabOrder_ = v.ToInt(n);
             if (b.tabOrder_ < 0)
                 UnsupportedValue(n, v);
         }},
    };
    if (!framework::ApplyDeclared(kProperties, *this, name, value))
        TControl::SetProperty(name, value);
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
// exception: a failure in the handler goes to the default error report.
// A modal window blocks the mouse and keys, but not an assistive
// technology's press: behind one, the click does nothing.
void TButton::Click()
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!OnClick || (modal && modal != window()))
        return;
    try {
        OnClick(this);
    } catch (...) {
        framework::ErrorBox::Report(std::current_exception(), window());
    }
}
