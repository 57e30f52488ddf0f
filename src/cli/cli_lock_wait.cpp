/*
 * Asks a server what one connection is waiting for and prints the answer. What is left after the
 * connection options must be a single thread id; only then is a session opened and ReadLockWait()
 * called, so wrong usage ends with 2 without contacting the server. The report goes to stdout,
 * while a failed connection or query is explained on stderr and ends with 1.
 */
#include "cli/cli_lock_wait.h"

#include "cli/cli_options.h"
#include "core/cache/cache_connection.h"
#include "core/cache/lock_wait.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

void printUsage()
{
    std::fprintf(stderr,
                 "usage: tessaly-cli [--home DIR] lock-wait [connection options] THREAD_ID\n"
                 "Says what the statement of connection THREAD_ID waits for and, for a metadata\n"
                 "lock, which connections hold it (MySQL 8; MariaDB with the METADATA_LOCK_INFO\n"
                 "plugin).\n%s",
                 connectionOptionsHelp());
}

} // namespace

int runLockWaitCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    const std::string optionError = takeConnectionOptions(args, home, conn);
    if (!optionError.empty()) {
        std::fprintf(stderr, "tessaly-cli: %s\n", optionError.c_str());
        return 2;
    }
    std::optional<uint64_t> thread;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            printUsage();
            return 0;
        }
        uint64_t id = 0;
        // The whole argument must be a decimal number other than 0: "12x" stops before the x and
        // is refused, as are "-5" and a value too large for 64 bits. A second id is refused
        // because `thread` is already set.
        const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), id);
        if (thread || ec != std::errc() || end != a.data() + a.size() || id == 0) {
            std::fprintf(stderr, "tessaly-cli: one connection id expected, not %s\n", a.c_str());
            printUsage();
            return 2;
        }
        thread = id;
    }
    if (!thread) {
        printUsage();
        return 2;
    }
    TCacheConnection session;
    if (!connectSession(session, conn))
        return 1;
    TMySQLError error;
    const TLockWait wait = ReadLockWait(session, *thread, error);
    if (IsError(error)) {
        std::fprintf(stderr, "%s (%d): %s\n", error.Name.c_str(), error.Number,
                     error.Message.c_str());
        return 1;
    }
    std::printf("connection %llu: %s\n", static_cast<unsigned long long>(*thread),
                wait.state.empty() ? "runs no statement" : wait.state.c_str());
    for (const TLockHolder& holder : wait.holders)
        std::printf("held by connection %llu (%s@%s, %s)\n",
                    static_cast<unsigned long long>(holder.id), holder.user.c_str(),
                    holder.host.c_str(),
                    holder.info.empty() ? holder.command.c_str() : holder.info.c_str());
    // A metadata lock can be waited for while the list of holders is empty, so that case gets its
    // own line.
    if (wait.metadataLock && wait.holders.empty())
        std::printf("the server does not say which connection holds the lock\n");
    return 0;
}
