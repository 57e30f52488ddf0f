/*
 * Checks the text a dump writes, without a server: a scripted session carries a version string and
 * canned answers, and what the dumper built on it returns is compared line by line. The
 * parameterized tests run one body over several server versions, engines or view definitions,
 * because those decide the session setup, the snapshot lock, the statements around the rows and
 * the rewriting of views. The other tests cover the fallback to one session, the header and
 * footer, progress values and the order of views.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/schema_vocabulary.h"
#include "core/dump/data_dump.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The lines of a CR LF text; a last line without CR LF is marked.
Lines splitLines(const std::string& text)
{
    Lines out;
    size_t at = 0;
    // An empty text gives no lines, and a final CR LF adds no empty entry: "a\r\n\r\n" gives "a"
    // and "". A trailing "" in an expected list therefore stands for a blank line in the output.
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            // The marker makes a comparison fail where the last line lost its CR LF; without it
            // the two texts would look equal.
            out.push_back("<no line end>" + text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// A scripted session with database "shop" and table `t` whose select gives three rows.
struct Shop : TScriptedSession {
    Shop(const std::string& version, const std::string& engine, int64_t estimatedRows)
        : TScriptedSession(version)
    {
        database = session.Databases->Add("shop");
        table = database->Tables.Add("t", TTableKind::BaseTable);
        table->EngineServerText = engine;
        // Both forms of the engine come from the same argument, so the text and the parsed value
        // agree.
        table->Engine = ParseEngine(engine);
        // This is just the estimate: the select below gives three rows whatever is passed, so a
        // test can set 0 or 1 against three real rows.
        table->Rows = estimatedRows;
        table->DataLength = 100;
        // Answers are stored under the statement's text, here without the database name and below
        // with it. When the dumper spells a statement differently, the key has to change with it.
        answers["show create table `t`"] =
            scriptedRows({"Table", "Create Table"}, {{"t", "create table `t` (v text)"}});
        answers["select * from `shop`.`t`"] = scriptedRows({"v"}, {{"a"}, {"b"}, {"c"}});
    }
    TCacheDatabase* database;
    TCacheTable* table;
};

struct SetupCase {
    std::string version;
    bool compatible;
    std::string modeLine; // empty: no setup and no restore at all
};
class SessionSetupTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SessionSetupTest, SwitchesModeByServer)
{
    TScriptedSession s(GetParam().version);
    TDataDump dumper(s.session);
    const std::string setup = dumper.GetSessionSetup("latin1", GetParam().compatible);
    const std::string restore = dumper.GetSessionRestore();
    // A server as old as 4.0.20 gets neither text, so a dump to it sets nothing that would have to
    // be put back.
    if (GetParam().modeLine.empty()) {
        EXPECT_EQ(setup, "");
        EXPECT_EQ(restore, "");
        return;
    }
    const Lines lines = splitLines(setup);
    // ASSERT ends the test on another count, which keeps the fixed indexes below inside the list.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "set");
    EXPECT_EQ(lines[5], "  character_set_client = latin1,");
    // The mode is the last assignment of one long "set" statement, so its line carries the
    // semicolon; the character set line before it ends in a comma.
    EXPECT_EQ(lines[8], GetParam().modeLine);
    EXPECT_EQ(splitLines(restore).back(), "  sql_mode = @curr_sql_mode;");
}

// MySQL 8.0 no longer knows the mode mysql40, so 8.0.36 gets the same line with compatible set as
// 5.0.45 gets without it. MariaDB still takes mysql40, and its 10.11.6 is above 8.0, so the
// version number alone can't decide.
INSTANTIATE_TEST_SUITE_P(
    Servers, SessionSetupTest,
    testing::Values(SetupCase{"4.0.20", true, ""},
                    SetupCase{"5.0.45", false, "  sql_mode = 'no_auto_value_on_zero';"},
                    SetupCase{"5.0.45", true, "  sql_mode = 'mysql40';"},
                    SetupCase{"8.0.36", true, "  sql_mode = 'no_auto_value_on_zero';"},
                    SetupCase{"10.11.6-MariaDB", true, "  sql_mode = 'mysql40';"}));

struct LockCase {
    std::string version;
    std::vector<std::string> take;
    std::string release;
    // True when the lock holds back writes themselves, false when they may go on and just the
    // commits wait.
    bool blocksWrites;
};
class SnapshotLockTest : public testing::TestWithParam<LockCase> {};

TEST_P(SnapshotLockTest, BlocksOnlyCommitsWhereTheServerCan)
{
    TScriptedSession s(GetParam().version);
    const TSnapshotLock lock = SnapshotLockFor(s.session);
    // Comparing the vectors also checks the order: the server accepts block_commit only after the
    // backup was started.
    EXPECT_EQ(lock.Take, GetParam().take);
    EXPECT_EQ(lock.Release, GetParam().release);
    EXPECT_EQ(lock.BlocksWrites, GetParam().blocksWrites);
}

// 10.3.39 and 10.4.1 lie on the two sides of the switch to backup stages, which are MariaDB
// statements. The MySQL versions stay with the global read lock, even 5.7.44 and 8.0.36.
INSTANTIATE_TEST_SUITE_P(
    Servers, SnapshotLockTest,
    testing::Values(
        LockCase{"10.3.39-MariaDB", {"flush tables with read lock"}, "unlock tables", true},
        LockCase{"10.4.1-MariaDB",
                 {"backup stage start", "backup stage block_commit"},
                 "backup stage end",
                 false},
        LockCase{"10.11.6-MariaDB",
                 {"backup stage start", "backup stage block_commit"},
                 "backup stage end",
                 false},
        LockCase{"8.0.36", {"flush tables with read lock"}, "unlock tables", true},
        LockCase{"5.7.44", {"flush tables with read lock"}, "unlock tables", true}));

TEST(DumperText, ParallelRunsFallBackToOneSessionOnAScriptedConnection)
{
    Shop s("10.11.6-MariaDB", "InnoDB", 3);
    TDataDump dumper(s.session);
    dumper.Options.Jobs = 2;
    std::string text;
    dumper.Dump([&](std::string_view bytes) { text.append(bytes); }, *s.database,
                {{s.table}, {}, {}});
    // Two jobs were asked for, but the run must report one, give a reason for it and still write
    // the rows: falling back is no failure.
    EXPECT_EQ(dumper.JobsUsed(), 1u);
    EXPECT_NE(dumper.OneSessionReason(), "");
    EXPECT_NE(text.find("insert into `t` values"), std::string::npos);
}

TEST(DumperText, HeaderAndFooterFrameEveryOutput)
{
    const Lines header = splitLines(TDumper::GetHeader("latin1"));
    ASSERT_EQ(header.size(), 25u);
    // A MySQL server from 4.0.14 on runs what stands in this comment, up to its close at index 22,
    // and an older one skips it. The time zone lines follow outside it because they carry a higher
    // number of their own, 4.1.3.
    EXPECT_EQ(header[0], "/*!40014");
    EXPECT_EQ(header[13], "    character_set_client = latin1,");
    EXPECT_EQ(header[16], "    sql_mode = 'no_auto_value_on_zero'");
    EXPECT_EQ(header[22], "*/;");
    EXPECT_EQ(header[23], "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;");
    EXPECT_EQ(header[24], "/*!40103 SET TIME_ZONE='+00:00' */;");
    const Lines footer = splitLines(TDumper::GetFooter());
    ASSERT_EQ(footer.size(), 17u);
    EXPECT_EQ(footer[10], "    sql_mode = @prev_sql_mode");
    EXPECT_EQ(footer[15], "*/;");
    // Reads the variable that the header filled at index 23, so the name must stay the same in
    // both texts.
    EXPECT_EQ(footer[16], "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;");
}

