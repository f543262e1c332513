// SPDX-License-Identifier: MIT

#include "application/TForm.h"

#include "application/FormPlacement.h"
#include "controls/DeclaredProperty.h"
#include "controls/TControl.h"
#include "description/EFormDescriptionError.h"

#include <QMetaProperty>

#include <algorithm>

using framework::FormValue;

namespace {

QPalette::ColorRole ColorRole(const QString &property, const FormValue &value)
{
    const QString name = value.ToIdentifier(property);
    if (name == u"clBtnFace")
        return QPalette::Button;
    if (name == u"clWindowText")
        return QPalette::WindowText;
    throw EFormDescriptionError(QStringLiteral("unknown colour %1").arg(name));
}

} // namespace

TForm::TForm() : QWidget(nullptr) {}

void TForm::SetProperty(const QString &name, const FormValue &value)
{
    using F = TForm;
    using V = FormValue;
    static constexpr auto refuseTrue = [](F &, const QString &n, const V &v) {
        if (v.ToBool(n))
            UnsupportedValue(n, v);
    };
    static constexpr framework::DeclaredProperty<TForm> kProperties[] = {
        {u"Left", [](F &f, const QString &n, const V &v) { f.designedPosition_.setX(v.ToInt(n)); }},
        {u"Top", [](F &f, const QString &n, const V &v) { f.designedPosition_.setY(v.ToInt(n)); }},
        {u"ClientWidth",
         [](F &f, const QString &n, const V &v) { f.resize(v.ToInt(n), f.height()); }},
        {u"ClientHeight",
         [](F &f, const QString &n, const V &v) { f.resize(f.width(), v.ToInt(n)); }},
        {u"Caption", [](F &f, const QString &n, const V &v) { f.setWindowTitle(v.ToString(n)); }},
        {u"BorderIcons", [](F &f, const QString &n, const V &v) { f.SetBorderIcons(v.ToSet(n)); }},
        {u"Position",
         [](F &f, const QString &n, const V &v) {
             const QString position = v.ToIdentifier(n);
             if (position == u"poDesigned")
                 f.position_ = TPosition::poDesigned;
             else if (position == u"poMainFormCenter")
                 f.position_ = TPosition::poMainFormCenter;
             else
                 UnsupportedValue(n, v);
         }},
        {u"Color",
         [](F &f, const QString &n, const V &v) {
             f.SetColorRole(QPalette::Window, n, v);
             f.setAutoFillBackground(true);
         }},
        {u"Font.Name",
         [](F &f, const QString &n, const V &v) {
             QFont font = f.font();
             font.setFamily(v.ToString(n)); // fontconfig substitutes a missing family
             f.setFont(font);
         }},
        // Negative: the characters' height; positive: the cell's. Both in pixels.
        {u"Font.Height",
         [](F &f, const QString &n, const V &v) {
             const int height = v.ToInt(n);
             if (height == 0)
                 UnsupportedValue(n, v);
             QFont font = f.font();
             font.setPixelSize(std::abs(height));
             f.setFont(font);
         }},
        // Qt's text is Unicode throughout; only the default is meaningful.
        {u"Font.Charset",
         [](F &, const QString &n, const V &v) {
             if (v.ToIdentifier(n) != u"DEFAULT_CHARSET")
                 UnsupportedValue(n, v);
         }},
        {u"Font.Color",
         [](F &f, const QString &n, const V &v) { f.SetColorRole(QPalette::WindowText, n, v); }},
        {u"Font.Style", [](F &f, const QString &n, const V &v) { f.SetFontStyle(n, v); }},
        // The form has no scroll bars and lays out in plain pixels.
        {u"HorzScrollBar.Visible", refuseTrue},
        {u"VertScrollBar.Visible", refuseTrue},
        {u"Scaled", refuseTrue},
        // Design-time metrics, only needed to rescale a scaled form.
        {u"PixelsPerInch", [](F &, const QString &n, const V &v) { v.ToInt(n); }},
        {u"TextHeight", [](F &, const QString &n, const V &v) { v.ToInt(n); }},
    };
    if (!framework::ApplyDeclared(kProperties, *this, name, value))
        TPersistent::SetProperty(name, value);
}

