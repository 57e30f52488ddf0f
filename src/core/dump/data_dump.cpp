/*
 * Streams a database's dump text through a write callback, either one given by the caller or one
 * that fills an atomic file. Dump parks the callback in m_write for the time of the walk, and the
 * walk inherited from TDumper hands each piece of text to putText, which passes it on at once. The
 * selection builder at the end fills the lists such a run takes.
 */
#include "core/dump/data_dump.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/shell/atomic_file.h"

TDataDump::TDataDump(TCacheConnection& session)
    : TDumper(session)
    , m_texts(readTexts("class_data_dump", "msgReadTable", "msgReadView", "msgReadProcedure",
                        "msgReadFunction"))
{
}

void TDataDump::Dump(const TWrite& write, TCacheDatabase& database, const TDumpSelection& selection)
{
    resetRun();
    m_write = &write;
    try {
        walk(database, runCharset(), Options.Compatible, selection, m_texts);
    } catch (...) {
        // `write` belongs to the caller, so the pointer is cleared on both ways out of the run.
        m_write = nullptr;
        throw;
    }
    m_write = nullptr;
}

bool TDataDump::DumpToFile(const std::string& path, TCacheDatabase& database,
                           const TDumpSelection& selection)
{
    // A new dump file holds data: only its owner may read it. A symbolic link is followed, a
    // device or FIFO is written in place.
    TAtomicFileWriter file(path, 0600);
    const TWrite write = [&file](std::string_view bytes) { file.Write(bytes); };
    Dump(write, database, selection);
    // The output path and note are set after Dump, because its resetRun() clears both.
    setOutputPath(file.Commit(Publishable() ? std::string_view() : kIncompleteSuffix));
    setOutputNote(file.Note());
    return Succeeded();
}

void TDataDump::putText(TDumpPart, std::string_view text)
{
    (*m_write)(text);
}

TDumpSelection SelectWholeDatabase(TCacheDatabase& database)
{
    TCacheConnection& session = database.Session();
    database.Tables.Load(false);
    if (session.SupportsTriggers())
        database.LoadTriggers();
    if (session.SupportsRoutines())
        session.Databases->LoadRoutines();
    TDumpSelection selection;
    for (const auto& table : database.Tables) {
        if (table->Kind == TTableKind::View)
            selection.Views.push_back(table.get());
        else if (table->Kind == TTableKind::BaseTable && !table->EngineServerText.empty())
            selection.Tables.push_back(table.get());
    }
    for (const auto& routine : database.Routines)
        selection.Routines.push_back(routine.get());
    // Selects the database on the session and reads the create text of each view to order them.
    TDataDump(session).OrderViews(selection.Views);
    return selection;
}
