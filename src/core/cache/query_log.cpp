/*
 * Records the statements a session ran in a bounded deque, masking credentials before an entry
 * becomes visible in the log.
 */
#include "core/cache/query_log.h"

#include "core/sql/sql_lexer.h"

TQueryLogItem* TQueryLog::Add(std::string_view text, const TMySQLError& error,
                              double elapsedSeconds)
{
    while (m_items.size() > kMaxEntries)
        m_items.pop_front();
    auto item = std::make_unique<TQueryLogItem>();
    item->Log = this;
    item->Sequence = m_nextSequence++;
    item->Text = maskCredentials(text);
    item->Error = error;
    item->Error.Message = maskStatementError(error.Message, text);
    item->ElapsedSeconds = elapsedSeconds;
    item->Time = std::chrono::system_clock::now();
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void TQueryLog::Delete(size_t index)
{
    // An index past the end is ignored. Erasing frees the entry, so pointers to it handed out
    // earlier dangle.
    if (index < m_items.size())
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}
