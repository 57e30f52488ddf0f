#include "cache/grants_users.h"

TGrantsUserList::TGrantsUserList(TCacheConnection& session)
    : m_session(session)
{}

TGrantsUserList::~TGrantsUserList() = default;

void TGrantsUserList::Reset() {}
