/*
 * Lists the server's status counters and works out a comment for each from its value and two base
 * figures: the sum of the command counters and the seconds the counters cover. RefreshPanel
 * settles the scope, loads the counters, derives the base from the complete set and only then
 * fills the rows.
 */
#include "ui/monitor/frame_server_status.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/cache/server_status_format.h"
#include "core/shell/ascii.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QLocale>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>

namespace {

// Gives the locale's decimal point when it is a single ASCII character, such as the comma of a
// German locale, and a full stop otherwise, since the result must fit in one char.
char localeDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                          : '.';
}

} // namespace

TFrameServerStatus::TFrameServerStatus(TCacheConnection& session, QWidget* parent)
    : TFrameServerList("frame_server_status", kColumns, {kColName}, parent)
    , m_session(session)
{
    nameFrame("TFrameServerStatus");
    // Comes before Translate, which labels the scope list only if it exists.
    addScopeList();
    Translate();
}

void TFrameServerStatus::Translate()
{
    translateBase();
    TranslateHeader(treeMain, m_group,
                    {{kColName, "lvcName"}, {kColValue, "lvcValue"}, {kColComment, "lvcComment"}});
    m_addon->FitHeader();
}

void TFrameServerStatus::resetList()
{
    m_session.Server->ResetStatus();
}

void TFrameServerStatus::RefreshPanel()
{
    const bool scoped = m_session.CompareVersion("5.0.2") >= 0;
    if (!scoped && cbxOption->currentIndex() != 0) {
        // Without the blocker, the change of index would run RefreshPanel again from inside this
        // call.
        const QSignalBlocker blocker(cbxOption);
        cbxOption->setCurrentIndex(0);
    }
    cbxOption->setEnabled(scoped);
    const bool session = sessionScope();
    m_session.Server->LoadStatus(session);

    const std::vector<QStringList> cells =
        readRows(m_session.Server->Status(), {"variable_name", "value"});
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(cells.size());
    for (const QStringList& row : cells)
        rows.emplace_back(row[0].toStdString(), row[1].toStdString());

    TStatusBase base;
    // Needs all rows, since each command's share is measured against the total; it cannot be
    // summed up while the list is being filled.
    base.commandSum = commandCounterSum(rows);
    if (session) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now() - m_session.ConnectedAt);
        // The system clock can be set back after the session connected. A negative span becomes 0
        // instead of wrapping to a huge unsigned number.
        base.seconds = static_cast<uint64_t>(std::max<int64_t>(0, elapsed.count()));
    } else {
        const auto uptime = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
            return equalsNoCase(row.first, "Uptime");
        });
        // A missing or unreadable Uptime leaves no usable time span: an unreadable one counts as 0
        // seconds.
        if (uptime != rows.end())
            base.seconds = parseCounter(uptime->second).value_or(0);
    }
    const TStatusFormat format{.decimalSeparator = localeDecimalSeparator()};

    beginFill();
    // rows was built from cells one for one, so the same index means the same counter in both.
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString comment =
            QString::fromStdString(statusComment(rows[i].first, rows[i].second, base, format));
        QTreeWidgetItem* row =
            m_addon->AddOrUpdate({cells[i][0], cells[i][1], comment}, 0, QVariant());
        row->setForeground(kColName, QBrush(Qt::black));
        row->setForeground(kColValue, kColourNavy);
        row->setForeground(kColComment, kColourGreen);
    }
    endFill();
}
