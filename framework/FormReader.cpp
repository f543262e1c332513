/*
 * Walks a parsed description from the form down to its controls, one level deep, since a control
 * with children is refused. The form's class is checked and its own properties are applied before
 * any control is created, and Loaded runs after the last control. An EFormDescriptionError from
 * one of these steps is caught where the position is known and thrown again through Fail. Nothing
 * is rolled back, so a failure leaves the form partly built.
 */
#include "FormReader.h"

#include "EFormDescriptionError.h"
#include "TButton.h"
#include "TForm.h"
#include "TImage.h"

namespace {

[[noreturn]] void Fail(int line, const QString &object, const QString &what)
{
    throw EFormDescriptionError(
        QStringLiteral("form description, line %1, %2: %3").arg(line).arg(object, what));
}

// The controls a description can create, by class name.
template <class Control> TControl *Create(QWidget &parent)
{
    return new Control(&parent); // owned by the parent
}

struct ControlClass
{
    const char16_t *name;
    TControl *(*create)(QWidget &parent);
};

// A class missing from this table is refused as unknown; a new control needs an entry here.
constexpr ControlClass kControlClasses[] = {
    {u"TButton", &Create<TButton>},
    {u"TImage", &Create<TImage>},
};

} // namespace

void FormReader::Read(const FormObject &description)
{
    // The meta-object gives the class of the actual form, not TForm, provided that class declares
    // Q_OBJECT.
    const QString formClass = QString::fromLatin1(form_.metaObject()->className());
    if (description.className != formClass)
        Fail(description.line, description.name,
             QStringLiteral("class %1 does not match the form's class %2")
                 .arg(description.className, formClass));
    form_.setObjectName(description.name);
    ApplyProperties(form_, description);
    for (const FormObject &child : description.children)
        ReadControl(child);
    try {
        form_.Loaded();
    } catch (const EFormDescriptionError &error) {
        Fail(description.line, description.name, error.Message());
    }
}

void FormReader::ReadControl(const FormObject &object)
{
    const auto *controlClass = std::ranges::find_if(
        kControlClasses, [&](const ControlClass &c) { return object.className == c.name; });
    if (controlClass == std::end(kControlClasses))
        Fail(object.line, object.name, QStringLiteral("unknown class %1").arg(object.className));
    if (!object.children.empty())
        Fail(object.children.front().line, object.children.front().name,
             QStringLiteral("a %1 cannot hold controls").arg(object.className));

    TControl &control = *controlClass->create(form_);
    control.Widget().setObjectName(object.name);
    try {
        // The field is assigned before the control's properties are applied, and a failure is
        // reported at the object's line, not a property's.
        form_.AssignField(object.name, control.Widget());
    } catch (const EFormDescriptionError &error) {
        Fail(object.line, object.name, error.Message());
    }
    ApplyProperties(control, object);
}

void FormReader::ApplyProperties(TPersistent &target, const FormObject &object)
{
    for (const FormObject::Property &property : object.properties) {
        try {
            // A name that the target knows as an event takes its value as the identifier of a
            // handler on the form, even when the target is a control.
            if (TNotifyEvent *event = target.Event(property.name))
                *event = form_.Handler(property.value.ToIdentifier(property.name));
            else
                target.SetProperty(property.name, property.value);
        } catch (const EFormDescriptionError &error) {
            Fail(property.line, object.name, error.Message());
        }
    }
}
