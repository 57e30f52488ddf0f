#pragma once

#include "core/db/my_connection.h"
#include "core/dump/dumper.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;

// What a run on a worker thread needs to open a server session of its own: the connection
// parameters and start-up script of the workspace's session, taken on the GUI thread, so that
// the worker never touches the workspace's session.
struct TSessionRecipe {
    TConnectParams Params;
    std::string StartupScript;
};

// The recipe of a connected `session`. GUI thread (or whichever thread holds `session`).
TSessionRecipe RecipeOf(const TCacheConnection& session);

// Connects a new session by `recipe` on the calling thread. Throws std::runtime_error with the
// server's error when it cannot connect.
std::unique_ptr<TCacheConnection> OpenSession(const TSessionRecipe& recipe);

// A background session of a view that reads briefly on its worker (the monitor's views, the busy
// strip's probe): `open` when it is set, else a new session connected by `recipe` with the
// background network timeout. Null, with the reason in `error`, when that connect fails. Worker
// thread; `recipe` is needed only while `open` is null.
std::shared_ptr<TCacheConnection> BackgroundSession(std::shared_ptr<TCacheConnection> open,
                                                    const std::optional<TSessionRecipe>& recipe,
                                                    TMySQLError& error);

// How a run of an engine (dump, transfer, backup, restore) ended, as its window reports it.
struct TEngineOutcome {
    enum class TEnd { Succeeded, Failed, Cancelled };
    TEnd End = TEnd::Failed;
    // Every object that was left out or failed, with its reason.
    std::vector<TDumpOmission> LeftOut;
    // Where the output is: the requested name, the name plus ".incomplete", or empty (none).
    std::string OutputPath;
    // Why the run read on one session although more were asked for; empty otherwise.
    std::string Note;
    // The failure that ended the run early (an exception); empty when it ran to its end.
    std::string Error;
};

// The outcome of the last run of `engine`: succeeded when nothing was left out and it was not
// cancelled.
TEngineOutcome OutcomeOf(const TDumper& engine);

// The report of a run in the texts of translation group `group`: first one line that says
// plainly whether the run succeeded ("strSucceeded", "strFailed", "strCancelled"), then the
// early failure, where the output is ("strOutput" or, for an output that was kept incomplete,
// "strIncomplete", each with the path), the note, and one line per object left out or failed
// ("strLeftOut" formatted with "kind name: reason").
QString OutcomeText(const TEngineOutcome& outcome, std::string_view group);
