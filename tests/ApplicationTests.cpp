// SPDX-License-Identifier: MIT

// The application object: start-up, the run loop, the title and the error
// report. Each process-level case runs in a child of its own, since Qt's
// application object exists once per process.
#include "Unit1.h"
#include "application/TApplication.h"
#include "controls/ErrorBox.h"
#include "support/ModalBoxWatcher.h"
#include "support/Printers.h"

#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

namespace {

// A form whose stored description (TBROKENFORM) names a class that does not
// exist.
class TBrokenForm : public TForm
{
    Q_OBJECT
};

struct Title
{
    const char16_t *fileName;
    const char16_t *title;
};

TEST(Title, IsTheFileNameUpToItsFirstDotWithLaterLettersInLowerCase)
{
    for (const Title &c : {Title{u"overlay", u"overlay"}, Title{u"OVERLAY.EXE", u"Overlay"},
                           Title{u"MyTool.v2.bin", u"Mytool"}, Title{u"Éclair", u"Éclair"},
                           Title{u"ÜBER", u"Über"}, Title{u".hidden", u""}, Title{u"", u""}})
        EXPECT_EQ(framework::TitleFromExeName(QString::fromUtf16(c.fileName)),
                  QString::fromUtf16(c.title))
            << QString::fromUtf16(c.fileName).toStdString();
    EXPECT_EQ(Application.Title(), u"application_tests");
}

TEST(ErrorBox, AddsAFinalDotOnlyAfterACharacterBeyondTheDot)
{
    for (const Title &c :
         {Title{u"画像が不正です", u"画像が不正です."},
          Title{u"ends in a space ", u"ends in a space "}, Title{u"already.", u"already."},
          Title{u"comma,", u"comma,"}, Title{u"slash/", u"slash/."}, Title{u"digit 7", u"digit 7."},
          Title{u"", u""}})
        EXPECT_EQ(framework::ErrorBoxText(QString::fromUtf16(c.fileName)),
                  QString::fromUtf16(c.title));
}

class ApplicationDeathTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ApplicationDeathTest, RunShowsTheMainWindowAndReleasesAllWhenItCloses)
{
    auto run = [] {
        Application.Initialize();
        // The child was started with gtest's own arguments; Qt sees none.
        if (QCoreApplication::arguments() != QStringList{Application.ExeName()})
            std::exit(3);
        Application.MainFormOnTaskBar = true;
        Application.CreateForm(Form1);
        QPointer<QWidget> window = Form1;
        QTimer::singleShot(0, [window] {
            if (!window || !window->isVisible())
                std::exit(5);
            // The icon comes once the window is shown, all five sizes.
            if (!QTest::qWaitFor([&] { return !window->windowIcon().isNull(); }))
                std::exit(4);
            const QList<QSize> sizes = window->windowIcon().availableSizes();
            for (const QSize size :
                 {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(256, 256)})
                if (!sizes.contains(size))
                    std::exit(4);
            window->close();
        });
        Application.Run();
        if (window || QCoreApplication::instance())
            std::exit(6);
        std::exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

bool CairoLoaded()
{
    void *const handle = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

qsizetype ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// What the first press would pay for comes once the window is on the
// screen, before any press: the drawing library, and the decode's threads.
TEST_F(ApplicationDeathTest, RunPreparesTheDrawingOnceTheWindowIsPainted)
{
    auto run = [] {
        Application.Initialize();
        Application.CreateForm(Form1);
        if (CairoLoaded())
            std::exit(3);
        const qsizetype threads = ThreadCount();
        // As the pool counts them: the cores this process may run on.
        cpu_set_t set;
        CPU_ZERO(&set);
        const qsizetype cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                                    ? std::min(32, CPU_COUNT(&set))
                                    : qsizetype(std::min(32u, std::thread::hardware_concurrency()));
        QPointer<QWidget> window = Form1;
        bool prepared = false;
        QTimer::singleShot(0, [&] {
            prepared = QTest::qWaitFor(
                [&] { return CairoLoaded() && ThreadCount() >= threads + cores - 1; });
            if (window)
                window->close();
        });
        Application.Run();
        std::exit(prepared ? 0 : 4);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationDeathTest, BrokenDescriptionIsReportedAndEndsTheProgramWithAFailure)
{
    auto run = [] {
        Application.Initialize();
        ModalBoxWatcher boxes;
        boxes.onBox = [](const ModalBoxWatcher::Box &box) {
            std::fprintf(stderr, "box: %s | %s\n", qPrintable(box.title), qPrintable(box.text));
        };
        TBrokenForm *form = nullptr;
        Application.CreateForm(form);
        std::exit(0); // not reached
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(EXIT_FAILURE),
                "box: application_tests \\| form description, line 2, Widget1: unknown class "
                "TWidget\\.");
}

} // namespace

#include "ApplicationTests.moc"
