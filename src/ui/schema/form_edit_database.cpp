#include "schema/form_edit_database.h"

#include "cache/cache_connection.h"
#include "cache/cache_databases.h"
#include "cache/cache_server.h"
#include "common/errors.h"
#include "common/translate.h"
#include "db/my_query.h"
#include "shell/busy_cursor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormEditDatabase::TFormEditDatabase(TCacheConnection& session, QWidget* parent)
    : TFormDialog(TMode::Create, parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("FormEditDatabase"));
    auto* form = new QFormLayout(panMain);
    labName = new QLabel(panMain);
    labName->setObjectName(QStringLiteral("labName"));
    edDatabase = new QLineEdit(panMain);
    edDatabase->setObjectName(QStringLiteral("edDatabase"));
    labCharset = new QLabel(panMain);
    labCharset->setObjectName(QStringLiteral("labCharset"));
    cbxCharset = new QComboBox(panMain);
    cbxCharset->setObjectName(QStringLiteral("cbxCharset"));
    form->addRow(labName, edDatabase);
    form->addRow(labCharset, cbxCharset);
    TranslateControls("form_database", {labName, labCharset});
    AppendColon({labName, labCharset});
    setWindowTitle(GroupText("form_database", "capCreate"));

    {
        TBusyScope busy;
        cbxCharset->addItem(GroupText("strings", "liDefault"));
        const bool charsets = session.SupportsCharsets();
        cbxCharset->setEnabled(charsets);
        if (charsets) {
            session.Server->LoadCharsets();
            if (TMyQuery* list = session.Server->Charsets()) {
                QStringList names;
                for (list->first(); !list->eof(); list->next())
                    names << QString::fromStdString(list->asString("Charset"));
                names.sort();
                cbxCharset->addItems(names);
            }
        }
        cbxCharset->setCurrentIndex(0);
    }
    disconnect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(butOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { butOkClick(); }); });
    connect(edDatabase, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    TFormEditDatabase::UpdateControls();
}

void TFormEditDatabase::UpdateControls()
{
    butOk->setEnabled(!edDatabase->text().trimmed().isEmpty());
}

void TFormEditDatabase::butOkClick()
{
    m_resultName = edDatabase->text();
    const std::string charset =
        cbxCharset->currentIndex() > 0 ? cbxCharset->currentText().toStdString() : std::string();
    TQueryLogItem item;
    {
        TBusyScope busy;
        item = m_session.Databases->CreateDatabase(m_resultName.toStdString(), charset);
    }
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    accept();
}
