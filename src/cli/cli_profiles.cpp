/*
 * Lists the saved connection profiles and turns a named one into connection parameters. Both
 * functions set their callbacks on a TConnections store, call LoadAll() and then read the result,
 * so files that cannot be used are reported through the callbacks. The listing uses a vault
 * without keys, while connecting uses the user's own vault because it needs the password.
 * Exceptions do not leave either function: they become a message and a failure result.
 */
#include "cli/cli_profiles.h"

#include "core/connections/connections.h"
#include "core/connections/password_vault.h"
#include "core/shell/program_home.h"

#include <cstdio>
#include <exception>
#include <map>
#include <set>

namespace {

std::string homeOrDefault(const std::string& home)
{
    return home.empty() ? resolveProgramHome("", programFilePath(nullptr)) : home;
}

// `value` with control characters written as escapes, so that it stays inside its column.
std::string printable(const std::string& value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : value) {
        // Where char is signed, the bytes of UTF-8 text are negative and would pass the test for
        // control characters. As unsigned values they are 0x80 or more and are copied unchanged,
        // while byte 0x1B becomes \x1b.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += std::string("\\x") + kHex[u >> 4] + kHex[u & 0xF];
        else
            out += c;
    }
    return out;
}

} // namespace

int runProfilesCommand(const std::string& home, int argc, char** argv)
{
    if (argc > 0) {
        const std::string first = argv[0];
        const bool help = first == "--help" || first == "-h";
        // The command takes no arguments, so anything but a help option is wrong usage: the same
        // text then goes to stderr and the exit code is 2.
        std::fprintf(help ? stdout : stderr,
                     "usage: tessaly-cli [--home DIR] profiles\n"
                     "Lists the saved connection profiles, one per line, tab-separated:\n"
                     "name, host, port, user name, database.\n");
        return help ? 0 : 2;
    }
    try {
        // The listing shows no password: a vault without keys opens none and asks no keyring.
        TPasswordVault noKeys("", false);
        TConnections store(profileFolder(homeOrDefault(home)), noKeys);
        // Has to be set before LoadAll(), which reports through it. The path is escaped like the
        // listing, as a file name can contain control characters.
        store.OnProfileSkipped = [](const std::string& path, const std::string& reason) {
            std::fprintf(stderr, "tessaly-cli: skipped \"%s\": %s\n", printable(path).c_str(),
                         reason.c_str());
        };
        store.LoadAll();
        for (int i = 0; i < store.Count(); ++i) {
            const TConnection& p = store.Items(i);
            std::printf("%s\t%s\t%d\t%s\t%s\n", printable(p.Name()).c_str(),
                        printable(p.Host).c_str(), p.Port, printable(p.UserName).c_str(),
                        printable(p.Database).c_str());
        }
        // Output to a pipe or a file is buffered, so a write error such as a full disk may show
        // only when it is flushed.
        if (std::fflush(stdout) != 0) {
            std::perror("tessaly-cli: profiles");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}

bool connectParamsFromProfile(const std::string& home, const std::string& name,
                              TConnectParams& params, std::string& startupScript,
                              std::string& error, TSshJump* ssh)
{
    try {
        TConnections store(profileFolder(homeOrDefault(home)), TPasswordVault::ForUser());
        std::set<std::string> unopened;
        store.OnPasswordUnopened = [&unopened](const std::string& path) { unopened.insert(path); };
        std::map<std::string, std::string> skipped; // profile name -> "path": reason
        store.OnProfileSkipped = [&skipped](const std::string& path, const std::string& reason) {
            // Going through a TConnection gives the name that belongs to the path, so that the
            // lookup by `name` below finds the reason.
            TConnection file;
            file.FileName = path;
            skipped[file.Name()] = "\"" + path + "\": " + reason;
        };
        store.LoadAll();
        const TConnection* profile = store.FindByName(name);
        // A profile that loaded is preferred; only when there is none does the reason for a
        // skipped file of that name replace the plain "no saved profile" message.
        if (!profile && skipped.count(name)) {
            error = "the connection profile \"" + name + "\" cannot be read: " + skipped[name];
            return false;
        }
        if (!profile) {
            error =
                "no saved connection profile named \"" + name + "\" in " + store.ProfileFolder();
            return false;
        }
        if (!ConnectParamsOf(*profile, params, error)) {
            error = "profile \"" + name + "\": " + error;
            return false;
        }
        // Only a warning, because --password-file can still supply the password after this
        // function returns.
        if (unopened.count(profile->FileName)) {
            std::fprintf(stderr,
                         "tessaly-cli: warning: the saved password of profile \"%s\" cannot be "
                         "opened by this user; connecting without a password\n",
                         name.c_str());
        }
        // Copied out because `profile` points into `store`, which ends with this block.
        startupScript = profile->Script;
        if (ssh)
            *ssh = profile->Ssh;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}
