// SPDX-License-Identifier: MIT

// The main window as assistive technologies see it through Qt's accessibility
// interfaces: roles, names, what the picture's description says after each
// press, and presses made through the button's accessible action.
#include "base/Exception.h"
#include "support/Fixtures.h"
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class Accessible : public Press
{
protected:
    static QAccessibleInterface &Of(QObject *object)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
        EXPECT_NE(accessible, nullptr);
        return *accessible;
    }
    QString Description() { return Of(form.Image1).text(QAccessible::Description); }
};

TEST_F(Accessible, WindowIsAFrameButtonKeepsItsCaptionPictureIsAnImage)
{
    EXPECT_EQ(Of(&form).role(), QAccessible::Window);
    EXPECT_EQ(Of(&form).text(QAccessible::Name), u"Form1"_s);

    QAccessibleInterface &button = Of(form.Button1);
    EXPECT_EQ(button.role(), QAccessible::Button);
    EXPECT_EQ(button.text(QAccessible::Name), u"Button1"_s);
    EXPECT_EQ(button.text(QAccessible::Description), u"Composes 001.JPG in the picture"_s);

    QAccessibleInterface &image = Of(form.Image1);
    EXPECT_EQ(image.role(), QAccessible::Graphic);
    EXPECT_EQ(image.text(QAccessible::Name), u"Picture"_s);
    EXPECT_EQ(image.text(QAccessible::Description), u"Empty"_s);
    EXPECT_EQ(Of(&form).indexOfChild(&image), 0);
}

// Each press that composes or fails says so; Qt tells assistive
// technologies of each change of the description (the end-to-end suite
// sees the events).
TEST_F(Accessible, PictureDescriptionFollowsEachPress)
{
    ModalBoxWatcher boxes;
    Click(); // no picture yet
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Description(), u"Composing failed"_s);

    Put(Blocks(), "PNG");
    Click();
    EXPECT_EQ(Description(), u"Composed from 001.JPG"_s);

    QFile file(PicturePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a picture");
    file.close();
    Click();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(Description(), u"Composing failed"_s);
}

// The picture's notice, which Orca speaks each time it shows again (on the
// offscreen platform Qt passes no events on: the end-to-end suite hears
// them), names what the last press did.
TEST_F(Accessible, PicturesNoticeLiesOverItAndNamesTheLastPress)
{
    QAccessibleInterface &image = Of(form.Image1);
    ASSERT_EQ(image.childCount(), 1);
    QAccessibleInterface *notice = image.child(0);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    EXPECT_EQ(notice->text(QAccessible::Name), u"Empty"_s);
    EXPECT_EQ(notice->parent(), &image);
    EXPECT_EQ(image.indexOfChild(notice), 0);
    EXPECT_EQ(notice->childCount(), 0);

    Put(Blocks(), "PNG");
    Click();
    EXPECT_EQ(notice->text(QAccessible::Name), u"Composed from 001.JPG"_s);
    ModalBoxWatcher boxes;
    QFile::remove(PicturePath());
    Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(notice->text(QAccessible::Name), u"Composing failed"_s);
}

// The error box's message says which of its runs are Japanese, and where
// each character lies, so that a reader can give the Japanese a Japanese
// voice and review the text by the screen.
TEST_F(Accessible, ErrorBoxTextTellsItsLanguagesAndPlaces)
{
    struct Run
    {
        QString text, attributes;
    };
    std::vector<Run> runs;
    bool placed = true;
    ModalBoxWatcher boxes;
    boxes.onBox = [&](const ModalBoxWatcher::Box &) {
        auto *label = QApplication::activeModalWidget()->findChild<QLabel *>(u"qt_msgbox_label"_s);
        ASSERT_NE(label, nullptr);
        QAccessibleTextInterface *text = Of(label).textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Of(label).text(QAccessible::Name), label->text());
        ASSERT_EQ(text->characterCount(), label->text().size());
        for (int offset = 0, start = 0, end = 0; offset < text->characterCount(); offset = end) {
            const QString attributes = text->attributes(offset, &start, &end);
            ASSERT_EQ(start, offset);
            ASSERT_GT(end, offset);
            runs.push_back({text->text(start, end), attributes});
        }
        const QRect shown(label->mapToGlobal(QPoint(0, 0)), label->size());
        // A space where a line wraps takes no room, and a point in the second
        // letter of a ligature ("fi" of "file") finds the ligature's first.
        for (int offset = 0; offset < text->characterCount(); ++offset) {
            const QRect character = text->characterRect(offset);
            if (label->text()[offset] == u' ' && character.width() == 0)
                continue;
            const int found = text->offsetAtPoint(character.center());
            if (!shown.contains(character) ||
                (found != offset && !(found == offset - 1 && label->text()[offset].isLetter())))
                placed = false;
        }
    };
    Click(); // no picture
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, u"ファイル"_s);
    EXPECT_EQ(runs[0].attributes, u"language:ja;"_s);
    EXPECT_EQ(runs[1].text, u" "_s + PicturePath() + u" "_s);
    EXPECT_EQ(runs[1].attributes, QString());
    EXPECT_EQ(runs[2].text, u"は開けません。"_s);
    EXPECT_EQ(runs[2].attributes, u"language:ja;"_s);
    EXPECT_EQ(runs[3].attributes, QString());
    EXPECT_TRUE(placed) << "a character lies outside the label, or is not found at its place";
}

// A character that takes no room (a zero-width space in a path) has an
// empty place, wherever its neighbours end within a pixel.
TEST_F(Accessible, ErrorBoxTextPlacesNoCharacterWithANegativeWidth)
{
    QMessageBox box(QMessageBox::Critical, u"overlay"_s,
                    u"il\u200Bi \u200B. ,\u200B; l\u200Bj\u200B"_s.repeated(8));
    box.show();
    QAccessibleTextInterface *text =
        Of(box.findChild<QLabel *>(u"qt_msgbox_label"_s)).textInterface();
    ASSERT_NE(text, nullptr);
    for (int offset = 0; offset < text->characterCount(); ++offset)
        EXPECT_GE(text->characterRect(offset).width(), 0) << "at " << offset;
}

// A screen reader presses through the accessible action, which a modal box
// does not block as it blocks the mouse and keys.
TEST_F(Accessible, ThePressActionStartsNoPressBehindAModalBox)
{
    int presses = 0;
    form.Button1->OnClick = [&](TObject *) {
        ++presses;
        throw framework::Exception(u"failed"_s);
    };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QAccessibleActionInterface *action = Of(form.Button1).actionInterface();
    ASSERT_NE(action, nullptr);

    // While the box that the first press opens is up, press once more; any
    // box a press behind it would open is closed at once.
    QMessageBox *first = nullptr;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == first)
            return;
        if (first) {
            box->accept();
            return;
        }
        first = box;
        action->doAction(QAccessibleActionInterface::pressAction());
        // Qt animates the press for a moment before it clicks.
        QTimer::singleShot(400, box, [box] { box->accept(); });
    });
    poll.start();
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_EQ(presses, 1);
    poll.stop();

    // Once the box is closed the action presses again.
    ModalBoxWatcher boxes;
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 5000));
}

} // namespace
