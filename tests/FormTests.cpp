// SPDX-License-Identifier: MIT

// The main window as its stored description builds it.
#include "Unit1.h"
#include "application/FormBuilder.h"
#include "description/EFormDescriptionError.h"
#include "description/FormParser.h"
#include "support/Printers.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small description of the main window's class, with each kind of line
// that the cases below break; its line numbers are the ones they expect.
constexpr char16_t kDescription[] = uR"(object Form1: TForm1
  Caption = 'Form1'
  Color = clBtnFace
  HorzScrollBar.Visible = False
  object Image1: TImage
    Width = 340
  end
  object Button1: TButton
    Caption = 'Button1'
    TabOrder = 0
    OnClick = Button1Click
  end
end
)";

// Build() without an argument takes the form's stored description, while the broken cases at the
// end pass a parsed one. The bare form is constructed first and then filled in place, so every
// check reads the form after Build() has returned.
TEST(MainWindow, HasTheDescribedGeometryAndProperties)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    EXPECT_EQ(form.objectName(), u"Form1");
    EXPECT_EQ(form.size(), QSize(354, 288));
    EXPECT_EQ(form.windowTitle(), u"Form1");

    // No minimise or maximise button, but the size limits are still Qt's defaults, so the window
    // can be resized by its edges.
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.minimumSize(), QSize(0, 0));
    EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    EXPECT_TRUE(form.autoFillBackground());
    EXPECT_EQ(form.font().family(), u"Tahoma");
    // A font sized in points reports a pixel size of -1, so this also proves that the size was set
    // in pixels and does not vary with the screen's resolution.
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_FALSE(form.font().bold() || form.font().italic() || form.font().underline());

    // Fatal checks, since the lines below dereference both fields.
    ASSERT_NE(form.Button1, nullptr);
    ASSERT_NE(form.Image1, nullptr);
    EXPECT_EQ(form.Button1->objectName(), u"Button1");
    EXPECT_EQ(form.Button1->geometry(), QRect(8, 8, 75, 25));
    EXPECT_EQ(form.Button1->text(), u"Button1");
    EXPECT_EQ(form.Button1->font().pixelSize(), 11);
    EXPECT_EQ(form.Image1->geometry(), QRect(8, 39, 340, 238));
    // geometry() is in the form's coordinates, ClientRect() in the control's own: the same 340 by
    // 238 area starts at (8, 39) in one and at (0, 0) in the other.
    EXPECT_EQ(form.Image1->ClientRect(), (TRect{0, 0, 340, 238}));
    EXPECT_EQ(form.Image1->Picture(), nullptr);

    // Controls in the order the description lists them: Image1 first.
    const auto children = form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Fatal, because the two lines below index the list.
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0], form.Image1);
    EXPECT_EQ(children[1], form.Button1);
}

TEST(MainWindow, ShowsCentredWithTheButtonFocused)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // No window manager tells the offscreen window's frame, so it is placed
    // by its client size.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The frame is left out of geometry(). On a screen of 800 by 600 the corner would be at ((800
    // - 354) / 2, (600 - 288) / 2) = (223, 156).
    EXPECT_EQ(form.geometry().topLeft(),
              QPoint((screen.width() - 354) / 2, (screen.height() - 288) / 2));
    form.activateWindow();
    // No widget has the application's keyboard focus until one of its windows is active, so the
    // focus is read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
}

TEST(MainWindow, ResizingMovesNoControlAndShowsNoScrollBar)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    // The first size is smaller than Image1's far corner at (348, 277), where a scrolling form
    // would need bars. The second leaves spare room, where a control that stretched or followed an
    // edge would move.
    for (const QSize size : {QSize(100, 60), QSize(900, 700)}) {
        form.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Button1->geometry(), QRect(8, 8, 75, 25));
        EXPECT_EQ(form.Image1->geometry(), QRect(8, 39, 340, 238));
        // findChildren also returns hidden widgets, so a bar that exists without being visible
        // fails too.
        EXPECT_EQ(form.findChildren<QScrollBar *>().size(), 0);
    }
}

// The background is the desktop's button face, also after a live change of
// theme, which gives the application a palette of other colours.
TEST(MainWindow, KeepsTheButtonFaceAsBackgroundWhenTheThemeChanges)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    // A copy, which the later setPalette leaves alone; it serves for the comparison and for
    // putting the palette back.
    const QPalette light = QApplication::palette();
    EXPECT_EQ(form.palette().color(QPalette::Window), light.color(QPalette::Button));

    QPalette dark = light;
    // Button and Window get different colours, so the background can match 0x35 only by following
    // Button. WindowText shows that the other roles still follow the application.
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    // The change reaches a shown window through its event queue.
    form.Show();
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x35, 0x35, 0x35));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(0xee, 0xee, 0xee));
    // The application palette is shared by the whole process, so it is restored for the tests that
    // run afterwards; the way back is checked as a second change.
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.palette().color(QPalette::Window), light.color(QPalette::Button));
}

