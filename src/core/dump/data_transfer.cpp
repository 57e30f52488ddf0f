#include "dump/data_transfer.h"

#include "dump/autocommit_guard.h"

#include "cache/cache_connection.h"
#include "cache/cache_databases.h"
#include "cache/my_query.h"

#include <algorithm>

TDataTransfer::TDataTransfer(TCacheConnection& source)
    : TDumper(source)
    , m_texts(readTexts("class_data_transfer", "msgTransferTable", "msgTransferView",
                        "msgTransferProcedure", "msgTransferFunction"))
{}

void TDataTransfer::Transfer(TCacheDatabase& target, TCacheDatabase& source, bool hexBlobs,
                             bool delayedInsert, bool lockTables, std::string_view charset,
                             const TDumpSelection& selection)
{
    HexBlobs = hexBlobs;
    DelayedInsert = delayedInsert;
    LockTables = lockTables;
    m_target = &target.Session();
    m_target->Databases->UseDatabase(target);

    // An insert must fit the target's packet limit with room to spare.
    TQueryResult packet;
    m_target->OpenQuery("select @@max_allowed_packet", false, true, false, true, packet);
    if (packet.DataSet && packet.DataSet->recordCount() > 0) {
        const int64_t limit = packet.DataSet->asInteger("@@max_allowed_packet", 0);
        if (limit > 0)
            BatchBytes = std::min<size_t>(BatchBytes, static_cast<size_t>(limit / 2));
    }

    // A 5.x source writes its create statements for a 4.x target in the older SQL mode.
    const bool compatible =
        m_target->CompareVersion("5.0.0") < 0 && m_session.CompareVersion("5.0.0") >= 0;
    try {
        const TAutocommitGuard autocommit(*m_target);
        walk(source, charset, compatible, selection, m_texts);
    } catch (...) {
        m_target = nullptr;
        throw;
    }
    m_target = nullptr;
}

void TDataTransfer::beginPart(TDumpPart, const std::string& name)
{
    m_object = name;
}

void TDataTransfer::putText(TDumpPart, std::string_view text)
{
    // Every statement of the piece is tried; each failure is reported with the object it
    // belongs to, and the query log of the target holds it too.
    TCacheConnection& target = *m_target;
    auto saved = target.OnStatement;
    target.OnStatement = [&](TCacheConnection& session, const std::string& statement,
                             double percent, double elapsed, const TMySQLError& error) {
        if (error.Number != 0) {
            leaveOut("statement", m_object.empty() ? statement : m_object,
                     std::string(ErrorName(error.Number)) + " (" + std::to_string(error.Number) +
                         "): " + error.Message);
        }
        if (saved)
            saved(session, statement, percent, elapsed, error);
    };
    try {
        target.Execute(text, false, true);
    } catch (...) {
        target.OnStatement = saved;
        throw;
    }
    target.OnStatement = saved;
}
