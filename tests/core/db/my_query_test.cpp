/*
 * Checks how query rows are held, moved, read and streamed, and how date and time text is parsed.
 * The row store tests feed rows as an array of cell pointers beside an array of lengths, where a
 * null pointer means NULL and a length of 0 means an empty value. The dataset tests take their
 * rows from a scripted session that answers by statement text, then read them through a cursor or
 * a row callback.
 */
#include "core/db/my_query.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>

TEST(RowStore, KeepsCellsNullsAndEmptyValuesApart)
{
    TRowStore store;
    store.reset(3);
    const std::string big(300000, 'x');
    const char* row1[] = {"a", nullptr, ""};
    const unsigned long len1[] = {1, 0, 0};
    // The second cell starts with a zero byte and the big one is 300000 bytes long, so the cell
    // text must follow the given lengths and not stop at a terminator.
    const char* row2[] = {big.data(), "\0z", "c"};
    const unsigned long len2[] = {static_cast<unsigned long>(big.size()), 2, 1};
    for (int i = 0; i < 20; ++i) {
        store.append(row1, len1);
        store.append(row2, len2);
    }
    ASSERT_EQ(store.rowCount(), 40u);
    EXPECT_EQ(store.cell(0, 0), "a");
    EXPECT_TRUE(store.isNull(0, 1));
    EXPECT_FALSE(store.isNull(0, 2));
    EXPECT_EQ(store.cell(0, 2), "");
    EXPECT_EQ(store.cell(39, 0), big);
    EXPECT_EQ(store.cell(39, 1), std::string("\0z", 2));
    EXPECT_EQ(store.cell(39, 2), "c");
    // The data is held in a few large blocks, not one allocation per cell.
    EXPECT_LT(store.bytesAllocated(), 2 * 20 * (big.size() + 64));
}

TEST(RowStore, ChunksMovedBetweenDatasetsKeepEveryRowAndGoOnGrowing)
{
    // A worker reads chunks and hands them over; the receiving dataset appends them and the
    // worker's dataset keeps reading into fresh blocks.
    TMyQuery receiver;
    std::vector<TFieldInfo> fields(2);
    receiver.setFields(fields);
    TRowStore chunk;
    for (int c = 0; c < 3; ++c) {
        chunk.reset(2);
        for (int i = 0; i < 1000; ++i) {
            const std::string text = std::to_string(c * 1000 + i);
            // Every seventh row, starting with i = 0, has a NULL in column 1. Its length entry
            // still says 1, so NULL must be told from the pointer alone.
            const char* cells[] = {text.c_str(), i % 7 ? "v" : nullptr};
            const unsigned long lengths[] = {static_cast<unsigned long>(text.size()), 1};
            chunk.append(cells, lengths);
        }
        // The chunk is empty after the move and is reset and filled again in the next round, so
        // the receiver must own the moved rows.
        receiver.appendRows(std::move(chunk));
        EXPECT_EQ(chunk.rowCount(), 0u);
    }
    ASSERT_EQ(receiver.recordCount(), 3000u);
    for (size_t r : {0, 999, 1000, 2999}) {
        EXPECT_EQ(receiver.rows().cell(r, 0), std::to_string(r));
        // The pattern starts anew in each chunk of 1000: rows 0 and 1000 are NULL, while 999 and
        // 2999 both give 999 % 7 = 5 and hold "v".
        EXPECT_EQ(receiver.rows().isNull(r, 1), r % 1000 % 7 == 0);
    }
    TRowStore taken = receiver.takeRows();
    EXPECT_EQ(taken.rowCount(), 3000u);
    EXPECT_EQ(receiver.recordCount(), 0u);
    EXPECT_EQ(receiver.fieldCount(), 2u);
    EXPECT_EQ(taken.cell(2999, 0), "2999");
}

struct DateCase {
    const char* text;
    TFieldKind kind;
    bool ok;
    TDateTimeValue value;
};
class DateTimeParseTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTimeParseTest, ReadsTheServerText)
{
    TDateTimeValue v;
    ASSERT_EQ(parseDateTime(GetParam().text, GetParam().kind, v), GetParam().ok);
    if (!GetParam().ok)
        return;
    const TDateTimeValue& e = GetParam().value;
    EXPECT_EQ(
        std::tie(v.year, v.month, v.day, v.hour, v.minute, v.second, v.microsecond, v.negative),
        std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second, e.microsecond, e.negative));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateTimeParseTest,
    testing::Values(
        DateCase{
            "2008-03-01 14:05:09", TFieldKind::DateTime, true, {2008, 3, 1, 14, 5, 9, 0, false}},
        DateCase{"2008-03-01 14:05:09.5",
                 TFieldKind::DateTime,
                 true,
                 {2008, 3, 1, 14, 5, 9, 500000, false}},
        DateCase{"0000-00-00", TFieldKind::Date, true, {0, 0, 0, 0, 0, 0, 0, false}},
        DateCase{"-838:59:59.000001", TFieldKind::Time, true, {0, 0, 0, 838, 59, 59, 1, true}},
        DateCase{"2008-03-01x", TFieldKind::Date, false, {}},
        DateCase{"", TFieldKind::Time, false, {}}));

TEST(Dataset, FieldsByNameAnyCaseNavigationAndLocate)
{
    TScriptedSession s("10.11.6-MariaDB");
    s.answers["select * from t"] =
        scriptedRows({"Id", "Name"}, {{"1", "one"}, {"2", std::nullopt}, {"3", "three"}});
    TQueryResult r;
    s.session.OpenQuery("select * from t", r);
    TMyQuery& q = *r.DataSet;
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_EQ(q.fieldIndex("NAME"), 1);
    EXPECT_EQ(q.fieldIndex("missing"), -1);
    EXPECT_EQ(q.asString("name"), "one");
    q.next();
    EXPECT_TRUE(q.isNull("name"));
    EXPECT_EQ(q.asInteger("ID"), 2);
    q.next();
    // The cursor goes from row 1 to row 2 and then past the last row, so locate has to find its
    // row from the end position.
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.locate("name", "three"));
    EXPECT_EQ(q.recNo(), 2u);
    // Field names match in any case, but values must match exactly.
    EXPECT_FALSE(q.locate("name", "THREE"));
    q.first();
    EXPECT_FALSE(q.eof());
}

TEST(Dataset, StreamsScriptedRowsKeepingNullsAndEmptyValuesApart)
{
    TScriptedSession s("10.11.6-MariaDB");
    s.answers["select v from t"] = scriptedRows({"v"}, {{"a"}, {""}, {std::nullopt}, {"d"}});
    TMyQuery q(s.session.Connection.get());
    std::vector<std::string> seen;
    const TMySQLError error =
        q.stream("select v from t", [&](const char* const* cells, const unsigned long* lengths) {
            seen.push_back(cells[0] ? std::string(cells[0], lengths[0]) : "NULL");
            // Returning false ends the stream early: the third row makes the size 3, so "d" is
            // never delivered, and stopping this way counts as no error.
            return seen.size() < 3;
        });
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "NULL"}));
    EXPECT_EQ(q.fieldCount(), 1u);
    // Streamed rows go to the callback only; the dataset knows its fields afterwards but stores no
    // rows.
    EXPECT_EQ(q.recordCount(), 0u);
}
