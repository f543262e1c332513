/*
 * Turns a stored description into a live window and shows it at its place. Loading finds the text
 * through the concrete class's name, parses it and passes it to a reader; properties, fields and
 * handlers are then matched by name, the last two through the subclass's meta-object. Loaded
 * expects the fields to be filled and the tab orders set, so it belongs after the controls.
 * Position properties are only remembered during loading: they take effect in the first Show, when
 * the size and border flags are settled.
 */
#include "TForm.h"

#include "EFormDescriptionError.h"
#include "FormParser.h"
#include "FormReader.h"
#include "FrameExtents.h"
#include "TControl.h"

#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>

#include <algorithm>

namespace {

// Gives a palette role instead of a fixed colour, so the caller picks up whatever the form's
// palette holds for that role.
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

void TForm::Load()
{
    // metaObject() is virtual and names the subclass only once that is constructed; called from
    // TForm's own constructor, this would look for TFORM.
    const QString resource = QString::fromLatin1(metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        throw EFormDescriptionError(QStringLiteral("form description %1 not found").arg(resource));
    FormReader(*this).Read(ParseForm(QString::fromUtf8(file.readAll())));
}

void TForm::SetProperty(const QString &name, const FormValue &value)
{
    if (name == u"Left") {
        // Kept for Place, which reads it only when position_ is poDesigned.
        designedPosition_.setX(value.ToInt(name));
    } else if (name == u"Top") {
        designedPosition_.setY(value.ToInt(name));
    } else if (name == u"ClientWidth") {
        // The other dimension is passed back unchanged, so ClientWidth and ClientHeight may come
        // in either order.
        resize(value.ToInt(name), height());
    } else if (name == u"ClientHeight") {
        resize(width(), value.ToInt(name));
    } else if (name == u"Caption") {
        setWindowTitle(value.ToString(name));
    } else if (name == u"BorderIcons") {
        SetBorderIcons(value.ToSet(name));
    } else if (name == u"Position") {
        const QString position = value.ToIdentifier(name);
        if (position == u"poDesigned")
            position_ = TPosition::poDesigned;
        else if (position == u"poMainFormCenter")
            position_ = TPosition::poMainFormCenter;
        else
            UnsupportedValue(name, value);
    } else if (name == u"Color") {
        QPalette colours = palette();
        // The colour is copied from one role to another: clBtnFace paints the window in the
        // palette's Button colour.
        colours.setColor(QPalette::Window, colours.color(ColorRole(name, value)));
        setPalette(colours);
        setAutoFillBackground(true);
    } else if (name == u"Font.Name") {
        QFont font = this->font();
        font.setFamily(value.ToString(name)); // fontconfig substitutes a missing family
        setFont(font);
    } else if (name == u"Font.Height") {
        // Negative: the characters' height; positive: the cell's. Both in pixels.
        const int height = value.ToInt(name);
        // Zero is refused because a pixel size must be positive. The sign is dropped below: -13
        // and 13 both give 13 pixels.
        if (height == 0)
            UnsupportedValue(name, value);
        QFont font = this->font();
        font.setPixelSize(std::abs(height));
        setFont(font);
    } else if (name == u"Font.Charset") {
        // Qt's text is Unicode throughout; only the default is meaningful.
        if (value.ToIdentifier(name) != u"DEFAULT_CHARSET")
            UnsupportedValue(name, value);
    } else if (name == u"Font.Color") {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, colours.color(ColorRole(name, value)));
        setPalette(colours);
    } else if (name == u"Font.Style") {
        // The set replaces the current style, so all four attributes are cleared first; an empty
        // set leaves a plain font.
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
    } else if (name == u"HorzScrollBar.Visible" || name == u"VertScrollBar.Visible" ||
               name == u"Scaled") {
        // The form has no scroll bars and lays out in plain pixels.
        if (value.ToBool(name))
            UnsupportedValue(name, value);
    } else if (name == u"PixelsPerInch" || name == u"TextHeight") {
        // Design-time metrics, only needed to rescale a scaled form.
        value.ToInt(name);
    } else {
        TPersistent::SetProperty(name, value);
    }
}

void TForm::SetBorderIcons(const QStringList &icons)
{
    // CustomizeWindowHint turns off the default title-bar buttons, so only the icons listed add
    // theirs; an empty list leaves a bare title bar.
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
    // Changing the flags hides a window that is already visible, so this has to come before Show.
    setWindowFlags(flags);
}

// Fields are the Q_PROPERTYs that subclasses declare; TForm's own and
// QWidget's are not fields.
void TForm::AssignField(const QString &name, QObject &control)
{
    const QMetaObject &meta = *metaObject();
    // Inherited properties have the lower indexes, and an unknown name gives -1. The one
    // comparison with TForm's count thus refuses both: objectName, at index 0, is no field.
    const int index = meta.indexOfProperty(name.toLatin1().constData());
    if (index < TForm::staticMetaObject.propertyCount())
        throw EFormDescriptionError(
            QStringLiteral("%1 has no field %2").arg(meta.className(), name));
    const QMetaProperty field = meta.property(index);
    // Null unless the property's type is a pointer to a QObject class. The control may be of that
    // class or of one derived from it.
    const QMetaObject *fieldClass = field.metaType().metaObject();
    if (!fieldClass || !control.metaObject()->inherits(fieldClass))
        throw EFormDescriptionError(QStringLiteral("field %1 is of class %2, not %3")
                                        .arg(name, QLatin1String(field.typeName()).chopped(1),
                                             control.metaObject()->className()));
    // The variant holds a plain QObject pointer, which write converts to the field's own pointer
    // type; a property that cannot be written makes it return false.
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
    // Starting past TForm's methods keeps inherited slots such as close from being bound as
    // handlers.
    for (int i = TForm::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.name() == wanted && method.access() == QMetaMethod::Public &&
            method.parameterCount() == 1 &&
            method.parameterMetaType(0) == QMetaType::fromType<TObject *>())
            return [this, i](TObject *sender) {
                // moc's calling convention: the first entry is for the return value, unused here,
                // and the next points to the argument. The index counts inherited methods too, as
                // qt_metacall expects. The closure holds this, so it must not be called after the
                // form is gone.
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
    // A field left null would otherwise show up only when a handler used it.
    for (int i = TForm::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty field = meta.property(i);
        if (!field.read(this).value<QObject *>())
            throw EFormDescriptionError(
                QStringLiteral("field %1 has no control in the description").arg(field.name()));
    }

    // Keyboard focus goes through the controls by TabOrder, and starts at the
    // first of them.
    std::vector<TControl *> stops;
    // The cast goes across from the widget to its TControl side and gives null for other children.
    // A negative TabOrder keeps a control out of the chain.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *control = dynamic_cast<TControl *>(child); control && control->TabOrder() >= 0)
            stops.push_back(control);
    // Stable, so controls with equal TabOrder keep the order in which findChildren lists them.
    std::ranges::stable_sort(stops, {}, &TControl::TabOrder);
    // Links each stop to the one before it: orders 2, 0, 1 become the pairs 0-1 and 1-2. With
    // fewer than two stops nothing is linked.
    for (std::size_t i = 1; i < stops.size(); ++i)
        setTabOrder(&stops[i - 1]->Widget(), &stops[i]->Widget());
    if (!stops.empty())
        stops.front()->Widget().setFocus();
}

void TForm::Show()
{
    // Later calls skip placement, so a window that the user has moved stays where it is when shown
    // again.
    if (!placed_) {
        placed_ = true;
        Place();
    }
    show();
}

void TForm::Place()
{
    if (QGuiApplication::platformName().startsWith(u"wayland"))
        return; // the compositor places windows
    if (position_ == TPosition::poDesigned) {
        move(designedPosition_);
        return;
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    // The outer size counts the frame, which the window manager tells before
    // the window is mapped if it can.
    const QMargins frame = RequestFrameExtents(*this);
    // For a 400x300 client area with a frame of 30 on top and 1 on the other sides, outer is
    // 402x331. On a 1920x1080 screen at the origin, that puts the frame's corner at (759, 374) and
    // the client area at (760, 404).
    const QSize outer = size().grownBy(frame);
    const QRect screen = primary->geometry();
    const QRect desktop = primary->virtualGeometry();
    const int left = screen.left() + (screen.width() - outer.width()) / 2;
    const int top = screen.top() + (screen.height() - outer.height()) / 2;
    // setGeometry places the client area; the frame lies around it.
    const QPoint frameCorner(std::max(left, desktop.left()), std::max(top, desktop.top()));
    // A window larger than the screen gets a negative offset; the limit to the desktop's edge
    // above keeps its top left corner reachable. A screen further left moves that edge, so the
    // window may then extend onto it.
    setGeometry(QRect(frameCorner + QPoint(frame.left(), frame.top()), size()));
}
