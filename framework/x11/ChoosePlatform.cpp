// SPDX-License-Identifier: MIT

#include "x11/ChoosePlatform.h"

#include "base/FileNameBytes.h"
#include "x11/Xcb.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace framework {

namespace {

struct Answer
{
    bool answers;
    QByteArray text; // the display that answers, or why none does
};

Answer XServer()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return {false, "no display (DISPLAY is unset)"};
    int screen = 0; // asked for, xcb checks that the server has it
    const xcb::ConnectionPtr connection(xcb_connect(display.constData(), &screen));
    switch (xcb_connection_has_error(connection.get())) {
    case 0:
        return {true, "the X server at DISPLAY=" + display};
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return {false, "the X server at DISPLAY=" + display + " has no screen " +
                           display.mid(display.lastIndexOf('.') + 1)};
    default:
        return {false, "cannot connect to the X server at DISPLAY=" + display};
    }
}

// The compositor's socket, as libwayland-client finds it.
Answer WaylandCompositor()
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    const bool named = !name.isEmpty();
    if (!named)
        name = "wayland-0";
    const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    const QByteArray where = named ? "WAYLAND_DISPLAY=" + name : name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return {false, "cannot connect to the Wayland compositor at " + where};
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        socket >= 0 &&
        ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (socket >= 0)
        ::close(socket);
    if (!connected)
        return {false, "cannot connect to the Wayland compositor at " + where};
    return {true, "the Wayland compositor at " + where};
}

// Whether Qt will find a platform plugin by that name where it looks for
// one as the application starts: in QT_QPA_PLATFORM_PLUGIN_PATH, and in the
// "platforms" folder of each plugin path (QT_PLUGIN_PATH's, Qt's own and
// the executable's folder). Qt goes by the keys in each plugin's metadata,
// which QPluginLoader reads without loading the plugin. Without the plugin
// Qt would abort(): where Qt's Wayland plugin is not installed, a Wayland
// compositor is of no use.
bool PlatformPluginFound(const QByteArray &platform, const QString &program)
{
    const QString name = QString::fromLocal8Bit(platform.split(':').front());
    QStringList folders;
    if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty())
        folders.append(path);
    QStringList paths = QCoreApplication::libraryPaths();
    paths.append(QFileInfo(program).absolutePath());
    for (const QString &path : std::as_const(paths))
        folders.append(path + u"/platforms"_s);
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            if (!QLibrary::isLibrary(file))
                continue;
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            if (!meta.value(u"IID").toString().startsWith(
                    u"org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface"))
                continue;
            for (const QJsonValue key : meta.value(u"MetaData").toObject().value(u"Keys").toArray())
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

} // namespace

std::optional<QByteArray> ChoosePlatform(const QString &program)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    QByteArrayList platforms;
    QByteArrayList reasons;
    if (!chosen.isEmpty())
        platforms = chosen.split(';'); // Qt tries them in this order
    else if (qEnvironmentVariableIsEmpty("DISPLAY") &&
             qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        reasons = {"no display (DISPLAY and WAYLAND_DISPLAY are unset)"};
    else if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms = {"xcb"};
    else
        platforms = {"xcb", "wayland"};

    for (const QByteArray &platform : platforms) {
        Answer answer;
        if (platform == "xcb")
            answer = XServer();
        else if (platform.startsWith("wayland"))
            answer = WaylandCompositor();
        else
            return QByteArray(); // another platform, left to Qt
        if (answer.answers && PlatformPluginFound(platform, program))
            return chosen.isEmpty() ? platform : QByteArray();
        reasons.append(answer.answers ? answer.text + " answers, but Qt's " + platform +
                                            " platform plugin is not installed"
                                      : answer.text);
    }
    const QByteArray name = FileNameToBytes(program.mid(program.lastIndexOf(u'/') + 1));
    std::fprintf(stderr, "%s: cannot open a window: %s\n", name.constData(),
                 reasons.join(", and ").constData());
    return std::nullopt;
}

} // namespace framework
