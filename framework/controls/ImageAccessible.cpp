// SPDX-License-Identifier: MIT

#include "controls/ImageAccessible.h"

#include "controls/Notice.h"
#include "controls/TImage.h"

namespace framework {

// Presents a TImage as a graphic whose single child is the interface of its State() object, which
// child and indexOfChild both reach through the wrapped widget.
ImageAccessible::ImageAccessible(TImage &image) : QAccessibleWidget(&image, QAccessible::Graphic) {}

QAccessibleInterface *ImageAccessible::Create(const QString &, QObject *object)
{
    auto *image = qobject_cast<TImage *>(object);
    return image ? new ImageAccessible(*image) : nullptr;
}

QAccessibleInterface *ImageAccessible::child(int index) const
{
    // The cast holds because the constructor accepts only a TImage.
    return index == 0
               ? QAccessible::queryAccessibleInterface(&static_cast<TImage *>(widget())->State())
               : nullptr;
}

int ImageAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Compared by object, not by interface pointer.
    return child && child->object() == &static_cast<TImage *>(widget())->State() ? 0 : -1;
}

} // namespace framework
