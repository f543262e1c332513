// SPDX-License-Identifier: MIT

#include "application/FormBuilder.h"

#include "application/ControlClasses.h"
#include "application/TForm.h"
#include "controls/TControl.h"
#include "description/EFormDescriptionError.h"
#include "description/FormParser.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>

namespace framework {

namespace {

// Puts the place in front of the fault. Object and fault are filled in by a single arg call, so a
// %1 inside the object's name is not taken for a placeholder.
[[noreturn]] void Fail(int line, const QString &object, const QString &what)
{
    throw EFormDescriptionError(
        QStringLiteral("form description, line %1, %2: %3").arg(line).arg(object, what));
}

} // namespace

void FormBuilder::Build()
{
    // The virtual metaObject() gives the concrete form's class, so the form must be fully
    // constructed by now.
    const QString resource = QString::fromLatin1(form_.metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        throw EFormDescriptionError(QStringLiteral("form description %1 not found").arg(resource));
    Build(ParseForm(QString::fromUtf8(file.readAll())));
}

void FormBuilder::Build(const FormObject &description)
{
    // Checked before the form is touched, so a description of another class changes nothing in it.
    const QString formClass = QString::fromLatin1(form_.metaObject()->className());
    if (description.className != formClass)
        Fail(description.line, description.name,
             QStringLiteral("class %1 does not match the form's class %2")
                 .arg(description.className, formClass));
    form_.setObjectName(description.name);
    ApplyProperties(form_, description);
    // Controls are created in the order of the description, after the form's own properties are
    // set.
    for (const FormObject &child : description.children)
        BuildControl(child);
    try {
        // The error names only the field, as a missing control has no line of its own; the form's
        // line is given instead.
        CheckFields();
    } catch (const EFormDescriptionError &error) {
        Fail(description.line, description.name, error.Message());
    }
    // Comes last, when the controls exist, the fields are known to be filled and properties and
    // events are set.
    form_.Loaded();
}

void FormBuilder::BuildControl(const FormObject &object)
{
    // The form owns the control from here on, so the failures below need no clean-up of their own.
    TControl *control = CreateControl(object.className, form_);
    if (!control)
        Fail(object.line, object.name, QStringLiteral("unknown class %1").arg(object.className));
    if (!object.children.empty())
        Fail(object.children.front().line, object.children.front().name,
             QStringLiteral("a %1 cannot hold controls").arg(object.className));
    control->Widget().setObjectName(object.name);
    try {
        // The field is set before the control's properties are read; a control whose name matches
        // no field ends the build here.
        AssignField(object.name, control->Widget());
    } catch (const EFormDescriptionError &error) {
        Fail(object.line, object.name, error.Message());
    }
    ApplyProperties(*control, object);
}

void FormBuilder::ApplyProperties(TPersistent &target, const FormObject &object)
{
    for (const FormObject::Property &property : object.properties) {
        try {
            // Event gives the address of the member to bind, or null when the name is no event and
            // the value is an ordinary property. For an event, the value is the name of a handler:
            // OnClick on a button is looked up in the form's class, not in the button's.
            if (TNotifyEvent *event = target.Event(property.name))
                *event = Handler(property.value.ToIdentifier(property.name));
            else
                target.SetProperty(property.name, property.value);
        } catch (const EFormDescriptionError &error) {
            // Reports the property's own line, which is closer to the fault than the line where
            // the object starts.
            Fail(property.line, object.name, error.Message());
        }
    }
}

// Fields are the Q_PROPERTYs that subclasses declare; TForm's own and
// QWidget's are not fields.
void FormBuilder::AssignField(const QString &name, QObject &control)
{
    const QMetaObject &meta = *form_.metaObject();
    // Properties are numbered from the base class down, so an index below TForm's count is an
    // inherited one, and -1 means no such name. Both are refused alike.
    const int index = meta.indexOfProperty(name.toLatin1().constData());
    if (index < TForm::staticMetaObject.propertyCount())
        throw EFormDescriptionError(
            QStringLiteral("%1 has no field %2").arg(meta.className(), name));
    const QMetaProperty field = meta.property(index);
    // A field that is not a pointer to a QObject class has no meta-object and is refused. For the
    // message, chopped(1) cuts the asterisk: TButton* reads as TButton.
    const QMetaObject *fieldClass = field.metaType().metaObject();
    if (!fieldClass || !control.metaObject()->inherits(fieldClass))
        throw EFormDescriptionError(QStringLiteral("field %1 is of class %2, not %3")
                                        .arg(name, QLatin1String(field.typeName()).chopped(1),
                                             control.metaObject()->className()));
    // write turns the QObject pointer into the field's type, and returns false for a property
    // without write access.
    if (!field.write(&form_, QVariant::fromValue(&control)))
        throw EFormDescriptionError(QStringLiteral("field %1 cannot be assigned").arg(name));
}

// The handler runs from the moc-generated qt_metacall of the subclass, which
// is this program's own code: an exception from it reaches the caller without
// passing through Qt.
TNotifyEvent FormBuilder::Handler(const QString &name)
{
    const QMetaObject &meta = *form_.metaObject();
    const QByteArray wanted = name.toLatin1();
    // Only methods declared below TForm are candidates, and the first that matches in name, access
    // and parameter is taken. The parameter must be exactly TObject *, as the call below passes
    // its address unconverted.
    for (int i = TForm::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.name() == wanted && method.access() == QMetaMethod::Public &&
            method.parameterCount() == 1 &&
            method.parameterMetaType(0) == QMetaType::fromType<TObject *>())
            return [form = &form_, i](TObject *sender) {
                // The first entry would receive a return value; the second is the address of the
                // sender pointer. The closure keeps the form's address, so the form must outlive
                // the event bound to it.
                void *arguments[] = {nullptr, &sender};
                form->qt_metacall(QMetaObject::InvokeMetaMethod, i, arguments);
            };
    }
    throw EFormDescriptionError(
        QStringLiteral("%1 has no handler %2(TObject *Sender)").arg(meta.className(), name));
}

// Every field has its control once the description is read.
void FormBuilder::CheckFields() const
{
    const QMetaObject &meta = *form_.metaObject();
    // Goes through the subclass's properties rather than the description, and so finds the fields
    // that no control was named after.
    for (int i = TForm::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty field = meta.property(i);
        if (!field.read(&form_).value<QObject *>())
            throw EFormDescriptionError(
                QStringLiteral("field %1 has no control in the description").arg(field.name()));
    }
}

} // namespace framework
