/*
 * Supports engine runs that work on server sessions of their own. RecipeOf copies what a
 * connection needs out of an open session, and OpenSession or BackgroundSession turns that copy
 * into a new session on the calling thread, the first by throwing on failure, the second by
 * filling an error record. After a run, OutcomeOf reduces the engine's state to a plain record,
 * which OutcomeText renders as lines of translated text.
 */
#include "ui/common/engine_run.h"

#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "ui/common/translate.h"

#include <QStringList>
#include <stdexcept>

TSessionRecipe RecipeOf(const TCacheConnection& session)
{
    // Tested before params() is read below, because a session that is not connected has no
    // Connection object to ask.
    if (!session.Connection)
        throw std::runtime_error("the session is not connected to a server");
    return {session.Connection->params(), session.StartupScript()};
}

std::unique_ptr<TCacheConnection> OpenSession(const TSessionRecipe& recipe)
{
    auto session = std::make_unique<TCacheConnection>();
    TMySQLError error;
    session->Connect(recipe.Params, false, recipe.StartupScript, error);
    // Connect reports failure through the record, so it is turned into an exception here; the
    // half-made session is freed as the exception leaves.
    if (IsError(error)) {
        throw std::runtime_error(error.Name + " (" + std::to_string(error.Number) +
                                 "): " + error.Message);
    }
    return session;
}

std::shared_ptr<TCacheConnection> BackgroundSession(std::shared_ptr<TCacheConnection> open,
                                                    const std::optional<TSessionRecipe>& recipe,
                                                    TMySQLError& error)
{
    // An open session is handed back as it is, without a test that it still answers; `error` and
    // `recipe` are not looked at.
    if (open)
        return open;
    if (!recipe) {
        error = MakeError(2006, "the session is not connected to a server");
        return nullptr;
    }
    return OpenSecondSession(recipe->Params, recipe->StartupScript, error,
                             kBackgroundReadWriteTimeoutSeconds);
}

TEngineOutcome OutcomeOf(const TDumper& engine)
{
    TEngineOutcome outcome;
    // Cancellation is tested first, so a stopped run is reported as cancelled whatever Succeeded()
    // says.
    outcome.End = engine.Cancelled()   ? TEngineOutcome::TEnd::Cancelled
                  : engine.Succeeded() ? TEngineOutcome::TEnd::Succeeded
                                       : TEngineOutcome::TEnd::Failed;
    outcome.LeftOut = engine.LeftOut();
    outcome.OutputPath = engine.OutputPath();
    outcome.Note = engine.OneSessionReason();
    return outcome;
}

QString OutcomeText(const TEngineOutcome& outcome, std::string_view group)
{
    const auto text = [group](const char* name) { return GroupText(group, name); };
    QStringList lines;
    switch (outcome.End) {
    case TEngineOutcome::TEnd::Succeeded:
        lines << text("strSucceeded");
        break;
    case TEngineOutcome::TEnd::Failed:
        lines << text("strFailed");
        break;
    case TEngineOutcome::TEnd::Cancelled:
        lines << text("strCancelled");
        break;
    }
    if (!outcome.Error.empty())
        lines << QString::fromStdString(outcome.Error);
    if (!outcome.OutputPath.empty()) {
        // The suffix on the path alone picks the text: "a.sql.incomplete" gives "strIncomplete",
        // "a.sql" gives "strOutput".
        const bool incomplete = outcome.OutputPath.ends_with(TDumper::kIncompleteSuffix);
        lines << text(incomplete ? "strIncomplete" : "strOutput")
                     .replace(QLatin1String("%s"), QString::fromStdString(outcome.OutputPath));
    }
    if (!outcome.Note.empty())
        lines << QString::fromStdString(outcome.Note);
    for (const TDumpOmission& o : outcome.LeftOut) {
        // One arg call fills the three places together, so a "%1" inside an object's name or
        // reason is not taken for a placeholder.
        const QString item =
            QStringLiteral("%1 %2: %3")
                .arg(QString::fromStdString(o.Kind), QString::fromStdString(o.Name),
                     QString::fromStdString(o.Reason));
        lines << text("strLeftOut").replace(QLatin1String("%s"), item);
    }
    return lines.join(QLatin1Char('\n'));
}
