// SPDX-License-Identifier: MIT

#pragma once

#include "support/Fixtures.h"
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"
#include "support/Reference.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

// What the picture tests share: encoded pictures put where the handler
// looks, and a press that tells which error box it ended in.

inline const QString kInvalid = u"画像が不正です."_qs;

inline QByteArray Encode(const QImage &image, const char *format, int quality = -1,
                         bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

inline void Write(const QByteArray &bytes)
{
    RemovePicture();
    QFile file(PicturePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class Pictures : public Press
{
protected:
    // Presses once; the text of the error box, or an empty string when none
    // opened.
    QString PressForError()
    {
        ModalBoxWatcher boxes;
        Click();
        EXPECT_LE(boxes.boxes.size(), 1u);
        return boxes.boxes.empty() ? QString() : boxes.boxes.front().text;
    }

    // A good picture still draws correctly afterwards.
    void ExpectAGoodPressDraws()
    {
        Put(Blocks(), "PNG");
        EXPECT_EQ(PressForError(), QString());
        EXPECT_LE(reference::Compare(Area(), Blocks()).flat, 1);
    }
};
