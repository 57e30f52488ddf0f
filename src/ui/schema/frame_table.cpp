/*
 * Lays out the tabs of one table or view and carries their reads and writes to whatever the host
 * supplies. Bind hands the table to every tab without filling a list; ShowActiveTab then fills the
 * tab in front. The tabs call back into read and write, which use RunRead and RunWrite when set
 * and otherwise work at once on the calling thread. A generation number drops results that a newer
 * read has overtaken, while writes are counted because each must be reported. Both share the
 * progress bar, which a finished job hides when nothing else is under way.
 */
#include "ui/schema/frame_table.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_tables.h"
#include "core/cache/table_page.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/frame_table_data.h"
#include "ui/schema/frame_table_fields.h"
#include "ui/schema/frame_table_foreign_keys.h"
#include "ui/schema/frame_table_indexes.h"
#include "ui/schema/frame_table_triggers.h"

#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

TFrameTable::TFrameTable(TCacheConnection& session, THost host, QWidget* parent)
    : TFrameBase(parent)
{
    nameFrame("TFrameTable");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    layout->addWidget(pcMain);
    pbReading = new QProgressBar(this);
    pbReading->setObjectName(QStringLiteral("pbReading"));
    pbReading->setRange(0, 0);
    pbReading->setTextVisible(false);
    pbReading->setMaximumHeight(6);
    pbReading->hide();
    layout->addWidget(pbReading);
    const auto addPage = [this](const char* name) {
        auto* page = new QWidget(pcMain);
        page->setObjectName(QString::fromLatin1(name));
        pcMain->addTab(page, QString());
        return page;
    };
    tshFields = addPage("tshFields");
    tshIndexes = addPage("tshIndexes");
    tshForeignKeys = addPage("tshForeignKeys");
    tshTriggers = addPage("tshTriggers");
    tshData = addPage("tshData");
    frameFields = new TFrameTableFields(tshFields);
    frameIndexes = new TFrameTableIndexes(tshIndexes);
    frameForeignKeys = new TFrameTableForeignKeys(tshForeignKeys);
    frameTriggers = new TFrameTableTriggers(tshTriggers);
    frameData = new TFrameTableData(tshData);
    // Tabs the host does not offer are hidden, not left out, so all page and frame pointers stay
    // valid and Bind and Translate need no test of the host.
    const bool tables = host == THost::Tables;
    pcMain->setTabVisible(pcMain->indexOf(tshIndexes), tables);
    pcMain->setTabVisible(pcMain->indexOf(tshForeignKeys), tables);
    pcMain->setTabVisible(pcMain->indexOf(tshTriggers), tables && session.SupportsTriggers());
    // The tabs share one owner and one generation counter, so a read started by one tab also
    // overtakes an unfinished read of another.
    const auto readFn = [this](std::function<void()> work, std::function<void()> show) {
        read(std::move(work), std::move(show));
    };
    frameFields->Read = readFn;
    frameIndexes->Read = readFn;
    frameForeignKeys->Read = readFn;
    frameTriggers->Read = readFn;
    frameData->Read = readFn;
    frameData->Write = [this](std::function<void()> work, std::function<void()> done) {
        write(std::move(work), std::move(done));
    };
    // Connected after the pages and frames exist: adding the first tab already emits
    // currentChanged, and ShowActiveTab would then use frames that are not set.
    connect(pcMain, &QTabWidget::currentChanged, this,
            [this] { RunGuarded([this] { ShowActiveTab(); }); });
    Translate();
}

void TFrameTable::Translate()
{
    for (QWidget* page : {tshFields, tshIndexes, tshForeignKeys, tshTriggers, tshData})
        TranslateTab("frame_table", pcMain, page);
    frameFields->Translate();
    frameIndexes->Translate();
    frameForeignKeys->Translate();
    frameTriggers->Translate();
    frameData->Translate();
}

// Reads no rows itself. The Data tab drops held changes without asking when the table differs, so
// ask MayLeaveTable first.
void TFrameTable::Bind(TCacheTable* table)
{
    m_table = table;
    frameFields->Bind(table);
    frameIndexes->Bind(table);
    frameForeignKeys->Bind(table);
    frameTriggers->Bind(table);
    frameData->SetTable(table);
}

bool TFrameTable::MayLeaveTable()
{
    if (!frameData->HasHeldChanges())
        return true;
    // Held changes are applied through the session: not while a read or write uses it.
    if (SessionInUse && SessionInUse())
        return false;
    return frameData->QueryLeave();
}

void TFrameTable::read(std::function<void()> work, std::function<void()> show)
{
    // Example: read 4 is running when read 5 is asked for. The callback of 4 finds the counter at
    // 5 and returns with m_reading and the bar untouched; the callback of 5 matches and shows its
    // result.
    const unsigned generation = ++m_readGeneration;
    if (!RunRead) {
        {
            TBusyScope busy;
            work();
        }
        show();
        return;
    }
    m_reading = true;
    pbReading->show();
    RunRead(this, std::move(work), [this, generation, show = std::move(show)] {
        if (generation != m_readGeneration)
            return;
        // The state is settled before show() runs, so that show() may start another read and turn
        // the bar on again.
        m_reading = false;
        if (m_writes == 0)
            pbReading->hide();
        show();
    });
}

void TFrameTable::write(std::function<void()> work, std::function<void()> done)
{
    if (!RunWrite) {
        {
            TBusyScope busy;
            work();
        }
        done();
        return;
    }
    ++m_writes;
    pbReading->show();
    // The count drops before done() runs, because done() may ask for a new read (the Data tab
    // reloads after a cell edit) and that read must find the bar's state settled.
    RunWrite(std::move(work), [this, done = std::move(done)] {
        if (--m_writes == 0 && !m_reading)
            pbReading->hide();
        done();
    });
}

void TFrameTable::ShowActiveTab()
{
    QWidget* page = pcMain->currentWidget();
    // Told on every switch, so leaving the Data tab also narrows its shortcuts. With held changes
    // ShowPage returns without reading, so coming back to the tab keeps the edits.
    frameData->SetActive(page == tshData);
    if (page == tshData)
        frameData->ShowPage(static_cast<int>(TPageMove::pmReload));
    else if (page == tshFields)
        frameFields->FillList();
    else if (page == tshIndexes)
        frameIndexes->FillList();
    else if (page == tshForeignKeys)
        frameForeignKeys->FillList();
    else if (page == tshTriggers)
        frameTriggers->FillList();
}
