// SPDX-License-Identifier: MIT

#pragma once

#include "base/TObject.h"
#include "description/FormObject.h"

class TForm;
class TPersistent;
class QObject;

namespace framework {

// Builds a form from its description: creates each control it names,
// assigns it to the form's field of that name, sets the listed properties
// and binds events to the form's handlers by name.
class FormBuilder
{
public:
    explicit FormBuilder(TForm &form) : form_(form) {}

    // From the form's stored description: the resource named after its class
    // in capitals (TForm1 reads TFORM1).
    void Build();
    // Both throw EFormDescriptionError naming the line and the object at
    // fault.
    void Build(const FormObject &description);

private:
    void BuildControl(const FormObject &object);
    void ApplyProperties(TPersistent &target, const FormObject &object);
    // A form's fields are the Q_PROPERTYs its class declares, its handlers
    // the public Q_INVOKABLE methods taking the sender; TForm's own and
    // QWidget's are neither.
    void AssignField(const QString &name, QObject &control);
    TNotifyEvent Handler(const QString &name);
    void CheckFields() const;

    TForm &form_;
};

} // namespace framework