struct FramingCase {
    std::string version;
    std::string engine;
    int64_t estimatedRows;
    bool lockTables;
    bool delayedInsert;
    Lines before; // the text before the rows
    std::string insert;
    Lines after;
};
class FramingTest : public testing::TestWithParam<FramingCase> {};

// The table's pieces: create script, before-rows text, one insert of three rows, after-rows
// text; rows are read whatever the estimated count says.
TEST_P(FramingTest, FramesRowsByEngine)
{
    const FramingCase& c = GetParam();
    Shop shop(c.version, c.engine, c.estimatedRows);
    TDataDump dump(shop.session);
    dump.Options.LockTables = c.lockTables;
    dump.Options.DelayedInsert = c.delayedInsert;
    std::vector<std::string> pieces;
    // The callback must be set before DumpTable runs, as it is the one place where this test gets
    // the text. Each view is copied into a string because a view doesn't own its bytes.
    dump.OnTableChunk = [&](TDumper&, TCacheTable&, double progress, std::string_view text) {
        // With an estimate of 0 a plain division would give infinity or NaN, and both fail this
        // comparison.
        EXPECT_LE(progress, 100.0);
        pieces.emplace_back(text);
    };
    dump.DumpTable(*shop.table);
    // Four pieces for three rows means the rows shared a single insert.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(splitLines(pieces[0]),
              (Lines{"drop table if exists `t`;", "", "create table `t` (v text);", ""}));
    EXPECT_EQ(splitLines(pieces[1]), c.before);
    EXPECT_EQ(splitLines(pieces[2]), (Lines{c.insert, "  ('a'),", "  ('b'),", "  ('c');"}));
    EXPECT_EQ(splitLines(pieces[3]), c.after);
}