void TForm::SetColorRole(QPalette::ColorRole role, const QString &name, const FormValue &value)
{
    QPalette colours = palette();
    colours.setColor(role, colours.color(ColorRole(name, value)));
    setPalette(colours);
}

void TForm::SetFontStyle(const QString &name, const FormValue &value)
{
    QFont font = this->font();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (const QString &style : value.ToSet(name)) {
        if (style == u"fsBold")
            font.setBold(true);
        else if (style == u"fsItalic")
            font.setItalic(true);
        else if (style == u"fsUnderline")
            font.setUnderline(true);
        else if (style == u"fsStrikeOut")
            font.setStrikeOut(true);
        else
            UnsupportedValue(name, value);
    }
    setFont(font);
}

void TForm::SetBorderIcons(const QStringList &icons)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    for (const QString &icon : icons) {
        if (icon == u"biSystemMenu")
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        else if (icon == u"biMinimize")
            flags |= Qt::WindowMinimizeButtonHint;
        else if (icon == u"biMaximize")
            flags |= Qt::WindowMaximizeButtonHint;
        else
            throw EFormDescriptionError(QStringLiteral("unknown border icon %1").arg(icon));
    }
    setWindowFlags(flags);
}

// Fields are the Q_PROPERTYs that subclasses declare; TForm's own and
// QWidget's are not fields.
void TForm::AssignField(const QString &name, QObject &control)
{
    const QMetaObject &meta = *metaObject();
    const int index = meta.indexOfProperty(name.toLatin1().constData());
    if (index < TForm::staticMetaObject.propertyCount())
        throw EFormDescriptionError(
            QStringLiteral("%1 has no field %2").arg(meta.className(), name));
    const QMetaProperty field = meta.property(index);
    const QMetaObject *fieldClass = field.metaType().metaObject();
    if (!fieldClass || !control.metaObject()->inherits(fieldClass))
        throw EFormDescriptionError(QStringLiteral("field %1 is of class %2, not %3")
                                        .arg(name, QLatin1String(field.typeName()).chopped(1),
                                             control.metaObject()->className()));
    if (!field.write(this, QVariant::fromValue(&control)))
        throw EFormDescriptionError(QStringLiteral("field %1 cannot be assigned").arg(name));
}

// The handler runs from the moc-generated qt_metacall of the subclass, which
// is this program's own code: an exception from it reaches the caller without
// passing through Qt.
TNotifyEvent TForm::Handler(const QString &name)
{
    const QMetaObject &meta = *metaObject();
    const QByteArray wanted = name.toLatin1();
    for (int i = TForm::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.name() == wanted && method.access() == QMetaMethod::Public &&
            method.parameterCount() == 1 &&
            method.parameterMetaType(0) == QMetaType::fromType<TObject *>())
            return [this, i](TObject *sender) {
                void *arguments[] = {nullptr, &sender};
                qt_metacall(QMetaObject::InvokeMetaMethod, i, arguments);
            };
    }
    throw EFormDescriptionError(
        QStringLiteral("%1 has no handler %2(TObject *Sender)").arg(meta.className(), name));
}

void TForm::Loaded()
{
    const QMetaObject &meta = *metaObject();
    for (int i = TForm::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty field = meta.property(i);
        if (!field.read(this).value<QObject *>())
            throw EFormDescriptionError(
                QStringLiteral("field %1 has no control in the description").arg(field.name()));
    }

    // Keyboard focus goes through the controls by TabOrder, and starts at the
    // first of them.
    std::vector<TControl *> stops;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *control = dynamic_cast<TControl *>(child); control && control->TabOrder() >= 0)
            stops.push_back(control);
    std::ranges::stable_sort(stops, {}, &TControl::TabOrder);
    for (std::size_t i = 1; i < stops.size(); ++i)
        setTabOrder(&stops[i - 1]->Widget(), &stops[i]->Widget());
    if (!stops.empty())
        stops.front()->Widget().setFocus();
}

void TForm::Show()
{
    if (placed_) {
        show();
        return;
    }
    placed_ = true;
    if (position_ == TPosition::poMainFormCenter)
        framework::ShowCentredOnPrimaryScreen(*this);
    else
        framework::ShowAtDesignedPosition(*this, designedPosition_);
}
