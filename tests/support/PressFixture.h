// SPDX-License-Identifier: MIT

#pragma once

#include "Unit1.h"
#include "application/FormBuilder.h"
#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The main window, built from its description, with pictures put where its
// click handler looks for them: beside the test executable.
inline QString PicturePath()
{
    return ExtractFilePath(Application.ExeName()) + u"001.JPG"_s;
}

// The file-open error box's text for the picture, with the system's reason.
inline QString FileOpenErrorText(const QString &reason)
{
    return u"ファイル "_s + PicturePath() + u" は開けません。 "_s + reason + u' ';
}

inline void RemovePicture()
{
    const QString path = PicturePath();
    QDir(path).removeRecursively();
    QFile::remove(path);
}

class Press : public testing::Test
{
protected:
    void SetUp() override
    {
        RemovePicture();
        framework::FormBuilder(form).Build();
    }
    void TearDown() override { RemovePicture(); }

    static void Put(const QImage &image, const char *format)
    {
        RemovePicture();
        ASSERT_TRUE(image.save(PicturePath(), format));
    }

    void Click() { form.Button1->click(); }

    const QImage &Area() const { return form.Image1->Picture()->Image(); }

    static bool AllWhite(const QImage &image) { return AllOf(image, image.rect(), 0xffffffff); }

    TForm1 form;
};
