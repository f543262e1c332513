#pragma once

#include "FormObject.h"

class TForm;
class TPersistent;

// Builds a form from its parsed description: creates each control it names,
// assigns it to the form's field of that name, sets the listed properties and
// binds events to the form's handlers by name.
class FormReader
{
public:
    explicit FormReader(TForm &form) : form_(form) {}

    // Throws EFormDescriptionError naming the line and the object at fault.
    void Read(const FormObject &description);

private:
    void ReadControl(const FormObject &object);
    void ApplyProperties(TPersistent &target, const FormObject &object);

    TForm &form_;
};
