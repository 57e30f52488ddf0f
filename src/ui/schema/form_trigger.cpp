/*
 * Edits one trigger: its name, time, event and body. m_trigger is set only in alter mode, and
 * every choice between create and alter tests it rather than the mode. The combo box indexes
 * double as enum values and as indexes into the word tables of proposeName, so the order of the
 * entries is shared by all of them. BuildSQL reads the fields anew on each call, and the trigger
 * list writes the statements.
 */
#include "ui/schema/form_trigger.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_tables.h"
#include "core/cache/triggers.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormTrigger::TFormTrigger(TMode mode, TTriggerList& triggers, TTrigger* trigger, QWidget* parent)
    : TFormQueryDialog(mode, triggers.Table().Session(), parent)
    , m_triggers(triggers)
    , m_trigger(mode == TMode::Alter ? trigger : nullptr)
{
    setObjectName(QStringLiteral("FormTrigger"));
    resize(560, 420);
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    const auto label = [this](const char* name) {
        auto* caption = new QLabel(pageDialog);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };
    labName = label("labName");
    edName = new QLineEdit(pageDialog);
    edName->setObjectName(QStringLiteral("edName"));
    labTime = label("labTime");
    cbxTime = new QComboBox(pageDialog);
    cbxTime->setObjectName(QStringLiteral("cbxTime"));
    labEvent = label("labEvent");
    cbxEvent = new QComboBox(pageDialog);
    cbxEvent->setObjectName(QStringLiteral("cbxEvent"));
    top->addRow(labName, edName);
    top->addRow(labTime, cbxTime);
    top->addRow(labEvent, cbxEvent);
    layout->addLayout(top);
    panSQL = new QWidget(pageDialog);
    panSQL->setObjectName(QStringLiteral("panSQL"));
    layout->addWidget(panSQL, 1);
    edBody = new TFrameSQLEditor(&Session(), panSQL);
    // Completion proposes the table's database first.
    edBody->CurrentDatabase = &triggers.Table().Database();
    // The dialog's own SQL editor gets the same database, so completion works alike on both pages.
    editor->CurrentDatabase = edBody->CurrentDatabase;

    TranslateControls("form_trigger", {labName, labTime, labEvent});
    AppendColon({labName, labTime, labEvent});
    // The entries must keep the order of TTriggerTiming, and those below the order of
    // TTriggerEvent, because the indexes are cast to and from these enums.
    cbxTime->addItems(
        {GroupText("form_trigger", "cbiBefore"), GroupText("form_trigger", "cbiAfter")});
    cbxEvent->addItems({GroupText("form_trigger", "cbiInsert"),
                        GroupText("form_trigger", "cbiUpdate"),
                        GroupText("form_trigger", "cbiDelete")});

    if (m_trigger) {
        setWindowTitle(FormatKey("form_trigger.capAlter", QString::fromStdString(m_trigger->Name)));
        edName->setText(QString::fromStdString(m_trigger->Name));
        cbxTime->setCurrentIndex(static_cast<int>(m_trigger->Timing));
        cbxEvent->setCurrentIndex(static_cast<int>(m_trigger->Event));
        edBody->SetText(QString::fromStdString(m_trigger->Statement));
    } else {
        setWindowTitle(GroupText("form_trigger", "capCreate"));
        cbxTime->setCurrentIndex(0);
        cbxEvent->setCurrentIndex(0);
        edBody->SetText(QStringLiteral("begin\n\nend"));
        // Called by hand because the boxes are connected only afterwards. These connections exist
        // in create mode alone, so changing the time or event of an existing trigger keeps its
        // name.
        proposeName();
        connect(cbxTime, &QComboBox::currentIndexChanged, this, [this] { proposeName(); });
        connect(cbxEvent, &QComboBox::currentIndexChanged, this, [this] { proposeName(); });
    }
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    // Sets OK for the first time, as the name was filled in before its signal was connected.
    TFormTrigger::UpdateControls();
}

// Uses fixed English words instead of the translated entries, so the name does not depend on the
// interface language. For table "orders" with entries 1 and 2 it gives "orders_after_delete". An
// index of -1 is read as 0, which keeps the array access in range.
void TFormTrigger::proposeName()
{
    static const char* const kTimes[] = {"before", "after"};
    static const char* const kEvents[] = {"insert", "update", "delete"};
    edName->setText(QStringLiteral("%1_%2_%3")
                        .arg(QString::fromStdString(m_triggers.Table().Name),
                             QLatin1String(kTimes[std::max(0, cbxTime->currentIndex())]),
                             QLatin1String(kEvents[std::max(0, cbxEvent->currentIndex())])));
}

void TFormTrigger::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    // A name of blanks alone counts as empty, in line with the trimming in BuildSQL.
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty());
}

QString TFormTrigger::BuildSQL()
{
    const auto timing = static_cast<TTriggerTiming>(std::max(0, cbxTime->currentIndex()));
    const auto event = static_cast<TTriggerEvent>(std::max(0, cbxEvent->currentIndex()));
    const std::string name = edName->text().trimmed().toStdString();
    const std::string body = edBody->Text().toStdString();
    // An alter passes the cached trigger along with the new values, so the old definition is at
    // hand when the statement is built.
    if (m_trigger)
        return QString::fromStdString(
            m_triggers.AlterTriggerSQL(*m_trigger, name, timing, event, body));
    return QString::fromStdString(m_triggers.CreateTriggerSQL(name, timing, event, body, true));
}

TDropCreateEdit TFormTrigger::DropCreateEdit()
{
    if (!m_trigger)
        return {};
    // Depends on the existing trigger alone, not on what the fields hold; a create returns an
    // empty edit.
    return m_triggers.AlterTriggerEdit(*m_trigger);
}
