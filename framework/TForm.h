#pragma once

#include "TPersistent.h"

#include <QWidget>

// A top-level window built from its stored description: the resource named
// after the class in capitals (TForm1 reads TFORM1). A subclass declares its
// controls as Q_PROPERTY fields and its handlers as Q_INVOKABLE methods taking
// the sender; the description finds both by name.
class TForm : public QWidget, public TPersistent
{
    Q_OBJECT

public:
    enum class TPosition
    {
        poDesigned,
        poMainFormCenter
    };

    TForm();

    // Reads the stored description and applies it; throws
    // EFormDescriptionError on any fault in it.
    void Load();

    // Shows the window, placing it first on its first showing.
    void Show();

    void SetProperty(const QString &name, const FormValue &value) override;

    // Used while reading the description.
    void AssignField(const QString &name, QObject &control);
    TNotifyEvent Handler(const QString &name);
    void Loaded();

private:
    void SetBorderIcons(const QStringList &icons);
    void Place();

    QPoint designedPosition_;
    TPosition position_ = TPosition::poDesigned;
    bool placed_ = false;
};
