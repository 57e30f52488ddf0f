#include "shell/connect_job.h"

#include "cache/cache_connection.h"
#include "cache/cache_server.h"

#include <QThread>

namespace {
constexpr int kClientUnknownError = 2000; // CR_UNKNOWN_ERROR
}

TConnectJob::TConnectJob(TConnectionRec profile, QObject* parent)
    : QObject(parent)
    , m_profile(std::move(profile))
{
}

TConnectJob::~TConnectJob()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void TConnectJob::Start()
{
    m_thread = QThread::create([this] { run(); });
    connect(m_thread, &QThread::finished, this, &TConnectJob::workerDone, Qt::QueuedConnection);
    m_thread->start();
}

void TConnectJob::Abandon()
{
    m_abandoned = true;
}

bool TConnectJob::IsRunning() const
{
    return m_thread && !m_thread->isFinished();
}

std::unique_ptr<TCacheConnection> TConnectJob::TakeSession()
{
    if (m_abandoned)
        return nullptr;
    return std::move(m_session);
}

void TConnectJob::run()
{
    try {
        TConnectParams params;
        std::string problem;
        if (!ConnectParamsOf(m_profile, params, problem)) {
            ClearError(kClientUnknownError, problem, m_error);
            return;
        }
        auto session = std::make_unique<TCacheConnection>();
        session->Connect(params, m_profile.CachedUpdates, m_profile.Script, m_error);
        if (IsError(m_error) || m_abandoned)
            return; // the session is closed and freed here, on the worker
        if (session->SupportsCharsets())
            session->Server->LoadCharsets();
        session->CanReadUserTable();
        m_charset = session->GetCharset();
        m_session = std::move(session);
    } catch (const std::exception& e) {
        ClearError(kClientUnknownError, e.what(), m_error);
        m_session.reset();
    }
}

void TConnectJob::workerDone()
{
    if (m_abandoned)
        m_session.reset();
    emit finished();
}
