/*
 * Reads a server's identifying variables with one select and compares two such results. A failed
 * read yields a default identity, which is not Known() and so equals nothing, itself included.
 */
#include "core/cache/server_identity.h"

#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"
#include "core/shell/xml_layer.h"

#include <charconv>

bool TServerIdentity::SameServer(const TServerIdentity& other) const
{
    return Known() && other.Known() && SameText(Hostname, other.Hostname) && Port == other.Port &&
           Uuid == other.Uuid && ServerId == other.ServerId;
}

TServerIdentity ReadServerIdentity(TCacheConnection& session)
{
    // Naming a system variable the server lacks fails the whole select, so the version picks the
    // column.
    const bool uuid = !session.IsMariaDB() && session.CompareVersion("5.6.0") >= 0;
    TQueryResult result;
    session.OpenQuery(std::string("select @@lower_case_table_names, @@hostname, @@port, ") +
                          (uuid ? "@@server_uuid" : "@@server_id") + ", @@datadir",
                      result);
    TServerIdentity identity;
    // Columns 0 to 4 are read below, hence the minimum of five.
    if (IsError(result.LogItem.Error) || !result.DataSet || result.DataSet->recordCount() == 0 ||
        result.DataSet->fieldCount() < 5)
        return identity;
    const TMyQuery& row = *result.DataSet;
    const auto text = [&row](size_t column) {
        return row.isNull(column) ? std::string() : std::string(row.value(column));
    };
    identity.IgnoresNameCase = !row.isNull(0) && row.value(0) != "0";
    identity.Hostname = text(1);
    const std::string port = text(2);
    // Text that is not a number leaves Port at 0, so the identity is not Known().
    std::from_chars(port.data(), port.data() + port.size(), identity.Port);
    (uuid ? identity.Uuid : identity.ServerId) = text(3);
    identity.DataDir = text(4);
    return identity;
}
