// SPDX-License-Identifier: MIT

#include "application/TForm.h"

#include "application/FormPlacement.h"
#include "controls/DeclaredProperty.h"
#include "controls/ImageAccessible.h"
#include "controls/NoticeAccessible.h"
#include "controls/TControl.h"
#include "controls/TImage.h"
#include "description/EFormDescriptionError.h"

#include <QAccessibleWidget>
#include <QApplication>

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

// Qt asks its factories for each widget's accessible interface; installing
// one twice keeps one.
TForm::TForm() : QWidget(nullptr)
{
    QAccessible::installFactory(&TForm::Accessible);
    QAccessible::installFactory(&framework::ImageAccessible::Create);
    QAccessible::installFactory(&framework::NoticeAccessible::Create);
}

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
    const QPalette::ColorRole source = ColorRole(name, value);
    std::erase_if(colours_, [role](const ColourBinding &b) { return b.role == role; });
    colours_.push_back({role, source});
    ApplyColours();
}

// From the application's palette, which follows the desktop's theme.
void TForm::ApplyColours()
{
    const QPalette desktop = QApplication::palette(this);
    QPalette colours = palette();
    for (const ColourBinding &binding : colours_)
        colours.setColor(binding.role, desktop.color(binding.source));
    setPalette(colours);
}

bool TForm::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A live change of the desktop's theme gives the application a new
    // palette; the form's own colours are its roles again.
    if (event->type() == QEvent::ApplicationPaletteChange)
        ApplyColours();
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        emit FirstPainted();
    }
    return handled;
}

QAccessibleInterface *TForm::Accessible(const QString &, QObject *object)
{
    auto *form = qobject_cast<TForm *>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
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

void TForm::Loaded()
{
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

// On a scaled display Qt asks the window manager to resize the window in
// steps of one unit in device pixels, rounded (2 at 1.5x and 2.25x), counted
// from a base of minus one unit: the window manager then takes an even
// width for the client area, and with centre gravity shaves a few pixels
// more (526 instead of 531 at 1.5x). Counting the steps from the form's own
// size keeps that size; a minimum of one unit keeps the window manager from
// taking the base as the smallest size the window may be resized to.
void TForm::KeepTheDesignedSize()
{
    create(); // the size hints belong to the native window
    setMinimumSize(1, 1);
    setBaseSize(size());
}

void TForm::Show()
{
    if (placed_) {
        show();
        return;
    }
    placed_ = true;
    KeepTheDesignedSize();
    if (position_ == TPosition::poMainFormCenter)
        framework::ShowCentredOnPrimaryScreen(*this);
    else
        framework::ShowAtDesignedPosition(*this, designedPosition_);
}
