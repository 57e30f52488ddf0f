#pragma once

#include "core/sql/blob_value.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QsciScintilla;
class TCacheConnection;
class TTablePage;
struct TFieldInfo;

// The BLOB editor: shows one large-object value as a picture, as text, as a binary notice or as
// NULL, loads it from and saves it to files, and writes it back. Both entry points run the window
// modally and return QDialog::Accepted or QDialog::Rejected.

// Direct mode (result grid): `value` is the cell as the dataset holds it (nullopt for NULL). On
// Accepted, `value` holds exactly what the user applied; the caller stores it in its dataset's
// cached updates. `field` describes the column (name for the caption, kind, binary flag).
int EditBlobDirect(QWidget* parent, const TFieldInfo& field, std::optional<std::string>& value);

// Table mode (table data view): reads the cell `column` of the current row of the view's table
// page with SelectCellSQL through `session`; when that read fails, returns Rejected without
// showing a window. Apply writes the value with UpdateCellSQL; a failed write, or one that changed
// no row, is shown to the user and the editor stays open.
int EditBlobTable(QWidget* parent, TCacheConnection& session, TTablePage& page,
                  std::string_view column);

// The window behind both entry points. The text page shows the value's bytes as UTF-8 without
// converting line ends, and Apply writes the page's text exactly as it stands (an untouched text
// gives back the loaded bytes). GUI thread only.
class TFormBlobEditor : public QDialog {
    Q_OBJECT
public:
    // Writes an applied value (nullopt: NULL) and returns whether the window may close.
    using TWriter = std::function<bool(const std::optional<std::string>& value)>;

    explicit TFormBlobEditor(QWidget* parent = nullptr);
    ~TFormBlobEditor() override;

    // Table mode: reads the cell and returns the window holding it, or null when the read failed
    // or found no row (a server error is shown, as is a row that cannot be named safely). Apply
    // then writes with ExecuteRowWrite. `session` and `page` outlive the window.
    static std::unique_ptr<TFormBlobEditor> OpenTable(QWidget* parent, TCacheConnection& session,
                                                      TTablePage& page, std::string_view column);

    // Shows `value` (nullopt: NULL) on the page that suits it.
    void SetValue(std::optional<std::string> value);
    // The held value: the last applied, set, loaded or created one. Text typed into the text page
    // reaches it only through Apply.
    const std::optional<std::string>& Value() const { return m_value; }
    // The value Apply would write now: the text page's text when it shows, else the held value.
    std::optional<std::string> ValueToApply() const;
    TBlobPage Page() const { return m_page; }
    // Called by Apply before the window closes; a false result keeps it open.
    void SetWriter(TWriter writer) { m_writer = std::move(writer); }

    // The value becomes the bytes of the file (false and a message when it cannot be read).
    bool LoadFromFile(const QString& path);
    // Writes the held value's bytes to the file (false and a message when it cannot be written).
    bool SaveToFile(const QString& path);

    void Translate();

public slots:
    // Takes the text page's text into the value, hands it to the writer and, when that succeeds
    // (or there is none), closes with Accepted.
    void Apply();

public:
    QAction* actNew;
    QAction* actLoad;
    QAction* actSave;
    QAction* actNull;
    QAction* actCut;
    QAction* actCopy;
    QAction* actPast;
    QAction* actUndo;
    QAction* actRedo;
    QToolButton* butNewNull;
    QStackedWidget* pcPages;
    QsciScintilla* edText;
    // The binary page: the notice with the size, and the bytes as hex, read-only (at most
    // kHexBytes of them, then a line that says so).
    QWidget* tshBinary;
    QLabel* panBinary;
    QPlainTextEdit* edHex;
    static constexpr size_t kHexBytes = 256 * 1024;
    QLabel* imgPicture;
    QLabel* panNull;
    QPushButton* butApply;
    QPushButton* butClose;

private:
    void showValue();
    void showBinaryNotice();
    // Puts the text value into the text page; false when the page does not give it back as is.
    bool showText();
    void updateActions();
    void chooseLoad();
    void chooseSave();

    std::optional<std::string> m_value;
    TBlobPage m_page = TBlobPage::Null;
    // The text value starts with a UTF-8 byte-order mark, which the text page does not show.
    bool m_bom = false;
    TWriter m_writer;
    QMenu* m_popup;
};
