/*
 * A dialog that shows one field value, which may be NULL, and lets the user edit, load, save or
 * replace it. SetValue stores the value and showValue picks one of four pages for it: text, hex
 * dump, picture or NULL. Only the text page can be edited; its content goes back into bytes
 * through ValueToApply when Apply runs. Apply first offers the value to the writer, if one is set,
 * and closes the window only when that succeeds. OpenTable supplies a writer that updates a table
 * cell, while EditBlobDirect returns the value to its caller.
 */
#include "ui/common/form_blob_editor.h"

#include "core/cache/cache_connection.h"
#include "core/cache/row_data.h"
#include "core/cache/table_page.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/text_format.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cstdio>

namespace {

const char* const kGroup = "form_blob_editor";
const char* const kLoadFilter =
    "Text (*.txt *.doc);;SQL (*.sql);;Image (*.bmp *.gif *.jpg);;All (*)";
const char* const kSaveFilter = "All (*)";

// The text page: a Scintilla editor whose context menu is the editor window's popup.
class TBlobTextEdit : public QsciScintilla {
public:
    using QsciScintilla::QsciScintilla;
    // Set by the window after construction and owned by it; while it is null a right click shows
    // nothing.
    QMenu* popup = nullptr;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (popup)
            popup->exec(event->globalPos());
    }
};

// Reads `bytes` as a picture of a common raster format. Formats that a text can pass for (the
// portable bitmaps, XPM, SVG) are left out, so that such a text stays editable.
bool readPicture(const std::string& bytes, QImage& image)
{
    // An empty value is never a picture, so it is left to the other pages.
    if (bytes.empty())
        return false;
    // Wraps the bytes without copying them, so `bytes` must stay unchanged until the reader is
    // done; the decoded image has storage of its own.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    // The format is found from the content, as there is no file name to go by. Matching it against
    // the list comes before decoding, so an unlisted format is never decoded.
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> kFormats = {"bmp", "gif",  "jpeg", "jpg",
                                               "png", "webp", "tiff", "ico"};
    if (!kFormats.contains(format))
        return false;
    // A damaged picture with a valid header fails here, and the value is then shown as something
    // other than a picture.
    return reader.read(&image);
}

QsciScintilla::EolMode eolModeOf(TLineEnd end)
{
    switch (end) {
    case TLineEnd::CrLf:
        return QsciScintilla::EolWindows;
    case TLineEnd::Cr:
        return QsciScintilla::EolMac;
    case TLineEnd::Lf:
        break;
    }
    return QsciScintilla::EolUnix;
}

// SP_CustomBase serves as "no icon" here, and an empty key sequence as "no shortcut". The action
// belongs to `owner`.
QAction* makeAction(QObject* owner, const char* name, QStyle::StandardPixmap icon,
                    const QKeySequence& shortcut = QKeySequence())
{
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    if (icon != QStyle::SP_CustomBase)
        action->setIcon(QApplication::style()->standardIcon(icon));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

// Lines of 16 bytes of the first `limit` bytes: the offset, the bytes in hex in two groups of
// eight, and the printable ASCII bytes between bars (others as ".").
QString hexLines(std::string_view bytes, size_t limit)
{
    constexpr size_t kPerLine = 16;
    const size_t size = std::min(bytes.size(), limit);
    std::string out;
    // A full line takes 79 characters with an eight-digit offset: 9 for the offset, 49 for the hex
    // part, 3 up to the bar, 16 for the text and 2 for the end.
    out.reserve((size / kPerLine + 1) * 80);
    char cell[24]; // an offset of up to 16 hex digits, a blank and the end
    for (size_t line = 0; line < size; line += kPerLine) {
        std::snprintf(cell, sizeof cell, "%08zx ", line);
        out += cell;
        for (size_t i = 0; i < kPerLine; ++i) {
            if (i == kPerLine / 2)
                out += ' ';
            if (line + i < size) {
                // The cast to unsigned char comes first because a plain char may be signed: byte
                // ff would otherwise widen to ffffffff and spoil the cell.
                std::snprintf(cell, sizeof cell, " %02x",
                              static_cast<unsigned>(static_cast<unsigned char>(bytes[line + i])));
                out += cell;
            } else {
                // Three blanks stand for each missing byte, so the bars stay aligned. With 20
                // bytes the second line, at offset 00000010, holds 4 bytes and 12 such gaps.
                out += "   ";
            }
        }
        out += "  |";
        for (size_t i = line; i < std::min(line + kPerLine, size); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
        }
        out += "|\n";
    }
    return QString::fromLatin1(out);
}

QLabel* noticePanel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

void showFailure(QWidget* parent, const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    request.text = text;
    ShowMessage(parent, request);
}

} // namespace

