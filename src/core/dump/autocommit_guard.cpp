#include "core/dump/autocommit_guard.h"

#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"

TAutocommitGuard::TAutocommitGuard(TCacheConnection& session)
    : m_session(session)
{
    TQueryResult result;
    m_session.OpenQuery("select @@autocommit", result);
    m_wasOn = result.DataSet && result.DataSet->recordCount() > 0 &&
              result.DataSet->asInteger("@@autocommit", 0) == 1;
}

TAutocommitGuard::~TAutocommitGuard()
{
    if (!m_wasOn)
        return;
    try {
        // Switching autocommit on commits an open transaction.
        m_session.Execute("set autocommit = 1");
    } catch (...) {
        // A destructor must not throw; the failure is in the query log.
    }
}
