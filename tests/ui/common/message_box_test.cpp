#include "ui/common/message_box.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// A name in a message shows as typed: markup in it is text, and so is a line that looks like it.
TEST(MessageBoxTest, ShowsNamesAsPlainText)
{
    for (const char* name : {"<b>x</b>", "<img src=\"file:///etc/passwd\">", "a & b", "<i>"}) {
        const QString text = QStringLiteral("Drop the table %1?").arg(QString::fromUtf8(name));
        TMessageRequest request;
        request.icon = QMessageBox::Question;
        request.text = text;
        const auto box = MakeMessageBox(nullptr, request);
        EXPECT_EQ(box->textFormat(), Qt::PlainText) << name;
        EXPECT_EQ(box->text(), text) << name;
    }
}

} // namespace