TFormBlobEditor::TFormBlobEditor(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBlobEditor"));
    resize(659, 541);
    setMinimumSize(630, 400);

    actNew = makeAction(this, "actNew", QStyle::SP_FileIcon);
    actLoad = makeAction(this, "actLoad", QStyle::SP_DialogOpenButton);
    actSave = makeAction(this, "actSave", QStyle::SP_DialogSaveButton);
    actNull = makeAction(this, "actNull", QStyle::SP_DialogDiscardButton);
    // The editing commands live in the text page's popup only: the editor handles their keys.
    actCut =
        makeAction(this, "actCut", QStyle::SP_CustomBase, QKeySequence(QStringLiteral("Ctrl+X")));
    actCopy =
        makeAction(this, "actCopy", QStyle::SP_CustomBase, QKeySequence(QStringLiteral("Ctrl+C")));
    actPast =
        makeAction(this, "actPast", QStyle::SP_CustomBase, QKeySequence(QStringLiteral("Ctrl+V")));
    actUndo =
        makeAction(this, "actUndo", QStyle::SP_CustomBase, QKeySequence(QStringLiteral("Ctrl+Z")));
    actRedo = makeAction(this, "actRedo", QStyle::SP_CustomBase,
                         QKeySequence(QStringLiteral("Shift+Ctrl+Z")));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tbBlob"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    butNewNull = new QToolButton(toolbar);
    butNewNull->setObjectName(QStringLiteral("butNewNull"));
    butNewNull->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addWidget(butNewNull);
    toolbar->addAction(actLoad);
    toolbar->addAction(actSave);

    // Pages are added in the order text, binary, picture, NULL, which gives them the indexes 0 to
    // 3. showValue selects the picture page by its index 2, so a page inserted before it would
    // break that.
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));

    auto* text = new TBlobTextEdit(pcPages);
    edText = text;
    edText->setObjectName(QStringLiteral("edText"));
    // showText and ValueToApply exchange UTF-8 with the editor; without this, characters outside
    // its single-byte set would not come back.
    edText->setUtf8(true);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edText->setFont(mono);
    edText->setMarginsFont(mono);
    edText->setMarginLineNumbers(0, true);
    edText->setMarginWidth(0, QStringLiteral("00000"));
    edText->setIndentationsUseTabs(false);
    edText->setTabWidth(8);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmText"));
    m_popup->addActions({actCut, actCopy, actPast});
    m_popup->addSeparator();
    m_popup->addActions({actUndo, actRedo});
    // Set through `text`, since edText is declared by a type that has no popup member.
    text->popup = m_popup;
    pcPages->addWidget(edText);

    tshBinary = new QWidget(pcPages);
    tshBinary->setObjectName(QStringLiteral("tshBinary"));
    panBinary = noticePanel(tshBinary, "panBinary");
    panBinary->setMinimumHeight(panBinary->fontMetrics().height() * 3);
    panBinary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    edHex = new QPlainTextEdit(tshBinary);
    edHex->setObjectName(QStringLiteral("edHex"));
    edHex->setReadOnly(true);
    edHex->setLineWrapMode(QPlainTextEdit::NoWrap);
    edHex->setFont(mono);
    auto* binaryBox = new QVBoxLayout(tshBinary);
    binaryBox->setContentsMargins(0, 0, 0, 0);
    binaryBox->addWidget(panBinary);
    binaryBox->addWidget(edHex, 1);
    pcPages->addWidget(tshBinary);

    auto* pictureScroll = new QScrollArea(pcPages);
    pictureScroll->setObjectName(QStringLiteral("tshPicture"));
    imgPicture = new QLabel;
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the label, which was made without a parent. It does not
    // resize the label to fit, so showValue has to size it after each new picture.
    pictureScroll->setWidget(imgPicture);
    pictureScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pcPages->addWidget(pictureScroll);

    panNull = noticePanel(pcPages, "panNull");
    panNull->setText(QStringLiteral("NULL"));
    pcPages->addWidget(panNull);

    butApply = new QPushButton(this);
    butApply->setObjectName(QStringLiteral("butApply"));
    butApply->setDefault(true);
    butApply->setAutoDefault(true);
    butClose = new QPushButton(this);
    butClose->setObjectName(QStringLiteral("butClose"));
    // Keeps Apply the default button even while Close has the focus; an auto-default button would
    // take the Enter key over.
    butClose->setAutoDefault(false);
    connect(butApply, &QPushButton::clicked, this, &TFormBlobEditor::Apply);
    connect(butClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butApply);
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(pcPages, 1);
    layout->addLayout(buttons);

    // New sets an empty string, which is a present value and differs from the NULL that actNull
    // sets.
    connect(actNew, &QAction::triggered, this, [this] { SetValue(std::string()); });
    connect(actNull, &QAction::triggered, this, [this] { SetValue(std::nullopt); });
    connect(actLoad, &QAction::triggered, this, [this] { RunGuarded([this] { chooseLoad(); }); });
    connect(actSave, &QAction::triggered, this, [this] { RunGuarded([this] { chooseSave(); }); });
    connect(actCut, &QAction::triggered, edText, &QsciScintilla::cut);
    connect(actCopy, &QAction::triggered, edText, &QsciScintilla::copy);
    connect(actPast, &QAction::triggered, edText, &QsciScintilla::paste);
    connect(actUndo, &QAction::triggered, edText, &QsciScintilla::undo);
    connect(actRedo, &QAction::triggered, edText, &QsciScintilla::redo);

    Translate();
    // Brings the page and the actions in line with the initial value, so the window is consistent
    // even before SetValue is called. It needs all the widgets and actions made above.
    showValue();
}

