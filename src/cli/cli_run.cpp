/*
 * Sorts a command's arguments into known options and the rest, and turns SIGINT and SIGTERM into a
 * cancel of one process-wide token. The handler only sets the token; stopping is left to the code
 * that polls it.
 */
#include "cli/cli_run.h"

#include <optional>

std::string takeOptions(std::vector<std::string>& args, const std::map<std::string, bool>& known,
                        std::map<std::string, std::string>& values)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--where=a=b" gives the value "a=b".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto it = known.find(name);
        if (it == known.end()) {
            rest.push_back(args[i]);
            continue;
        }
        if (!it->second) {
            values[name] = std::string(1, '1'); // not "1": GCC 12 warns wrongly on that form
        } else if (inlineValue) {
            values[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            values[name] = args[++i];
        } else {
            return name + " needs a value";
        }
    }
    // Reached only without an error: a missing value leaves `args` untouched.
    args = std::move(rest);
    return {};
}

TCancelToken& signalCancel()
{
    static TCancelToken token;
    return token;
}

namespace {

extern "C" void cancelOnSignal(int)
{
    signalCancel().Cancel(); // a lock-free atomic store: safe in a signal handler
}

} // namespace

TCancelOnSignals::TCancelOnSignals()
{
    // Also constructs the static token before the handler is installed, so its first use never
    // happens inside a signal.
    signalCancel().Reset();
    struct sigaction action {};
    action.sa_handler = cancelOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
}

TCancelOnSignals::~TCancelOnSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}
