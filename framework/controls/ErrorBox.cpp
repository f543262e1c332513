// SPDX-License-Identifier: MIT

#include "controls/ErrorBox.h"

#include "base/Exception.h"
#include "base/ExecutablePath.h"
#include "base/FileNameBytes.h"
#include "controls/ErrorTextAccessible.h"

#include <QMessageBox>

namespace framework {

// Turns a caught exception into a modal message box. Report rethrows it to sort it by type and
// hands the chosen message to Show, which blocks until the box is closed. The caption comes from
// the executable's name through Title and TitleFromExeName, the text through ErrorBoxText.
void ErrorBox::Report(std::exception_ptr exception, QWidget *owner) noexcept
{
    try {
        std::rethrow_exception(exception);
    } catch (const Exception &error) {
        // Caught ahead of its base std::exception, so the QString message is used as it is, not
        // decoded from what().
        Show(error.Message(), owner);
    } catch (const std::bad_alloc &) {
        Show(QStringLiteral("Out of memory"), owner);
    } catch (const std::exception &error) {
        Show(QString::fromLocal8Bit(error.what()), owner);
    } catch (...) {
        Show(QStringLiteral("Unknown error"), owner);
    }
}

void ErrorBox::Show(const QString &message, QWidget *owner)
{
    // Its text tells a screen reader its languages; installing it twice
    // keeps one.
    QAccessible::installFactory(&ErrorTextAccessible::Accessible);
    QMessageBox box(QMessageBox::Critical, Title(), ErrorBoxText(message), QMessageBox::Ok, owner);
    // A message carries paths and other data: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ErrorBox::Title()
{
    const QString path = ReadableFileName(ExecutablePath());
    return TitleFromExeName(path.mid(path.lastIndexOf(u'/') + 1));
}

QString TitleFromExeName(const QString &fileName)
{
    // Cut at the first dot: "MYAPP.x.bin" gives "Myapp". Without a dot, indexOf gives -1 and
    // left(-1) keeps the whole name.
    const QString stem = fileName.left(fileName.indexOf(u'.'));
    return stem.left(1) + stem.mid(1).toLower();
}

QString ErrorBoxText(const QString &message)
{
    // "Failed" becomes "Failed.", but "Done!" stays, as "!" sorts before ".".
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace framework
