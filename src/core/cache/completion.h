#pragma once

#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;
class TCacheDatabase;

// Name completion of the SQL editor: which names to propose at the caret, from the schema cache.

// What a proposal names; the order of the enumerators is the order of the list.
enum class TProposalKind {
    Database,
    Table,
    Temporary,
    View,
    SystemView,
    Procedure,
    Function,
    Field,
};

struct TProposal {
    TProposalKind kind;
    std::string name;   // as the server gave it
    std::string insert; // the text completion inserts: the name, with "()" for routines

    bool operator==(const TProposal&) const = default;
};

// The dotted path that ends at the end of `text` (the text of a line up to, not including, the
// full stop typed last), read backwards: each segment is a name between back-ticks (doubled
// back-ticks inside read as one) or double quotes, or a run of bytes up to a delimiter (control
// characters, the blank and ! " ' ( ) * + , - . / : ; < = > ? [ \ ] ^ { | }). The segments are
// written each between back-ticks, back-ticks inside doubled, joined by full stops, the nearest
// segment last: "select * from shop.orders" gives "`shop`.`orders`". Empty when the text does not
// end in a name.
std::string ReadDottedPath(std::string_view text);

// Whether `c` ends a name being typed for completion: ( ) [ ] . and the blank.
bool EndsCompletionName(char c);

// The proposals for the caret after `lineBeforeCaret` (UTF-8 bytes of the line up to the caret).
// When the line ends with ".", the path before it names the target (a database: its tables,
// views and routines; a table: its columns), resolved against `currentDatabase` by the session's
// ResolvePath; otherwise the target is `currentDatabase` when set, else the database list.
// With `mayReadServer` the lists are loaded as needed (tables with view details, routines,
// columns); without it only what the cache already holds is used and nothing is sent, so that it
// can run while another thread uses the session's connection.
std::vector<TProposal> BuildProposals(TCacheConnection& session, std::string_view lineBeforeCaret,
                                      TCacheDatabase* currentDatabase, bool mayReadServer);
