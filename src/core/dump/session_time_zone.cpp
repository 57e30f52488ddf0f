/*
 * Saves the session's time zone, sets another one if asked and restores the saved one at the end;
 * an empty m_previous means there is nothing to restore.
 */
#include "core/dump/session_time_zone.h"

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"

TSessionTimeZone::TSessionTimeZone(TCacheConnection& session, const std::string& zone)
    : m_session(session)
{
    if (m_session.CompareVersion("4.1.3") < 0)
        return;
    TQueryResult result;
    m_session.OpenQuery("select @@session.time_zone", result);
    // Without a readable old zone the new one is not set either, because the destructor could not
    // put the old one back.
    if (IsError(result.LogItem.Error) || !result.DataSet || result.DataSet->recordCount() == 0 ||
        result.DataSet->isNull(0))
        return;
    m_previous = std::string(result.DataSet->value(0));
    if (!zone.empty())
        m_session.Execute("set time_zone = " + quoteValue(m_session, zone));
}

TSessionTimeZone::~TSessionTimeZone()
{
    if (m_previous.empty())
        return;
    try {
        m_session.Execute("set time_zone = " + quoteValue(m_session, m_previous));
    } catch (...) {
        // A destructor does not throw; the session's log holds the failure.
    }
}
