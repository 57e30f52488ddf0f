#include "cache/cache_server.h"

TCacheServer::TCacheServer(TCacheConnection& session)
    : m_session(session)
{}

TCacheServer::~TCacheServer() = default;

void TCacheServer::Reset() {}
