// SPDX-License-Identifier: MIT

#include "ScreenReaderVoice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs speech-dispatcher and Orca as child processes and turns what Orca speaks into lines of
// text. The constructor writes the configuration, starts speech-dispatcher, then Orca, and returns
// once Orca's greeting is in the output file; the destructor stops both. Heard reads that whole
// file afresh on each call, and WaitToHear polls it through Heard until the phrases are there or
// the time is up.
void Write(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

ScreenReaderVoice::ScreenReaderVoice(const Desktop &desktop) : desktop_(desktop)
{
    if (AnotherRuns())
        throw std::runtime_error("another Orca runs for this user");
    const QDir folder(folder_.path());
    folder.mkpath(u"speech/modules"_s);
    // No sound card: speech-dispatcher opens ALSA's null device, and the
    // module writes the text. Its data comes quoted for the shell.
    Write(folder.filePath(u"speech/speechd.conf"_s),
          u"AddModule \"file\" \"sd_generic\" \"file.conf\"\n"
          "DefaultModule file\n"
          "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"
          "LogDir \"%1\"\n"_s.arg(folder.path()));
    // Qt's arg fills in %1 alone: %s is no place marker to it, so that one reaches printf intact.
    Write(folder.filePath(u"speech/modules/file.conf"_s),
          u"GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> %1\"\n"
          "AddVoice \"en\" \"MALE1\" \"en\"\n"
          "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
          "GenericLanguage \"c\" \"c\" \"utf-8\"\n"_s.arg(folder.filePath(u"heard"_s)));
    Write(folder.filePath(u"heard"_s), {});

    QProcessEnvironment environment = desktop.Environment();
    const QString socket = folder.filePath(u"speech.sock"_s);
    // Both children get this environment, so Orca's speech client talks to this server and not to
    // one the user already runs.
    environment.insert(u"SPEECHD_ADDRESS"_s, u"unix_socket:"_s + socket);
    speech_ = StartChild(u"speech-dispatcher"_s,
                         {u"--run-single"_s, u"--timeout"_s, u"0"_s, u"--communication-method"_s,
                          u"unix_socket"_s, u"--socket-path"_s, socket, u"--config-dir"_s,
                          folder.filePath(u"speech"_s)},
                         environment);
    // Orca connects through this socket, so it must exist before Orca starts.
    if (!WaitUntil([&] { return QFile::exists(socket); }))
        throw std::runtime_error("speech-dispatcher did not start");
    folder.mkpath(u"orca"_s);
    orca_ = StartChild(u"orca"_s, {u"--user-prefs"_s, folder.filePath(u"orca"_s)}, environment);
    // Orca says so once it speaks.
    if (!WaitToHear({u"Screen reader on\\."_s}, 0, 20s))
        throw std::runtime_error("Orca did not start");
}

ScreenReaderVoice::~ScreenReaderVoice()
{
    // Orca goes first, as it is the client of the other. Both pointers are set here, since a
    // constructor that threw gets no destructor call.
    for (QProcess *process : {orca_.get(), speech_.get()}) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

bool ScreenReaderVoice::AnotherRuns()
{
    QProcess pgrep;
    pgrep.start(u"pgrep"_s, {u"-u"_s, QString::number(getuid()), u"-x"_s, u"orca"_s});
    pgrep.waitForFinished();
    return pgrep.exitCode() == 0;
}

QStringList ScreenReaderVoice::Heard() const
{
    QFile file(QDir(folder_.path()).filePath(u"heard"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The newline that ends the file leaves an empty last piece, which would count as an utterance
    // and shift the positions that callers pass as `from`.
    lines.removeAll(QString());
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

bool ScreenReaderVoice::WaitToHear(const QStringList &phrases, qsizetype from,
                                   std::chrono::milliseconds timeout) const
{
    std::vector<QRegularExpression> expressions;
    for (const QString &phrase : phrases)
        expressions.emplace_back(QRegularExpression::anchoredPattern(phrase));
    return WaitUntil(
        [&] {
            const QStringList heard = Heard();
            qsizetype next = from;
            for (const QRegularExpression &expression : expressions) {
                while (next < heard.size() && !expression.match(heard[next]).hasMatch())
                    ++next;
                // Stepping past the match keeps one utterance from serving two phrases. With "a",
                // "x", "b" heard, the phrases a and b match at 0 and 2; while b is unheard, next
                // reaches the size and the poll goes on.
                if (next++ >= heard.size())
                    return false;
            }
            return true;
        },
        timeout);
}
