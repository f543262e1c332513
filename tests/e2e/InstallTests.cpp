// SPDX-License-Identifier: MIT

// The program installed as a desktop program: by `cmake --install` into a
// prefix, and as a .deb through apt.
#include "Program.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kAppId = u"org.overlay_project.Overlay"_s;

// Runs a command to its end; its exit code, with its output in `output`.
int RunCommand(const QString &program, const QStringList &arguments, QString *output = nullptr,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Presses the button of a started program and checks the composition of the
// picture that lies beside its real executable.
void ExpectItComposes(Program &program, const QString &picture)
{
    const QImage photo = QImage(picture).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(photo.isNull()) << picture.toStdString();
    const QImage before = program.ImageArea();
    program.ClickClient(Program::kButtonCentre);
    EXPECT_LE(reference::Compare(program.ImageAreaAfterChange(before), photo).other, 8);
    program.Key(u"alt+F4"_s);
    EXPECT_EQ(program.WaitForExit(), 0);
}

QString EntryValue(const QString &desktopEntry, const QString &key)
{
    QSettings entry(desktopEntry, QSettings::IniFormat);
    return entry.value(u"Desktop Entry/"_s + key).toString();
}

// Docks and task switchers find the running window's menu entry by the
// class in its WM_CLASS, which the entry names as its StartupWMClass.
void ExpectWindowMatchesItsEntry(const Desktop &desktop, const Program &program,
                                 const QString &desktopEntry)
{
    const QString property = desktop.Tool(u"xprop"_s, {u"-id"_s, program.Window(), u"WM_CLASS"_s});
    const auto wmClass = QRegularExpression(u"= \"([^\"]*)\", \"([^\"]*)\""_s).match(property);
    ASSERT_TRUE(wmClass.hasMatch()) << property.toStdString();
    EXPECT_EQ(wmClass.captured(2), EntryValue(desktopEntry, u"StartupWMClass"_s))
        << property.toStdString();
}

// Qt's xcb plugin maps the window through the executable's xcb_map_window,
// which writes the centring gravity just before the map request: the
// executable exports it, and the dynamic linker binds the plugin's call to
// it, not to libxcb's. `bindings` is what LD_DEBUG=bindings wrote while the
// program started.
void ExpectQtMapsThroughTheExecutable(const QString &executable, const QString &bindings)
{
    QString symbols;
    ASSERT_EQ(RunCommand(u"readelf"_s, {u"--dyn-syms"_s, u"-W"_s, executable}, &symbols), 0)
        << symbols.toStdString();
    const QRegularExpression exported(u"\\bFUNC +GLOBAL +DEFAULT +\\d+ xcb_map_window$"_s,
                                      QRegularExpression::MultilineOption);
    EXPECT_TRUE(exported.match(symbols).hasMatch()) << "xcb_map_window is not exported";

    QFile trace(bindings);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << bindings.toStdString();
    const QRegularExpression binding(
        u"binding file \\S*/libQt6XcbQpa\\.so[.0-9]* \\[0\\] to (\\S+) \\[0\\]: "
        "normal symbol `xcb_map_window'"_s);
    const auto bound = binding.match(QString::fromLocal8Bit(trace.readAll()));
    ASSERT_TRUE(bound.hasMatch()) << "Qt's xcb plugin never called xcb_map_window";
    EXPECT_EQ(QFileInfo(bound.captured(1)).canonicalFilePath(),
              QFileInfo(executable).canonicalFilePath())
        << bound.captured(0).toStdString();
}

// The project has no home page yet; a packager gives one when configuring.
const QString kHomepage = QStringLiteral(OVERLAY_HOMEPAGE);

// What a checker's report says at the given levels ("EW": errors and
// warnings), where each line reads "W: WHERE: TAG ...": from the tag on, or
// the whole line where one reads otherwise.
QStringList Complaints(const QString &report, const QString &levels)
{
    QStringList complaints;
    for (const QString &line : report.split(u'\n')) {
        if (line.size() > 3 && levels.contains(line[0]) && line.mid(1, 2) == u": "_s)
            complaints << (line.count(u' ') >= 2 ? line.section(u' ', 2) : line);
    }
    return complaints;
}

// AppStream's validator says nothing, not even as information, but for the
// missing home page while none is configured (a warning from AppStream 1.0
// on) and, before AppStream 1.0, that it does not know the developer's
// element yet.
void ExpectValidMetainfo(const QString &metainfo)
{
    QString output;
    const int status =
        RunCommand(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, metainfo}, &output);
    ASSERT_TRUE(output.contains(u"Validation was successful"_s) ||
                output.contains(u"Validation failed"_s))
        << output.toStdString();
    QStringList complaints = Complaints(output, u"EWI"_s);
    complaints.removeAll(u"unknown-tag developer"_s);
    if (kHomepage.isEmpty()) {
        complaints.removeAll(u"url-homepage-missing"_s);
    } else {
        EXPECT_EQ(status, 0) << output.toStdString();
        QFile file(metainfo);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(kHomepage.toHtmlEscaped()));
    }
    EXPECT_TRUE(complaints.isEmpty()) << output.toStdString();
}

