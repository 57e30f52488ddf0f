#include "cache/cache_databases.h"

TCacheDatabases::TCacheDatabases(TCacheConnection& session)
    : m_session(session)
{}

TCacheDatabases::~TCacheDatabases() = default;

void TCacheDatabases::ResetAll() {}
