/*
 * Checks the editor for a single column value, first on its own and then on a row of a server
 * table. SetValue picks the page (null, text, picture or binary) from the bytes, the user's change
 * goes through the widgets, and Apply closes the editor with the result in Value. Opened on a
 * table, Apply also writes to the server and keeps the window open if no row could be written.
 * Bytes must come back unchanged unless they were edited.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/cache/table_page.h"
#include "core/shell/text_format.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_blob_editor.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

namespace {

class FormBlobEditorTest : public UiTest {
protected:
    FormBlobEditorTest() { startServices(); }
};

// The size of 3 by 2 is what the picture case below expects of the pixmap.
std::string pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST_F(FormBlobEditorTest, TheBinaryPageShowsTheBytesAsHex)
{
    TFormBlobEditor editor;
    std::string bytes = "a\tb";
    // Adds 17 bytes, f0 to ff and then f0 again, which makes 20 with the first three: one full
    // line of 16 and a second line of 4.
    for (int i = 0; i < 17; ++i)
        bytes += static_cast<char>(0xf0 + (i % 16));
    editor.SetValue(bytes);
    ASSERT_EQ(editor.Page(), TBlobPage::Binary);
    const QStringList lines = editor.edHex->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(
        lines[0],
        QStringLiteral(
            "00000000  61 09 62 f0 f1 f2 f3 f4  f5 f6 f7 f8 f9 fa fb fc  |a.b.............|"));
    // The 39 spaces fill the line up to the text column: 12 missing bytes of 3 characters each, 1
    // for the gap between the groups and 2 before the bar.
    EXPECT_EQ(lines[1], QStringLiteral("00000010  fd fe ff f0") + QString(39, QLatin1Char(' ')) +
                            QStringLiteral("|....|"));

    // A large value shows its beginning and says so.
    editor.SetValue(std::string(TFormBlobEditor::kHexBytes + 1, '\x01'));
    const QString hex = editor.edHex->toPlainText();
    EXPECT_TRUE(
        hex.endsWith(FormatKey("form_blob_editor.strHexShown",
                               QString::fromStdString(FormatByteSize(TFormBlobEditor::kHexBytes)))))
        << hex.right(80).toStdString();
    // One line break per 16 bytes shown. The last break separates the dump from the notice, and
    // the extra byte gets no line.
    EXPECT_EQ(hex.count(QLatin1Char('\n')),
              static_cast<qsizetype>(TFormBlobEditor::kHexBytes / 16));
}

TEST_F(FormBlobEditorTest, ShowsEachValueOnItsPage)
{
    // A tab is enough to make a value binary, and so are bytes that are not valid UTF-8, as in the
    // latin1 case. The last value is a well-formed PBM image, but readable text takes precedence.
    const struct {
        const char* label;
        std::optional<std::string> value;
        TBlobPage page;
        QString notice;
    } cases[] = {
        {"null", std::nullopt, TBlobPage::Null, {}},
        {"empty", std::string(), TBlobPage::Text, {}},
        {"text", std::string("abc\r\ndef"), TBlobPage::Text, {}},
        {"tab", std::string("a\tb"), TBlobPage::Binary, QStringLiteral("Binary data (3 B)")},
        {"latin1", std::string("gr\xfc\xdf"), TBlobPage::Binary, {}},
        {"picture", pngBytes(), TBlobPage::Picture, {}},
        {"text that reads as a bitmap", std::string("P1\n1 1\n1\n"), TBlobPage::Text, {}},
    };
    // One editor serves all the cases, so anything left over from the previous value would be
    // noticed.
    TFormBlobEditor editor;
    for (const auto& c : cases) {
        editor.SetValue(c.value);
        EXPECT_EQ(editor.Page(), c.page) << c.label;
        QWidget* shown = editor.pcPages->currentWidget();
        switch (c.page) {
        case TBlobPage::Null:
            EXPECT_EQ(shown, editor.panNull) << c.label;
            break;
        case TBlobPage::Binary:
            EXPECT_EQ(shown, editor.tshBinary) << c.label;
            // The editor itself is not shown here, so isVisible would be false in any case;
            // isVisibleTo asks only about the levels below the page.
            EXPECT_TRUE(editor.panBinary->isVisibleTo(editor.tshBinary)) << c.label;
            EXPECT_TRUE(editor.edHex->isReadOnly());
            if (!c.notice.isEmpty()) {
                EXPECT_EQ(editor.panBinary->text(), c.notice);
            }
            break;
        case TBlobPage::Text:
            EXPECT_EQ(shown, editor.edText) << c.label;
            EXPECT_EQ(editor.edText->text().toStdString(), *c.value) << c.label;
            break;
        case TBlobPage::Picture:
            EXPECT_EQ(editor.imgPicture->pixmap().size(), QSize(3, 2)) << c.label;
            break;
        }
        // The first button carries Null while there is a value, New while there is none.
        EXPECT_EQ(editor.butNewNull->defaultAction(), c.value ? editor.actNull : editor.actNew);
        EXPECT_EQ(editor.actSave->isEnabled(), c.value.has_value()) << c.label;
    }
}

TEST_F(FormBlobEditorTest, ApplyGivesBackTheValueWithItsOwnLineEnds)
{
    // The field eol is the line end that a new line must get: the first one found in the value, or
    // \n if there is none. The literal with the byte order mark is split because the b of "bom"
    // would otherwise be read as part of the hex escape.
    const struct {
        std::string value;
        std::string eol;
    } cases[] = {
        {"one\ntwo\n", "\n"},
        {"one\r\ntwo\r\n", "\r\n"},
        {"one\rtwo", "\r"},
        {"mixed\r\nends\nkept", "\r\n"},
        {"no line end", "\n"},
        {"\xef\xbb\xbf"
         "bom\n\xc3\xa9",
         "\n"},
        {"inner \xef\xbb\xbf mark", "\n"},
        {"", "\n"},
    };
    for (const auto& c : cases) {
        // Untouched: the same bytes.
        TFormBlobEditor editor;
        editor.SetValue(c.value);
        editor.Apply();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        EXPECT_EQ(editor.Value(), c.value);

        // Edited at the end: a new line takes the value's first line-end style, nothing else
        // changes and no line break is added.
        TFormBlobEditor edited;
        edited.SetValue(c.value);
        // Goes to the end and breaks the line as the Enter key would, so the editor's own line-end
        // setting is used. For example, "one\rtwo" becomes "one\rtwo\rz".
        edited.edText->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        edited.edText->SendScintilla(QsciScintillaBase::SCI_NEWLINE);
        edited.edText->insert(QStringLiteral("z"));
        edited.Apply();
        EXPECT_EQ(edited.Value(), c.value + c.eol + "z");
    }
}

TEST_F(FormBlobEditorTest, NewOnNullAppliesAnEmptyValueAndNullAppliesNull)
{
    TFormBlobEditor editor;
    editor.SetValue(std::nullopt);
    ASSERT_TRUE(editor.actNew->isEnabled());
    editor.butNewNull->click();
    EXPECT_EQ(editor.Page(), TBlobPage::Text);
    EXPECT_EQ(editor.butNewNull->defaultAction(), editor.actNull);
    editor.Apply();
    // An empty value and null are different results, so the comparison is with an optional that
    // holds an empty string.
    EXPECT_EQ(editor.Value(), std::optional<std::string>(""));

    // Through the direct entry point, with the modal window answered from the event loop.
    std::optional<std::string> value = std::string("a\tb");
    QTimer poll;
    // EditBlobDirect blocks until its window closes, so the timer has to answer from within the
    // window's event loop. It polls because there is no modal widget until the window is up, and
    // it stops first so that the answer is given once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<TFormBlobEditor*>(QApplication::activeModalWidget())) {
            poll.stop();
            modal->actNull->trigger();
            modal->Apply();
        }
    });
    poll.start(10);
    TFieldInfo field;
    field.name = "data";
    EXPECT_EQ(EditBlobDirect(nullptr, field, value), QDialog::Accepted);
    EXPECT_EQ(value, std::nullopt);
}

TEST_F(FormBlobEditorTest, LoadsAndSavesFilesByteForByte)
{
    TTempFolder files;
    std::string bytes;
    // All 256 byte values, including zero and both line-end characters, so a conversion on the way
    // in or out would show.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    writeTestFile(files / "in.bin", bytes);
    TFormBlobEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(QString::fromStdString(files / "in.bin")));
    EXPECT_EQ(editor.Page(), TBlobPage::Binary);
    ASSERT_TRUE(editor.SaveToFile(QString::fromStdString(files / "out.bin")));
    EXPECT_EQ(readTestFile(files / "out.bin"), bytes);

    EXPECT_FALSE(editor.LoadFromFile(QString::fromStdString(files / "missing")));
    EXPECT_EQ(messages.size(), 1u);
    // The failed load leaves the earlier value in place.
    EXPECT_EQ(editor.Value(), bytes);
}

// Table mode against the server: table `cells` (id primary key, data longblob, code varchar(3)).
class FormBlobEditorTableTest : public FormBlobEditorTest {
protected:
    static constexpr const char* kDb = "tessaly_ui_blob";

    // The services are already running, started by the constructor of the base fixture.
    void SetUp() override
    {
        recreateTestDatabase(kDb);
        adminExecute("create table " + quoteName(kDb) +
                     ".cells (id int primary key, data longblob, code varchar(3)) engine=InnoDB");
        adminExecute("insert into " + quoteName(kDb) +
                     ".cells values (1, 'one\\r\\ntwo', 'a'), (2, null, 'b')");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
        // In strict mode the server rejects a value that is too long for its column. Without it,
        // the value would be cut with a warning, and the failure test below would find no error.
        session.Execute("set session sql_mode = 'STRICT_ALL_TABLES'");
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        ASSERT_NE(db, nullptr);
        db->Tables.Load(false);
        table = db->Tables.Find("cells");
        ASSERT_NE(table, nullptr);
        page = std::make_unique<TTablePage>(*table);
        page->LoadPage(TPageMove::pmReload);
        ASSERT_NE(page->PageDataSet(), nullptr);
        // Makes the row with id 1 current; this is the row the editor opens and the one that
        // cell() reads.
        page->PageDataSet()->first();
    }

    // Reads the stored value back from the server as hex, so that line ends can be compared
    // exactly. NULL is given as the word, which no hex text can equal, and a missing row gives an
    // empty string.
    std::string cell(const std::string& column)
    {
        TQueryResult result;
        session.OpenQuery("select ifnull(hex(" + quoteName(column) + "), 'NULL') from " +
                              quoteName(kDb, "cells") + " where id = 1",
                          result);
        return result.DataSet && result.DataSet->recordCount() > 0
                   ? std::string(*result.DataSet->valueOf(0))
                   : "";
    }

    // Declared first and so destroyed last: table belongs to this session's cache, and page was
    // built on that table.
    TCacheConnection session;
    TCacheTable* table = nullptr;
    std::unique_ptr<TTablePage> page;
};

TEST_F(FormBlobEditorTableTest, WritesTheValueOrStaysOpenWithTheFailure)
{
    std::unique_ptr<TFormBlobEditor> editor =
        TFormBlobEditor::OpenTable(nullptr, session, *page, "data");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Page(), TBlobPage::Text);
    EXPECT_EQ(editor->Value(), std::optional<std::string>("one\r\ntwo"));

    // Unchanged: the same bytes are written, which changes no row and is no failure.
    editor->show();
    editor->Apply();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.empty());
    // 6F6E65 is "one", 0D0A the line end and 74776F "two".
    EXPECT_EQ(cell("data"), "6F6E650D0A74776F");

    // Edited: the text as it stands.
    editor = TFormBlobEditor::OpenTable(nullptr, session, *page, "data");
    ASSERT_NE(editor, nullptr);
    editor->edText->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor->edText->SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    // Shown before Apply here and below, so that isVisible can tell an editor that stayed open
    // from one that closed.
    editor->show();
    editor->Apply();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(cell("data"), "6F6E650D0A74776F0D0A");

    // A server error (the value is too long for the column) keeps the editor open.
    editor = TFormBlobEditor::OpenTable(nullptr, session, *page, "code");
    ASSERT_NE(editor, nullptr);
    editor->SetValue(std::string("too long"));
    editor->show();
    editor->Apply();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_NE(editor->result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    // 61 is the "a" from SetUp: the column was not changed.
    EXPECT_EQ(cell("code"), "61");

    // The row was deleted behind the page's back: no row changed, and the editor stays open.
    adminExecute("delete from " + quoteName(kDb, "cells") + " where id = 1");
    // This value fits the column, so the missing row is the only reason left for the write to
    // fail.
    editor->SetValue(std::string("z"));
    editor->Apply();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_NE(editor->result(), QDialog::Accepted);
    // The count runs on through the whole test: one message for the server error, one for the
    // missing row and a third for the failed opening below.
    EXPECT_EQ(messages.size(), 2u);
    editor->reject();

    // Reading a row that is gone gives no editor.
    EXPECT_EQ(TFormBlobEditor::OpenTable(nullptr, session, *page, "data"), nullptr);
    EXPECT_EQ(messages.size(), 3u);
}

} // namespace
