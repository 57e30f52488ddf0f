#include "ui/shell/connect_job.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"

namespace {

constexpr int kClientUnknownError = 2000; // CR_UNKNOWN_ERROR

// What the worker hands to the GUI thread.
struct TConnectResult {
    std::unique_ptr<TCacheConnection> session;
    TMySQLError error;
    std::string charset;
};

// Worker thread. A profile's SSH tunnel starts first (the session and the second sessions of the
// workspace go through it; it ends with the last of them). A cancel request stops the attempt
// between steps; the session (and its tunnel) is then closed and freed here, on the worker.
TConnectResult connectOnWorker(const TConnectionRec& profile, const TJobContext& context)
{
    TConnectResult result;
    TConnectParams params;
    std::string problem;
    if (!OpenConnectParams(profile, TSshOptions{}, params, problem, &context.Token())) {
        ClearError(kClientUnknownError, problem, result.error);
        return result;
    }
    // The parameters carry the profile's protection: the session and every session opened from
    // its parameters refuse or ask alike.
    auto session = std::make_unique<TCacheConnection>();
    session->Connect(params, profile.CachedUpdates, profile.Script, result.error);
    if (IsError(result.error))
        return result;
    context.ThrowIfCancelled();
    if (session->SupportsCharsets())
        session->Server->LoadCharsets();
    session->CanReadUserTable();
    result.charset = session->GetCharset();
    context.ThrowIfCancelled();
    result.session = std::move(session);
    return result;
}

} // namespace

TConnectJob::TConnectJob(TConnectionRec profile, QObject* parent)
    : QObject(parent)
    , m_profile(std::move(profile))
{
    connect(&m_runner, &TJobRunner::finished, this, &TConnectJob::finished);
}

TConnectJob::~TConnectJob() = default;

void TConnectJob::Start()
{
    TJob job = MakeJob(
        [profile = m_profile](TJobContext& context) { return connectOnWorker(profile, context); },
        [this](TConnectResult result) {
            m_error = std::move(result.error);
            m_charset = std::move(result.charset);
            if (!m_abandoned)
                m_session = std::move(result.session);
        });
    job.failed = [this](const TJobFailure& failure) {
        ClearError(kClientUnknownError, failure.message, m_error);
    };
    m_runner.Start(std::move(job));
}

void TConnectJob::Abandon()
{
    m_abandoned = true;
    m_runner.Cancel();
}

std::unique_ptr<TCacheConnection> TConnectJob::TakeSession()
{
    if (m_abandoned)
        return nullptr;
    return std::move(m_session);
}
