#include "Desktop.h"

#include <QThread>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

std::unique_ptr<QProcess> StartChild(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start();
    if (!process->waitForStarted())
        throw std::runtime_error("cannot start " + program.toStdString());
    return process;
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
}

Desktop::Desktop(QSize screen) : screen_(screen)
{
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.remove(u"WAYLAND_DISPLAY"_qs);
    base.remove(u"QT_QPA_PLATFORM"_qs);
    base.insert(u"XDG_RUNTIME_DIR"_qs, runtime_.path());

    // -displayfd picks a free display number and writes it once it listens.
    server_ = StartChild(u"Xvfb"_qs,
                         {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs,
                          u"%1x%2x24"_qs.arg(screen.width()).arg(screen.height()), u"-nolisten"_qs,
                          u"tcp"_qs, u"-noreset"_qs},
                         base);
    QByteArray number;
    while (!number.contains('\n') && server_->waitForReadyRead(10000))
        number += server_->readAllStandardOutput();
    if (!number.contains('\n'))
        throw std::runtime_error("Xvfb did not start");
    environment_ = base;
    environment_.insert(u"DISPLAY"_qs, u':' + QString::fromLatin1(number.trimmed()));

    windowManager_ = StartChild(u"metacity"_qs, {u"--sm-disable"_qs}, environment_);
    // Ready once it names its check window on the root.
    if (!WaitUntil([this] {
            return Tool(u"xprop"_qs, {u"-root"_qs, u"_NET_SUPPORTING_WM_CHECK"_qs})
                .contains(u"window id"_qs);
        }))
        throw std::runtime_error("metacity did not start");
}

Desktop::~Desktop()
{
    for (auto *process : {windowManager_.get(), server_.get()}) {
        if (!process)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

QString Desktop::Tool(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error((program + u' ' + arguments.join(u' ')).toStdString() +
                                 " did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + u' ' + arguments.join(u' ')).toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QImage Desktop::Screenshot() const
{
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(u"import"_qs, {u"-window"_qs, u"root"_qs, u"png:-"_qs});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        throw std::runtime_error("import failed");
    return QImage::fromData(process.readAllStandardOutput(), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

void Desktop::EndServer()
{
    server_->kill();
    server_->waitForFinished(3000);
}

QString Desktop::WindowManagerReport() const
{
    const bool running = windowManager_->state() == QProcess::Running;
    return (running ? u"metacity is running"_qs : u"metacity has ended"_qs) + u"; it said:\n"_qs +
           QString::fromLocal8Bit(windowManager_->readAllStandardError());
}
