// SPDX-License-Identifier: MIT

#include "application/FormBuilder.h"

#include "application/ControlClasses.h"
#include "application/TForm.h"
#include "controls/TControl.h"
#include "description/EFormDescriptionError.h"
#include "description/FormParser.h"

#include <QFile>

namespace framework {

namespace {

[[noreturn]] void Fail(int line, const QString &object, const QString &what)
{
    throw EFormDescriptionError(
        QStringLiteral("form description, line %1, %2: %3").arg(line).arg(object, what));
}

} // namespace

void FormBuilder::Build()
{
    const QString resource = QString::fromLatin1(form_.metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        throw EFormDescriptionError(QStringLiteral("form description %1 not found").arg(resource));
    Build(ParseForm(QString::fromUtf8(file.readAll())));
}

void FormBuilder::Build(const FormObject &description)
{
    const QString formClass = QString::fromLatin1(form_.metaObject()->className());
    if (description.className != formClass)
        Fail(description.line, description.name,
             QStringLiteral("class %1 does not match the form's class %2")
                 .arg(description.className, formClass));
    form_.setObjectName(description.name);
    ApplyProperties(form_, description);
    for (const FormObject &child : description.children)
        BuildControl(child);
    try {
        form_.Loaded();
    } catch (const EFormDescriptionError &error) {
        Fail(description.line, description.name, error.Message());
    }
}

void FormBuilder::BuildControl(const FormObject &object)
{
    TControl *control = CreateControl(object.className, form_);
    if (!control)
        Fail(object.line, object.name, QStringLiteral("unknown class %1").arg(object.className));
    if (!object.children.empty())
        Fail(object.children.front().line, object.children.front().name,
             QStringLiteral("a %1 cannot hold controls").arg(object.className));
    control->Widget().setObjectName(object.name);
    try {
        form_.AssignField(object.name, control->Widget());
    } catch (const EFormDescriptionError &error) {
        Fail(object.line, object.name, error.Message());
    }
    ApplyProperties(*control, object);
}

void FormBuilder::ApplyProperties(TPersistent &target, const FormObject &object)
{
    for (const FormObject::Property &property : object.properties) {
        try {
            if (TNotifyEvent *event = target.Event(property.name))
                *event = form_.Handler(property.value.ToIdentifier(property.name));
            else
                target.SetProperty(property.name, property.value);
        } catch (const EFormDescriptionError &error) {
            Fail(property.line, object.name, error.Message());
        }
    }
}

} // namespace framework