TFormBlobEditor::~TFormBlobEditor() = default;

void TFormBlobEditor::Translate()
{
    setWindowTitle(GroupText(kGroup, "caption"));
    TranslateControls(kGroup, {actNew, actLoad, actSave, actNull, actCut, actCopy, actPast, actUndo,
                               actRedo, butApply, butClose});
    // The size notice and the line after the hex dump are composed from translated texts, so they
    // are built again here. The constructor calls this before any page is chosen, hence the test
    // of m_value.
    if (m_page == TBlobPage::Binary && m_value)
        showBinaryNotice();
}

void TFormBlobEditor::SetValue(std::optional<std::string> value)
{
    m_value = std::move(value);
    showValue();
}

// Every change of value goes through here, so the page, the widgets and the enabled actions are
// set together. m_page is what the other methods trust to know whether the editor holds the value.
void TFormBlobEditor::showValue()
{
    QImage image;
    // readPicture runs only when there is a value, and it leaves the decoded image in `image` for
    // the picture case below.
    m_page = BlobPageOf(m_value, m_value && readPicture(*m_value, image));
    switch (m_page) {
    case TBlobPage::Null:
        pcPages->setCurrentWidget(panNull);
        break;
    case TBlobPage::Picture:
        imgPicture->setPixmap(QPixmap::fromImage(image));
        // The label keeps its old size when the pixmap changes; without this the scroll range
        // would not match the picture.
        imgPicture->adjustSize();
        pcPages->setCurrentIndex(2);
        break;
    case TBlobPage::Binary:
        showBinaryNotice();
        break;
    case TBlobPage::Text:
        if (!showText()) {
            // The editor would not give the bytes back unchanged: the value is shown as binary.
            m_page = TBlobPage::Binary;
            showBinaryNotice();
        }
        break;
    }
    // Drops what an earlier value left on the pages not in use. It comes after the switch because
    // a failed showText changes m_page, and the text it had set must go too.
    if (m_page != TBlobPage::Picture)
        imgPicture->clear();
    if (m_page != TBlobPage::Text)
        edText->clear();
    updateActions();
}

// Needs a present value, as m_value is read without a test. The size named in the notice is that
// of the whole value, while the dump stops at kHexBytes.
void TFormBlobEditor::showBinaryNotice()
{
    panBinary->setText(FormatKey("form_blob_editor.strBinary",
                                 QString::fromStdString(FormatByteSize(m_value->size()))));
    QString hex = hexLines(*m_value, kHexBytes);
    if (m_value->size() > kHexBytes)
        hex += FormatKey("form_blob_editor.strHexShown",
                         QString::fromStdString(FormatByteSize(kHexBytes)));
    edHex->setPlainText(hex);
    pcPages->setCurrentWidget(tshBinary);
}

