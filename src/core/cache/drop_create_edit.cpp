/*
 * Splits a script behind its leading drop statement, so that the drop and the create part go to
 * the session as separate Execute calls and a failure of one can be told from a failure of the
 * other. When afterDrop finds no such start, the script runs whole and Old stays Kept.
 */
#include "core/cache/drop_create_edit.h"

#include "core/cache/cache_connection.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text after `drop` and its ";" when `script` opens with them (blanks around allowed), else
// nullopt.
std::optional<std::string_view> afterDrop(std::string_view script, std::string_view drop)
{
    if (drop.empty())
        return std::nullopt;
    size_t pos = 0;
    while (pos < script.size() && isBlank(script[pos]))
        ++pos;
    // Compared byte for byte: a drop whose case or inner spacing was edited does not match, and
    // the script then runs without a restore.
    if (script.substr(pos, drop.size()) != drop)
        return std::nullopt;
    pos += drop.size();
    while (pos < script.size() && (script[pos] == ' ' || script[pos] == '\t'))
        ++pos;
    if (pos >= script.size() || script[pos] != ';')
        return std::nullopt;
    return script.substr(pos + 1);
}

} // namespace

TDropCreateResult RunDropCreateEdit(TCacheConnection& session, std::string_view script,
                                    const TDropCreateEdit& edit, bool dropped)
{
    const TRunOptions options{.continueOnError = false, .showBusyCursor = true};
    TDropCreateResult result;
    const std::optional<std::string_view> create = afterDrop(script, edit.Drop);
    if (!create) {
        result.Item = session.Execute(script, options);
        return result;
    }
    if (!dropped) {
        result.Item = session.Execute(edit.Drop, options);
        if (result.Item.Error.Number != 0)
            return result;
    }
    // Also reached with `dropped` set, so a create that fails again gets another try at the
    // restore.
    result.Item = session.Execute(*create, options);
    if (result.Item.Error.Number == 0) {
        result.Old = TOldObject::Replaced;
        return result;
    }
    // Item keeps the entry of the failed create; the restore reports through RestoreError only.
    const TQueryLogItem restore = session.Execute(edit.Restore, options);
    result.RestoreError = restore.Error;
    result.Old = restore.Error.Number == 0 ? TOldObject::Restored : TOldObject::Lost;
    return result;
}
