// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessibleWidget>

class TImage;

namespace framework {

// The image area to assistive technologies: an image whose one child is
// the notice that says what the last press did.
class ImageAccessible : public QAccessibleWidget
{
public:
    explicit ImageAccessible(TImage &image);
    // For Qt's accessibility factories: the interface of a TImage.
    static QAccessibleInterface *Create(const QString &className, QObject *object);

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
};

} // namespace framework
