#pragma once

#include "core/db/my_query.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TCacheConnection;

// What the server reports about itself: variables, status, engines, character sets, collations,
// threads and the InnoDB monitor text. Owned by the session; every statement runs through it.
//
// Each list is read by one statement chosen by the server version and kept as the dataset the
// statement returned, also when it failed (the dataset is then not active and holds no rows; the
// error is in the query log). A list counts as loaded while its dataset exists and the session
// is caching; a loaded list is not read again until its reset. A read replaces the previous
// dataset. The datasets belong to this object: screens read them, check that they are active,
// and never free them; a dataset pointer stays valid until the next load or reset of its list.
//
// Character sets and collations have the same column names on every server: charset, default
// collation, description, maxlen; collation, charset, id, default, compiled, sortlen. Every
// collation row names its character set.
class TCacheServer {
public:
    explicit TCacheServer(TCacheConnection& session);
    ~TCacheServer();
    TCacheServer(const TCacheServer&) = delete;
    TCacheServer& operator=(const TCacheServer&) = delete;

    // `session` true: the session's values; false: the global ones. Reads again when the list
    // holds the other scope.
    void LoadVariables(bool session);
    // As LoadVariables. Below server 5.0.2 there is one scope only: the scope is remembered at
    // the read, and asking for the other one reads nothing until ResetStatus.
    void LoadStatus(bool session);
    // Stays empty (nothing is sent) below server 4.1.2.
    void LoadEngines();
    // Stay empty (nothing is sent) below server 4.1.0.
    void LoadCharsets();
    void LoadCollations();
    // The error of the read (none when the list was loaded already).
    TMySQLError LoadProcesses();
    // Reads the InnoDB monitor text once; a failed read leaves it empty and is not repeated
    // until ResetInnoDBStatus.
    void LoadInnoDBStatus();

    void ResetVariables() { m_variables.reset(); }
    void ResetStatus() { m_status.reset(); }
    void ResetEngines() { m_engines.reset(); }
    void ResetCharsets() { m_charsets.reset(); }
    void ResetCollations() { m_collations.reset(); }
    void ResetProcesses() { m_processes.reset(); }
    void ResetInnoDBStatus();
    // Every reset above; each list reloads on its next use.
    void Reset();

    // The lists, or null before their load (and below the versions that have them).
    TMyQuery* Variables() const { return m_variables.get(); }
    TMyQuery* Status() const { return m_status.get(); }
    TMyQuery* Engines() const { return m_engines.get(); }
    TMyQuery* Charsets() const { return m_charsets.get(); }
    TMyQuery* Collations() const { return m_collations.get(); }
    TMyQuery* Processes() const { return m_processes.get(); }
    const std::string& InnoDBStatus() const { return m_innoDBStatus; }

    // Scope of the last read of Variables and Status: true for the session's values.
    bool VariablesScope() const { return m_variablesScope; }
    bool StatusScope() const { return m_statusScope; }
    bool InnoDBStatusLoaded() const { return m_innoDBStatusLoaded; }

    // The statement that ends thread `id`: "kill connection <id>", below server 5.0.0 "kill <id>".
    std::string KillConnectionSQL(uint64_t id) const;
    // The statement that ends the running statement of thread `id`: "kill query <id>".
    std::string KillQuerySQL(uint64_t id) const;
    // Whether thread `id` is listed in Processes with a command other than Sleep (any case,
    // blanks trimmed). False when Processes is not loaded or not active. Leaves the dataset's
    // current row where it is.
    bool IsThreadBusy(uint64_t id) const;

private:
    bool isLoaded(const std::unique_ptr<TMyQuery>& list) const;
    // Runs `sql` into a list; its error goes to `error` when given.
    std::unique_ptr<TMyQuery> open(std::string_view sql, TMySQLError* error = nullptr);
    std::string_view collationsSQL() const;

    TCacheConnection& m_session;
    std::unique_ptr<TMyQuery> m_variables;
    std::unique_ptr<TMyQuery> m_status;
    std::unique_ptr<TMyQuery> m_engines;
    std::unique_ptr<TMyQuery> m_charsets;
    std::unique_ptr<TMyQuery> m_collations;
    std::unique_ptr<TMyQuery> m_processes;
    std::string m_innoDBStatus;
    bool m_variablesScope = false;
    bool m_statusScope = false;
    bool m_innoDBStatusLoaded = false;
};
