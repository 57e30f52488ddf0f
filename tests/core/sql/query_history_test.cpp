/*
 * Checks a query history kept in an SQLite file: entries go in through Add(), reach the file by
 * Flush() or when the object is destroyed, and come back through Page(), newest first. Every
 * open() within a test uses the same file in that test's own folder, so one object can write and a
 * second can read. The tests read back only after a Flush() or after the writer is gone. Entries
 * belong to a profile, and both pruning and reading stay within it.
 */
#include "core/sql/query_history.h"
#include "tests/core/shell/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using testing::ElementsAreArray;

constexpr const char* kProfile = "root@127.0.0.1:3306";

THistoryEntry entry(std::string statement, int errorNumber = 0, std::string message = {})
{
    THistoryEntry e;
    e.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765843200123));
    e.ElapsedSeconds = 0.25;
    e.Rows = 3;
    e.Database = "shop";
    e.Statement = std::move(statement);
    e.ErrorNumber = errorNumber;
    e.ErrorMessage = std::move(message);
    return e;
}

std::vector<std::string> statements(const THistoryPage& page)
{
    std::vector<std::string> texts;
    for (const THistoryEntry& e : page.Entries)
        texts.push_back(e.Statement);
    return texts;
}

class QueryHistoryTest : public testing::Test {
protected:
    std::string path() const { return m_folder / "history.sqlite"; }
    std::unique_ptr<TQueryHistory> open(int64_t maxEntries = TQueryHistory::kDefaultMaxEntries,
                                        const std::string& profile = kProfile)
    {
        auto history = std::make_unique<TQueryHistory>(path(), profile, maxEntries);
        EXPECT_TRUE(history->IsOn()) << history->Warning();
        return history;
    }
    // Adds in the given order, so the last text is the newest entry. Whether the write worked is
    // not checked here, which lets a test use it while the file is locked.
    void addAll(TQueryHistory& history, const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts)
            history.Add(entry(text));
        history.Flush();
    }

    TTempFolder m_folder;
};

TEST_F(QueryHistoryTest, StoresAStatementWithItsOutcomeLatestFirst)
{
    auto history = open();
    THistoryEntry ok = entry("select * from orders");
    THistoryEntry failed =
        entry("select * from nowhere", 1146, "Table 'shop.nowhere' doesn't exist");
    failed.Rows = -1;
    failed.Database.clear();
    history->Add(ok);
    history->Add(failed);
    history->Flush();

    const THistoryPage page = history->Page("", 0, 10);
    ASSERT_EQ(page.Entries.size(), 2u);
    EXPECT_EQ(page.Next, 0);
    // The expected entries take over the stored ids, so the comparisons below test the other
    // values; the ids themselves are tested only for their order.
    failed.Id = page.Entries[0].Id;
    ok.Id = page.Entries[1].Id;
    EXPECT_GT(failed.Id, ok.Id);
    EXPECT_EQ(page.Entries[0], failed);
    EXPECT_EQ(page.Entries[1], ok);
    EXPECT_EQ(history->Statement(ok.Id), "select * from orders");
    EXPECT_EQ(history->Statement(ok.Id + 100), std::nullopt);
}

struct TMaskCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    const char* statement;
    const char* message;
    const char* storedStatement;
    const char* storedMessage;
};

class QueryHistoryMaskTest : public QueryHistoryTest,
                             public testing::WithParamInterface<TMaskCase> {};

TEST_P(QueryHistoryMaskTest, MasksCredentialsBeforeStoring)
{
    {
        // The inner scope ends the history, which writes the entry without a Flush() and closes
        // the file before its bytes are read.
        auto history = open();
        history->Add(entry(GetParam().statement, 1064, GetParam().message));
    }
    // What reached the file, byte for byte: the password is nowhere in it.
    std::string bytes;
    // SQLite may keep committed pages in the -wal file until a checkpoint, so both files are read.
    // A file that does not exist adds nothing.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(path() + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find("s3cr3t"), std::string::npos);

    auto history = open();
    const THistoryPage page = history->Page("", 0, 1);
    ASSERT_EQ(page.Entries.size(), 1u);
    EXPECT_EQ(page.Entries[0].Statement, GetParam().storedStatement);
    EXPECT_EQ(page.Entries[0].ErrorMessage, GetParam().storedMessage);
}

