// A MyISAM table written while it is copied: every copy holds the table at one instant.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "tests/core/support/database_copy.h"
#include "tests/core/support/test_server.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

constexpr const char* kSource = "tessaly_moving_src";
constexpr const char* kTarget = "tessaly_moving_dst";
constexpr int kRows = 20000;
// Every row starts at 100; the writer only moves units between rows.
const std::string kSum = std::to_string(kRows * 100);

std::string scalar(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message << " in " << sql;
    if (!result.DataSet || result.DataSet->recordCount() == 0 || result.DataSet->isNull(0))
        return "none";
    return std::string(result.DataSet->value(0));
}

TCacheDatabase* findDatabase(TCacheConnection& session, const char* name)
{
    session.Databases->Reset();
    session.Databases->Load();
    return session.Databases->Find(name);
}

// Moves one unit from the last row to the first, in one statement, until stopped: the table's
// sum never changes, but a copy that reads the first row before a move and the last row after it
// loses the unit.
class TWriter {
public:
    TWriter()
    {
        TMySQLError error;
        m_session.Connect(testServerParams(), false, "", error);
        EXPECT_EQ(error.Number, 0) << error.Message;
        m_thread = std::thread([this] {
            const std::string sql = "update " + quoteName(kSource, "moving") +
                                    " set v = v + if(id = 1, 1, -1) where id in (1, " +
                                    std::to_string(kRows) + ")";
            while (!m_stop) {
                m_session.Execute(sql);
                ++m_moves;
            }
        });
        // The copy starts once the writer is at work.
        while (m_moves == 0)
            std::this_thread::yield();
    }
    ~TWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

private:
    TCacheConnection m_session;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_moves = 0;
    std::thread m_thread;
};

class DumpMovingRows : public testing::TestWithParam<TCopyKind> {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kSource);
        const std::string db = quoteName(kSource);
        adminExecute("create table " + db +
                     ".moving (id int primary key, v int, pad char(200)) engine=MyISAM");
        adminExecute("insert into " + db + ".moving select seq, 100, 'x' from " + db +
                     ".seq_1_to_" + std::to_string(kRows));
        adminExecute("create table " + db + ".steady (id int primary key) engine=InnoDB");
        adminExecute("insert into " + db + ".steady values (1), (2)");
        adminExecute("analyze table " + db + ".moving, " + db + ".steady");
    }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
        adminExecute("drop database if exists " + quoteName(kTarget));
    }

    void SetUp() override
    {
        TMySQLError error;
        m_session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        recreateTestDatabase(kTarget);
        m_source = findDatabase(m_session, kSource);
        ASSERT_NE(m_source, nullptr);
        m_selection = SelectWholeDatabase(*m_source);
    }

    // Copies the source into the target while the writer works, with the default number of
    // sessions and ranges small enough that a table read in key ranges is read in many.
    TCopyResult copy(TCopyKind how)
    {
        TCacheConnection to;
        TMySQLError error;
        to.Connect(testServerParams(), false, "", error);
        EXPECT_EQ(error.Number, 0) << error.Message;
        TCacheDatabase* target = findDatabase(to, kTarget);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        const TWriter writer;
        return copyDatabase(how, *m_source, m_selection, *target, [](TDumper& engine) {
            engine.Options.Jobs = DefaultDumpJobs();
            engine.Options.ChunkBytes = 64 * 1024;
        });
    }

    TCacheConnection m_session;
    TCacheDatabase* m_source = nullptr;
    TDumpSelection m_selection;
};

TEST_P(DumpMovingRows, TheCopyKeepsTheSumOfATableWrittenMeanwhile)
{
    const TCopyResult result = copy(GetParam());
    for (const TDumpOmission& o : result.Failures)
        ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
    const std::vector<TDumpNote>& notes = result.Notes;
    const std::string moving = quoteName(kTarget, "moving");
    EXPECT_EQ(scalar(m_session, "select count(*) from " + moving), std::to_string(kRows));
    EXPECT_EQ(scalar(m_session, "select sum(v) from " + moving), kSum);
    // The selection mixes engines: the run says once that the MyISAM table has its own instant.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes.front().Kind.empty());
    EXPECT_NE(notes.front().Text.find("own instant"), std::string::npos) << notes.front().Text;
}

INSTANTIATE_TEST_SUITE_P(Copies, DumpMovingRows,
                         testing::Values(TCopyKind::Dump, TCopyKind::Backup, TCopyKind::Transfer),
                         [](const testing::TestParamInfo<TCopyKind>& info) {
                             return copyKindName(info.param);
                         });

} // namespace