TEST(MainWindow, ClickBindsToTheNamedHandlerAndEnterAndSpaceClick)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    // Checked before the handler is replaced below, as this is what shows that the description
    // bound one.
    ASSERT_TRUE(form.Button1->OnClick);
    int clicks = 0;
    TObject *sender = nullptr;
    form.Button1->OnClick = [&](TObject *s) {
        ++clicks;
        sender = s;
    };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTest::keyClick(form.Button1, Qt::Key_Return);
    // The keypad's Enter is a key code of its own, apart from Key_Return.
    QTest::keyClick(form.Button1, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(form.Button1, Qt::Key_Space);
    // One click each from the mouse, Return, Enter and Space. Return with Control held must then
    // leave the count at 4.
    EXPECT_EQ(clicks, 4);
    QTest::keyClick(form.Button1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(sender, form.Button1);
}

struct Breakage
{
    // Must occur in kDescription; every occurrence is replaced.
    const char16_t *replace;
    const char16_t *with;
    // Compared whole, including the line number and the object's name.
    const char16_t *message;
    // GoogleTest calls this to show the parameter; without it, the struct would be printed as raw
    // bytes.
    friend void PrintTo(const Breakage &c, std::ostream *os)
    {
        *os << QString::fromUtf16(c.with).toStdString();
    }
};

class BrokenDescription : public testing::TestWithParam<Breakage>
{};

// Each fault in the description fails the whole window, naming what is wrong.
TEST_P(BrokenDescription, FailsNamingTheFault)
{
    QString text = QString::fromUtf16(kDescription);
    const QString from = QString::fromUtf16(GetParam().replace);
    // Without this, a case whose text had drifted from kDescription would replace nothing and test
    // the intact description.
    ASSERT_TRUE(text.contains(from));
    text.replace(from, QString::fromUtf16(GetParam().with));
    TForm1 form;
    try {
        // Parsing and building share the try block, so a fault may be reported by either step.
        framework::FormBuilder(form).Build(framework::ParseForm(text));
        FAIL() << "the window was built";
    } catch (const EFormDescriptionError &error) {
        EXPECT_EQ(error.Message(), QString::fromUtf16(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , BrokenDescription,
    testing::Values(
        Breakage{u"Button1: TButton", u"Button1: TCheckBox",
                 u"form description, line 8, Button1: unknown class TCheckBox"},
        Breakage{u"Button1: TButton", u"Button1: TImage",
                 u"form description, line 8, Button1: field Button1 is of class TButton, not "
                 u"TImage"},
        Breakage{u"Button1: TButton", u"Button2: TButton",
                 u"form description, line 8, Button2: TForm1 has no field Button2"},
        Breakage{u"OnClick = Button1Click", u"OnClick = Button2Click",
                 u"form description, line 11, Button1: TForm1 has no handler "
                 u"Button2Click(TObject *Sender)"},
        Breakage{u"OnClick = Button1Click", u"OnClick = close",
                 u"form description, line 11, Button1: TForm1 has no handler "
                 u"close(TObject *Sender)"},
        Breakage{u"TabOrder = 0", u"TabStop = True",
                 u"form description, line 10, Button1: unknown property TabStop"},
        Breakage{u"Color = clBtnFace", u"Color = clHotPink",
                 u"form description, line 3, Form1: unknown colour clHotPink"},
        Breakage{u"HorzScrollBar.Visible = False", u"HorzScrollBar.Visible = True",
                 u"form description, line 4, Form1: property HorzScrollBar.Visible does not "
                 u"support the value True"},
        Breakage{u"Width = 340", u"Width = 'wide'",
                 u"form description, line 6, Image1: property Width expects a 32-bit integer, "
                 u"not 'wide'"},
        Breakage{u"object Form1: TForm1", u"object Form1: TForm2",
                 u"form description, line 1, Form1: class TForm2 does not match the form's "
                 u"class TForm1"},
        Breakage{u"object Image1: TImage",
                 u"object Image1: TImage\n    object Inner: TButton\n    end",
                 u"form description, line 6, Inner: a TImage cannot hold controls"},
        Breakage{u"  object Image1: TImage\n    Width = 340\n  end\n", u"",
                 u"form description, line 1, Form1: field Image1 has no control in the "
                 u"description"}));

} // namespace
