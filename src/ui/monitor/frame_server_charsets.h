#pragma once

#include "ui/monitor/frame_server_list.h"

class TCacheConnection;

// The Character Sets view: the server's character sets sorted by name (any case) and, below them,
// the collations of the focused set in the server's order. Empty below server 4.1.0. GUI thread
// only; the workspace shows it only while no other view uses the session.
class TFrameServerCharsets : public TFrameServerList {
    Q_OBJECT
public:
    enum Column { kColName, kColMaxLength, kColDefaultCollation, kColDescription, kColumns };
    enum CollationColumn {
        kColCollation,
        kColCollationID,
        kColCollationDefault,
        kColCollationCompiled,
        kColCollationSortLength,
        kCollationColumns
    };

    // `session` outlives the view.
    explicit TFrameServerCharsets(TCacheConnection& session, QWidget* parent = nullptr);

    void RefreshPanel() override;
    void Translate() override;

protected:
    void resetList() override;

private:
    // Fills treeCollations with the cached collations of the focused character set (empty when
    // none is focused). Sends no statement.
    void fillCollations();
    QString yesNo(const QString& value) const;

    TCacheConnection& m_session;
    QTreeWidget* treeCollations;
    TAddonElTree* m_collationsAddon;
};