// Returns whether the editor gives back exactly the bytes it was given; on false the caller must
// move to another page.
bool TFormBlobEditor::showText()
{
    // A leading byte-order mark does not survive the editor's conversions: it is kept aside and
    // put back in front of the text on Apply.
    static constexpr std::string_view kBom = "\xef\xbb\xbf";
    const std::string_view value = *m_value;
    // Remembered for ValueToApply, and set anew for each text so that a mark from an earlier value
    // is not carried over.
    m_bom = value.starts_with(kBom);
    const std::string_view text = m_bom ? value.substr(kBom.size()) : value;
    // Scintilla keeps the line ends it is given; new lines typed follow the value's first one.
    edText->setEolMode(eolModeOf(FirstLineEnd(text, TLineEnd::Lf)));
    edText->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Undo must not reach back past the loaded value, and the cleared modified flag is what tells
    // ValueToApply that nothing was typed.
    edText->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    edText->setModified(false);
    pcPages->setCurrentWidget(edText);
    // Catches text that is not valid UTF-8. A lone byte ff, for example, is decoded to U+FFFD and
    // comes back as the three bytes ef bf bd, so the comparison fails.
    const QByteArray back = edText->text().toUtf8();
    return std::string_view(back.constData(), static_cast<size_t>(back.size())) == text;
}

void TFormBlobEditor::updateActions()
{
    const bool present = m_value.has_value();
    actSave->setEnabled(present);
    actNull->setEnabled(present);
    actNew->setEnabled(!present);
    // One button serves both commands: it offers NULL while a value is present and New while the
    // value is NULL.
    butNewNull->setDefaultAction(present ? actNull : actNew);
    const bool text = m_page == TBlobPage::Text;
    for (QAction* action : {actCut, actCopy, actPast, actUndo, actRedo})
        action->setEnabled(text);
}

std::optional<std::string> TFormBlobEditor::ValueToApply() const
{
    // An untouched text page gives back the loaded bytes themselves.
    if (m_page != TBlobPage::Text || !edText->isModified())
        return m_value;
    const QByteArray bytes = edText->text().toUtf8();
    // An edited value gets its mark back: ef bb bf and "abc", changed to "abcd", is applied as 7
    // bytes.
    std::string value = m_bom ? std::string("\xef\xbb\xbf") : std::string();
    value.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    return value;
}

void TFormBlobEditor::Apply()
{
    RunGuarded([this] {
        std::optional<std::string> value = ValueToApply();
        // A writer that returns false has refused or failed; the window stays open with the typed
        // text intact. Without a writer the value is simply accepted.
        if (m_writer && !m_writer(value))
            return;
        // Stored only after the write succeeded, so m_value still holds the earlier value when the
        // writer fails or throws.
        m_value = std::move(value);
        accept();
    });
}

bool TFormBlobEditor::LoadFromFile(const QString& path)
{
    QFile file(path);
    std::string bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        // The buffer takes the file's size up front and the loop fills it, since one read may
        // return less than asked. An empty file skips the loop and becomes an empty value, not
        // NULL.
        bytes.resize(static_cast<size_t>(file.size()));
        qint64 done = 0;
        while (read && done < file.size()) {
            const qint64 n = file.read(bytes.data() + done, file.size() - done);
            // Zero bytes before the expected end counts as a failure as well, so a file that
            // shrinks while it is read is not loaded in part.
            read = n > 0;
            done += std::max<qint64>(n, 0);
        }
    }
    if (!read) {
        showFailure(this, FormatKey("form_blob_editor.msgReadFailed", path) + QLatin1Char('\n') +
                              file.errorString());
        return false;
    }
    // Reached only after a complete read; a failed one leaves the value and its page as they were.
    SetValue(std::move(bytes));
    return true;
}

bool TFormBlobEditor::SaveToFile(const QString& path)
{
    // NULL has no bytes to write, so no file is created and no message appears; updateActions
    // disables the command in that state.
    if (!m_value)
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target on commit. The steps are
    // chained, so a failed open or a short write never reaches commit and an existing file at
    // `path` is kept.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(m_value->data(), static_cast<qint64>(m_value->size())) ==
                             static_cast<qint64>(m_value->size()) &&
                         file.commit();
    if (!written) {
        showFailure(this, FormatKey("form_blob_editor.msgWriteFailed", path) + QLatin1Char('\n') +
                              file.errorString());
        return false;
    }
    return true;
}