// The message in AlterUserWithError has three quotes, so ' lock' also stands between two of them
// and is masked along with the password: 's3cr3t' lock' becomes '********'********'.
// MisspeltClause shows that masking does not depend on a correctly spelt "identified".
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryHistoryMaskTest,
    testing::Values(TMaskCase{"IdentifiedBy", "create user 'ann'@'%' identified by 's3cr3t'", "",
                              "create user 'ann'@'%' identified by '********'", ""},
                    TMaskCase{
                        "AlterUserWithError", "alter user ann identified by 's3cr3t' lock",
                        "You have an error in your SQL syntax near 's3cr3t' lock' at line 1",
                        "alter user ann identified by '********' lock",
                        "You have an error in your SQL syntax near '********'********' at line 1"},
                    TMaskCase{"SetPassword", "set password for ann = password('s3cr3t')", "",
                              "set password for ann = password('********')", ""},
                    TMaskCase{"MisspeltClause", "create user ann identifed by 's3cr3t'",
                              "You have an error in your SQL syntax near 'identifed by 's3cr3t'' "
                              "at line 1",
                              "create user ann identifed by '********'",
                              "You have an error in your SQL syntax near 'identifed by "
                              "'********'' at line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TFilterCase {
    const char* name;
    const char* filter;
    std::vector<std::string> found; // latest first
};

class QueryHistoryFilterTest : public QueryHistoryTest,
                               public testing::WithParamInterface<TFilterCase> {};

TEST_P(QueryHistoryFilterTest, FindsStatementsHoldingTheFilter)
{
    auto history = open();
    addAll(*history, {"select * from Customers", "update orders set status = 'paid_100%'",
                      "select \"quoted\" from dual", "delete from customers where id = 7", "q"});
    const THistoryPage page = history->Page(GetParam().filter, 0, 10);
    EXPECT_THAT(statements(page), ElementsAreArray(GetParam().found));
    EXPECT_EQ(page.Next, 0);
}

// The Short cases have filters of one or two characters, the Indexed ones three or more. "d_" must
// match as text: as a LIKE pattern it would also find "de" in the delete statement and "du" in
// dual.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryHistoryFilterTest,
    testing::Values(
        TFilterCase{"Everything",
                    "",
                    {"q", "delete from customers where id = 7", "select \"quoted\" from dual",
                     "update orders set status = 'paid_100%'", "select * from Customers"}},
        TFilterCase{"IndexedAnyCase",
                    "CUSTOMER",
                    {"delete from customers where id = 7", "select * from Customers"}},
        TFilterCase{"IndexedInsideAWord",
                    "ustom",
                    {"delete from customers where id = 7", "select * from Customers"}},
        TFilterCase{"IndexedWithAQuote", "\"quoted\"", {"select \"quoted\" from dual"}},
        TFilterCase{"IndexedWithBlanks", "from dual", {"select \"quoted\" from dual"}},
        TFilterCase{"ShortAnyCase", "Q", {"q", "select \"quoted\" from dual"}},
        TFilterCase{"ShortWildcardsAreText", "0%", {"update orders set status = 'paid_100%'"}},
        TFilterCase{"ShortUnderscore", "d_", {"update orders set status = 'paid_100%'"}},
        TFilterCase{"NoMatch", "nothing like it", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryHistoryTest, PagesGoBackUntilTheOldest)
{
    auto history = open();
    std::vector<std::string> texts;
    for (int i = 0; i < 7; ++i)
        texts.push_back("select " + std::to_string(i));
    addAll(*history, texts);
    for (const char* filter : {"", "select", "se"}) {
        std::vector<std::string> seen;
        // 0 as the start asks for the newest page, and 0 as Next says that nothing older is left.
        // The loop therefore tests at its end: a plain while loop would stop before the first
        // page.
        int64_t before = 0;
        do {
            const THistoryPage page = history->Page(filter, before, 3);
            for (const THistoryEntry& e : page.Entries)
                seen.push_back(e.Statement);
            before = page.Next;
        } while (before != 0);
        EXPECT_THAT(seen, ElementsAreArray(std::vector<std::string>(texts.rbegin(), texts.rend())))
            << filter;
    }
}

TEST_F(QueryHistoryTest, PruningKeepsTheNewestEntriesOfTheProfile)
{
    auto other = open(TQueryHistory::kDefaultMaxEntries, "ann@db:3306");
    addAll(*other, {"select 'other'"});
    // Both histories are open on one file with different limits. Five entries at a limit of 3 drop
    // "select 1" and "select 2", while the older entry of the other profile stays.
    auto history = open(3);
    addAll(*history, {"select 1", "select 2", "select 3", "select 4", "select 5"});
    EXPECT_EQ(history->Count(), 3);
    EXPECT_THAT(statements(history->Page("", 0, 10)),
                ElementsAreArray({"select 5", "select 4", "select 3"}));
    EXPECT_EQ(other->Count(), 1);
    // The filter fits entries of both profiles, so this shows that a filtered page is held to its
    // own profile too.
    EXPECT_THAT(statements(other->Page("select", 0, 10)), ElementsAreArray({"select 'other'"}));
}

TEST_F(QueryHistoryTest, SurvivesAReopenAndPrunesToALowerCountOnTheNextWrite)
{
    // The temporary history lives until the end of this statement, so the file is closed before
    // the next open().
    addAll(*open(), {"select 1", "select 2", "select 3"});
    auto history = open();
    EXPECT_THAT(statements(history->Page("", 0, 10)),
                ElementsAreArray({"select 3", "select 2", "select 1"}));
    EXPECT_THAT(statements(history->Page("ect 2", 0, 10)), ElementsAreArray({"select 2"}));
    history.reset();

    // Three entries are stored when the limit falls to 2. Writing "select 4" makes four, and
    // pruning then removes the two oldest.
    history = open(2);
    addAll(*history, {"select 4"});
    EXPECT_THAT(statements(history->Page("", 0, 10)), ElementsAreArray({"select 4", "select 3"}));
}

TEST_F(QueryHistoryTest, GoesOffWhenTheFileCannotBeUsed)
{
    writeTestFile(path(), std::string(4096, 'x'));
    for (const std::string& file : {path(), m_folder / "missing/history.sqlite"}) {
        TQueryHistory history(file, kProfile);
        EXPECT_FALSE(history.IsOn()) << file;
        EXPECT_NE(history.Warning().find(file), std::string::npos) << history.Warning();
        history.Add(entry("select 1"));
        history.Flush();
        EXPECT_TRUE(history.Page("", 0, 10).Entries.empty());
    }
    TQueryHistory none("", kProfile);
    EXPECT_FALSE(none.IsOn());
}

TEST_F(QueryHistoryTest, FileIsReadableByItsOwnerOnly)
{
    // Under this mask a file created with the usual 0666 would get 0644, so 0600 has to come from
    // the history itself. The mask belongs to the whole process and is put back below.
    const mode_t oldMask = ::umask(022);
    {
        // The history stays open during the checks, as SQLite removes -wal and -shm when the last
        // connection closes.
        auto history = open();
        addAll(*history, {"select 1"});
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st {};
            ASSERT_EQ(::stat((path() + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
    }
    ::umask(oldMask);
}

// Another program holds the file's write lock longer than the busy timeout: the history goes
// off, keeps the entry, and writes it when the lock is gone.
TEST_F(QueryHistoryTest, ComesBackOnWhenTheFileCanBeWrittenAgain)
{
    auto history = open();
    addAll(*history, {"select 1"});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    // Takes the write lock at once instead of at the first write, so the next Add() is sure to
    // meet it.
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    addAll(*history, {"select 2"});
    EXPECT_FALSE(history->IsOn());
    EXPECT_NE(history->Warning().find("comes back on"), std::string::npos) << history->Warning();
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // This write succeeds and brings "select 2" along, which keeps its place before "select 3".
    addAll(*history, {"select 3"});
    EXPECT_TRUE(history->IsOn()) << history->Warning();
    EXPECT_EQ(history->Warning(), "");
    EXPECT_THAT(statements(history->Page("", 0, 10)),
                ElementsAreArray({"select 3", "select 2", "select 1"}));
}

TEST(HistoryProfileKeyTest, NamesUserHostPortAndDatabase)
{
    // The arguments come as host, port, user and database; the key puts the user first, as in
    // kProfile, and the database last, after a slash.
    EXPECT_EQ(HistoryProfileKey("db.example", 3307, "ann", ""), "ann@db.example:3307");
    EXPECT_EQ(HistoryProfileKey("localhost", 3306, "root", "shop"), "root@localhost:3306/shop");
}

} // namespace