// The keys are disabled before the lock is taken, and the closing lines undo this in reverse:
// unlock first, then enable the keys.
const Lines kMyIsamLocked{"/*!40000 alter table `t` disable keys */;", "lock tables `t` write;"};
const Lines kMyIsamUnlocked{"unlock tables;", "/*!40000 alter table `t` enable keys */;"};

// InnoDB gets a transaction in place of key and lock statements, and a plain insert, even with
// both options on. For MyISAM the options count, but 8.0.36 still gets a plain insert because
// MySQL no longer supports delayed ones, while MariaDB does.
INSTANTIATE_TEST_SUITE_P(
    Engines, FramingTest,
    testing::Values(FramingCase{"5.5.62",
                                "InnoDB",
                                0,
                                true,
                                true,
                                {"set autocommit = 0;"},
                                "insert into `t` values",
                                {"commit;"}},
                    FramingCase{"5.5.62", "MyISAM", 3, true, true, kMyIsamLocked,
                                "insert delayed into `t` values", kMyIsamUnlocked},
                    FramingCase{"5.5.62",
                                "MyISAM",
                                3,
                                false,
                                false,
                                {"/*!40000 alter table `t` disable keys */;"},
                                "insert into `t` values",
                                {"/*!40000 alter table `t` enable keys */;"}},
                    FramingCase{"8.0.36", "MyISAM", 3, true, true, kMyIsamLocked,
                                "insert into `t` values", kMyIsamUnlocked},
                    FramingCase{"10.11.6-MariaDB", "MyISAM", 3, true, true, kMyIsamLocked,
                                "insert delayed into `t` values", kMyIsamUnlocked}));

struct ViewCase {
    std::string definition;
    std::string written;
};
class ViewQualificationTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewQualificationTest, DropsOnlyItsOwnDatabase)
{
    TScriptedSession s("5.0.45");
    TCacheDatabase* shop = s.session.Databases->Add("shop");
    TCacheTable* view = shop->Tables.Add("v", TTableKind::View);
    s.answers["show create view `v`"] =
        scriptedRows({"View", "Create View"}, {{"v", GetParam().definition}});
    TDataDump dump(s.session);
    std::string script;
    ASSERT_TRUE(dump.GetCreateScript(*view, script));
    // The view's statement is the third line of the script. The semicolon is added here because
    // the dumper appends it to the server's definition.
    EXPECT_EQ(splitLines(script)[2], GetParam().written + ";");
}