class Installation : public testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<Desktop>(QSize(1280, 1024)); }
    static void TearDownTestSuite() { desktop_.reset(); }
    static inline std::unique_ptr<Desktop> desktop_;
};

// A prefix in the home folder, and /usr/local staged through DESTDIR.
TEST_P(Installation, PutsEverythingInPlaceAndRunsThroughItsLink)
{
    QTemporaryDir stage;
    const QString prefix = QString::fromUtf8(GetParam());
    const bool home = prefix.startsWith(u'~');
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString root;
    QStringList install{u"--install"_s, QStringLiteral(OVERLAY_BUILD_DIR)};
    if (home) {
        root = stage.path() + prefix.mid(1);
        install << u"--prefix"_s << root;
    } else {
        environment.insert(u"DESTDIR"_s, stage.path());
        root = stage.path() + prefix;
        install << u"--prefix"_s << prefix;
    }
    QString output;
    ASSERT_EQ(RunCommand(u"cmake"_s, install, &output, environment), 0) << output.toStdString();

    const QFileInfo link(root + u"/bin/overlay"_s);
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(),
              QFileInfo(root + u"/libexec/overlay/overlay"_s).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(root + u"/libexec/overlay/001.JPG"_s));
    for (const char *size : {"16x16", "24x24", "32x32", "48x48", "256x256"})
        EXPECT_TRUE(QFileInfo::exists(root + u"/share/icons/hicolor/"_s + QLatin1String(size) +
                                      u"/apps/"_s + kAppId + u".png"_s))
            << size;
    EXPECT_TRUE(
        QFileInfo::exists(root + u"/share/icons/hicolor/scalable/apps/"_s + kAppId + u".svg"_s));

    const QString entry = root + u"/share/applications/"_s + kAppId + u".desktop"_s;
    EXPECT_EQ(RunCommand(u"desktop-file-validate"_s, {entry}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
    const QString metainfo = root + u"/share/metainfo/"_s + kAppId + u".metainfo.xml"_s;
    ExpectValidMetainfo(metainfo);

    // `man overlay` finds the page through the PATH that finds the program.
    QProcessEnvironment man = QProcessEnvironment::systemEnvironment();
    man.remove(u"MANPATH"_s);
    man.insert(u"PATH"_s, root + u"/bin:"_s + man.value(u"PATH"_s));
    EXPECT_EQ(RunCommand(u"man"_s, {u"-w"_s, u"overlay"_s}, &output, man), 0);
    EXPECT_EQ(output.trimmed(), root + u"/share/man/man1/overlay.1.gz"_s);

    // No run path: no library is ever looked up in the program's folder.
    ASSERT_EQ(RunCommand(u"readelf"_s, {u"-d"_s, root + u"/libexec/overlay/overlay"_s}, &output),
              0);
    EXPECT_FALSE(output.contains(u"RPATH"_s) || output.contains(u"RUNPATH"_s))
        << output.toStdString();

    QTemporaryDir trace;
    const QString bindings = trace.filePath(u"ld"_s);
    Program program(*desktop_, link.filePath(),
                    {u"LD_DEBUG=bindings"_s, u"LD_DEBUG_OUTPUT="_s + bindings});
    ExpectQtMapsThroughTheExecutable(root + u"/libexec/overlay/overlay"_s,
                                     bindings + u'.' + QString::number(program.Pid()));
    ExpectWindowMatchesItsEntry(*desktop_, program, entry);
    ExpectItComposes(program, root + u"/libexec/overlay/001.JPG"_s);
}

INSTANTIATE_TEST_SUITE_P(, Installation, testing::Values("~/.local", "/usr/local"),
                         [](const auto &info) { return info.index ? "usr_local" : "home_local"; });

// The .deb that cpack makes of this build, made once for the suite.
class Package : public Installation
{
protected:
    static void SetUpTestSuite()
    {
        Installation::SetUpTestSuite();
        out_ = std::make_unique<QTemporaryDir>();
        const int exit =
            RunCommand(u"cpack"_s,
                       {u"--config"_s, QStringLiteral(OVERLAY_BUILD_DIR "/CPackConfig.cmake"),
                        u"-B"_s, out_->path()},
                       &cpackOutput_);
        const QStringList debs = QDir(out_->path()).entryList({u"*.deb"_s});
        if (exit == 0 && debs.size() == 1)
            deb_ = out_->filePath(debs.front());
    }
    static void TearDownTestSuite()
    {
        deb_.clear();
        out_.reset();
        Installation::TearDownTestSuite();
    }

    // Empty if cpack failed; its output says why.
    static inline QString deb_;
    static inline QString cpackOutput_;

private:
    static inline std::unique_ptr<QTemporaryDir> out_;
};

// Debian's own checker finds no error and no warning. The placeholder
// maintainer address, in the control file and in the changelog's sign-off,
// stays until the project has a home. Without a home page AppStream 1.0's
// validator warns, which lintian from Debian 13 on reports as a failed
// validation: the installation test shows that the home page is all that
// the validator misses.
TEST_F(Package, PassesLintian)
{
    ASSERT_FALSE(deb_.isEmpty()) << cpackOutput_.toStdString();
    QString output;
    const int status = RunCommand(u"lintian"_s,
                                  {u"--fail-on"_s, u"error,warning"_s, u"--suppress-tags"_s,
                                   u"bogus-mail-host,bogus-mail-host-in-debian-changelog"_s, deb_},
                                  &output);
    QStringList complaints = Complaints(output, u"EW"_s);
    if (kHomepage.isEmpty() && complaints.removeIf([](const QString &complaint) {
            return complaint.startsWith(u"appstream-metadata-validation-failed "_s);
        }))
        EXPECT_TRUE(complaints.isEmpty()) << output.toStdString();
    else
        EXPECT_EQ(status, 0) << output.toStdString();
}

// Installs the .deb on this machine, starts it as the menu would, and
// removes it again.
TEST_F(Package, InstallsStartsFromItsMenuEntryAndRemovesWithoutATrace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (RunCommand(u"dpkg-query"_s, {u"-W"_s, u"overlay"_s}) == 0)
        GTEST_SKIP() << "a package named overlay is installed already; left alone";
    ASSERT_FALSE(deb_.isEmpty()) << cpackOutput_.toStdString();

    QString output;
    QProcessEnvironment apt = QProcessEnvironment::systemEnvironment();
    apt.insert(u"DEBIAN_FRONTEND"_s, u"noninteractive"_s);
    // Whatever fails below, the machine is left without the package.
    struct Purge
    {
        const QProcessEnvironment &apt;
        ~Purge()
        {
            if (RunCommand(u"dpkg-query"_s, {u"-W"_s, u"overlay"_s}) == 0)
                RunCommand(u"apt-get"_s, {u"purge"_s, u"-y"_s, u"overlay"_s}, nullptr, apt);
        }
    } purge{apt};
    ASSERT_EQ(RunCommand(u"apt-get"_s, {u"install"_s, u"-y"_s, u"--no-install-recommends"_s, deb_},
                         &output, apt),
              0)
        << output.toStdString();
    QString listing;
    EXPECT_EQ(RunCommand(u"dpkg-query"_s, {u"-L"_s, u"overlay"_s}, &listing), 0);

    EXPECT_EQ(RunCommand(u"man"_s, {u"-w"_s, u"overlay"_s}, &output), 0);
    EXPECT_EQ(output.trimmed(), u"/usr/share/man/man1/overlay.1.gz"_s);

    const QString entry = u"/usr/share/applications/"_s + kAppId + u".desktop"_s;
    const QString exec = EntryValue(entry, u"Exec"_s);
    EXPECT_EQ(exec, u"overlay"_s);
    const QString command = QStandardPaths::findExecutable(exec.section(u' ', 0, 0));
    ASSERT_FALSE(command.isEmpty()) << exec.toStdString() << " is not on the PATH";
    {
        Program program(*desktop_, command);
        ExpectWindowMatchesItsEntry(*desktop_, program, entry);
        ExpectItComposes(program, u"/usr/libexec/overlay/001.JPG"_s);
    }

    ASSERT_EQ(RunCommand(u"apt-get"_s, {u"purge"_s, u"-y"_s, u"overlay"_s}, &output, apt), 0)
        << output.toStdString();
    EXPECT_NE(RunCommand(u"dpkg-query"_s, {u"-W"_s, u"overlay"_s}), 0);
    for (const QString &path : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QFileInfo file(path);
        if (!file.isDir()) { // shared folders such as /usr/share/icons stay
            EXPECT_FALSE(file.exists() || file.isSymLink()) << path.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(u"/usr/libexec/overlay"_s));
}

} // namespace