void TFormBlobEditor::chooseLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, TextOf("dialog_blob_load.caption"),
                                                      QString(), QString::fromLatin1(kLoadFilter));
    if (!path.isEmpty())
        LoadFromFile(path);
}

void TFormBlobEditor::chooseSave()
{
    const QString path = QFileDialog::getSaveFileName(this, TextOf("dialog_blob_save.caption"),
                                                      QString(), QString::fromLatin1(kSaveFilter));
    if (!path.isEmpty())
        SaveToFile(path);
}

// Returns null after telling the user why when the cell cannot be read. The writer keeps
// references to `session` and `page`, so both must outlive the returned window.
std::unique_ptr<TFormBlobEditor> TFormBlobEditor::OpenTable(QWidget* parent,
                                                            TCacheConnection& session,
                                                            TTablePage& page,
                                                            std::string_view column)
{
    // The page may refuse to build the statement; its reason is shown and nothing is sent to the
    // server.
    const TRowStatement select = page.SelectCellSQL(column);
    if (!select.ok()) {
        showFailure(parent, FormatKey("form_blob_editor.msgNotRead",
                                      QString::fromStdString(select.Refusal)));
        return nullptr;
    }
    TQueryResult result;
    session.OpenQuery(select.Text, result);
    if (IsError(result.LogItem.Error)) {
        ShowMySQLError(result.LogItem.Error, parent);
        return nullptr;
    }
    TMyQuery* data = result.DataSet.get();
    // Covers a statement that gave no data set as well as one that found no row, for instance
    // because the row was deleted after the page was read.
    if (!data || data->fieldCount() == 0 || data->recordCount() == 0) {
        showFailure(parent,
                    FormatKey("form_blob_editor.msgNotRead", GroupText(kGroup, "msgRowGone")));
        return nullptr;
    }
    data->first();
    std::optional<std::string> value;
    // A NULL cell leaves `value` unset and so opens the NULL page. The bytes are copied because
    // the result set ends with this function.
    if (const auto cell = data->valueOf(0))
        value = std::string(*cell);

    auto editor = std::make_unique<TFormBlobEditor>(parent);
    editor->SetValue(std::move(value));
    // Serves as the parent of the writer's messages. Returning the unique_ptr moves only the
    // pointer, so the address stays right.
    TFormBlobEditor* window = editor.get();
    editor->SetWriter([window, &session, &page,
                       name = std::string(column)](const std::optional<std::string>& applied) {
        TRowWriteResult written;
        {
            // The inner block ends the busy scope before a message box can open below.
            TBusyScope busy;
            // An unset view stands for NULL, and an empty one for an empty string. It points into
            // `applied`, which lives through the call.
            const std::optional<std::string_view> cell =
                applied ? std::optional<std::string_view>(*applied) : std::nullopt;
            written = ExecuteRowWrite(session, page.UpdateCellSQL(name, cell));
        }
        if (written.ok())
            return true;
        // A failed write carries either a server error or a reason in words; the server error goes
        // first.
        if (IsError(written.Error))
            ShowMySQLError(written.Error, window);
        else
            showFailure(window, FormatKey("form_blob_editor.msgNotWritten",
                                          QString::fromStdString(written.Failure)));
        return false;
    });
    return editor;
}

int EditBlobDirect(QWidget* parent, const TFieldInfo& field, std::optional<std::string>& value)
{
    TFormBlobEditor editor(parent);
    // Appended after construction, because the constructor's Translate sets the plain caption.
    editor.setWindowTitle(editor.windowTitle() + QStringLiteral(" - ") +
                          QString::fromStdString(field.name));
    editor.SetValue(value);
    const int result = editor.exec();
    // Closing without Apply leaves the caller's value untouched.
    if (result == QDialog::Accepted)
        value = editor.Value();
    return result;
}

int EditBlobTable(QWidget* parent, TCacheConnection& session, TTablePage& page,
                  std::string_view column)
{
    std::unique_ptr<TFormBlobEditor> editor =
        TFormBlobEditor::OpenTable(parent, session, page, column);
    // OpenTable has already shown the reason, so the caller just sees the same result as for a
    // closed window.
    if (!editor)
        return QDialog::Rejected;
    editor->setWindowTitle(editor->windowTitle() + QStringLiteral(" - ") +
                           QString::fromUtf8(column.data(), static_cast<qsizetype>(column.size())));
    // The cell is written by the writer while the dialog is still open, so Accepted means that the
    // update has succeeded.
    return editor->exec();
}