// The qualifier goes whatever its case, also in front of a column, as `shop`.`o`.`id` becomes
// `o`.`id`. It stays inside a string literal or a comment, and an alias named `shop` stays too, so
// replacing the bare text everywhere would fail these cases.
INSTANTIATE_TEST_SUITE_P(
    Views, ViewQualificationTest,
    testing::Values(ViewCase{"create view `v` as select * from `shop`.`orders`",
                             "create view `v` as select * from `orders`"},
                    ViewCase{"create view `v` as select * from `SHOP`.`orders`",
                             "create view `v` as select * from `orders`"},
                    ViewCase{"create view `v` as select * from `other`.`orders`",
                             "create view `v` as select * from `other`.`orders`"},
                    ViewCase{
                        "create view `v` as select 'literal `shop`.kept' AS `s`, `shop`.`o`.`id`"
                        " from `shop`.`o` /* `shop`.c */",
                        "create view `v` as select 'literal `shop`.kept' AS `s`, `o`.`id`"
                        " from `o` /* `shop`.c */"},
                    ViewCase{"create view `v` as select `shop`.`x` AS `shop` from `shop`.`o`",
                             "create view `v` as select `x` AS `shop` from `o`"}));

// With a status row count lower than the real one, the table's progress stops at 100, and a
// piece per row (a tiny batch) shows it climbing there.
TEST(DumperProgress, NeverAboveHundred)
{
    // The estimate is 1 row against three real ones: without a ceiling the second row would
    // already stand at 200 percent.
    Shop shop("5.5.62", "MyISAM", 1);
    TDataDump dump(shop.session);
    // One byte is less than any row takes, so each row closes its batch and gets its own insert.
    dump.Options.BatchBytes = 1;
    std::vector<double> progress;
    std::string last;
    dump.OnMessage = [&](TDumper&, const std::string& text, double value) {
        progress.push_back(value);
        last = text;
    };
    TDumpSelection selection;
    selection.Tables = {shop.table};
    std::string written;
    dump.Dump([&](std::string_view bytes) { written += bytes; }, *shop.database, selection);
    ASSERT_FALSE(progress.empty());
    for (const double value : progress)
        EXPECT_LE(value, 100.0);
    EXPECT_EQ(progress.back(), 100.0);
    EXPECT_TRUE(dump.Succeeded());
    size_t inserts = 0;
    // Searching on from at + 1 steps past the match just found; from at it would be found again
    // without end.
    for (size_t at = written.find("insert into"); at != std::string::npos;
         at = written.find("insert into", at + 1))
        ++inserts;
    EXPECT_EQ(inserts, 3u);
}

// A view that reads another view of the selection is written after it.
TEST(DumperViews, ViewsComeAfterTheViewsTheyRead)
{
    TScriptedSession s("10.11.6-MariaDB");
    TCacheDatabase* shop = s.session.Databases->Add("shop");
    std::vector<TCacheTable*> views;
    for (const char* name : {"a", "b", "c"})
        views.push_back(shop->Tables.Add(name, TTableKind::View));
    // The chain is a reads c and c reads b, so the given order a, b, c is wrong and b, c, a is the
    // one order that works. Sorting by name would fail.
    s.answers["show create view `a`"] =
        scriptedRows({"View", "Create View"}, {{"a", "create view `a` as select * from `c`"}});
    s.answers["show create view `b`"] =
        scriptedRows({"View", "Create View"}, {{"b", "create view `b` as select 1"}});
    s.answers["show create view `c`"] =
        scriptedRows({"View", "Create View"}, {{"c", "create view `c` as select * from `b`"}});
    TDataDump dump(s.session);
    // Reorders the vector in place, using the definitions scripted above.
    dump.OrderViews(views);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]->Name, "b");
    EXPECT_EQ(views[1]->Name, "c");
    EXPECT_EQ(views[2]->Name, "a");
}

TEST(DumperProgress, RoundsHalfToEven)
{
    // Halves go to the even neighbour: 0.5 gives 0 and 2.5 gives 2, where rounding half up would
    // give 1 and 3. 1.5 and 99.5 come out the same either way.
    const std::vector<std::pair<double, int>> cases{{0.5, 0},   {1.5, 2},    {2.5, 2},
                                                    {49.4, 49}, {99.5, 100}, {100.0, 100}};
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundPercent(value), rounded) << value;
}

} // namespace
