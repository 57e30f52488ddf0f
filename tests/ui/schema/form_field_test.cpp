/*
 * Checks that the column dialog writes back what it read. The fixture creates a table whose
 * columns differ in type, default and other attributes, and loads them through the cache. One test
 * presses OK on each column and compares the server's `show create table` text before and after.
 * The others check what the inputs show for given columns and the SQL built from typed values,
 * ending with a column really added. The database is made anew for each test, so no test sees
 * another's changes.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/schema/form_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The SQL below spells this name out again, so both have to change together.
constexpr const char* kDb = "tessaly_ui_form_field";

// A table with a column of every attribute the field dialog must keep.
constexpr const char* kEveryAttribute =
    "create table tessaly_ui_form_field.t ("
    "id int(8) unsigned zerofill not null auto_increment primary key comment ' spaced ',"
    "a varchar(32) character set latin1 collate latin1_german1_ci not null default 'abc' "
    "comment 'a''s',"
    "b varchar(10) collate utf8mb4_bin default '',"
    "c datetime(3) not null default current_timestamp(3) on update current_timestamp(3),"
    "d timestamp(6) null default null,"
    "e time(2) default '10:00:00.50',"
    "f int default (1 + 2),"
    "g int as (f * 2) virtual,"
    "h int as (f + 1) stored,"
    "i int invisible default 5,"
    "j enum('x','y') default 'y',"
    "k decimal(10,2) unsigned default 1.50,"
    "l text default 'x''y',"
    "m json,"
    "n bit(3) default b'101',"
    "o varbinary(16) default 'q',"
    "p uuid,"
    "q inet6,"
    "r double not null,"
    "s year default 2024,"
    "u date default (curdate()),"
    "w set('a','b') default 'a,b',"
    "v varchar(20) compressed,"
    "x enum('unsigned','zerofill') default 'zerofill',"
    "y varchar(10) default '(x)',"
    "z varchar(5) default 'NULL'"
    ") engine=InnoDB default charset=utf8mb4";

class FormFieldTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute(kEveryAttribute);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        TCacheDatabase* database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(false);
        table = database->Tables.Find("t");
        ASSERT_TRUE(table);
        table->LoadFields();
        // With no fields the loop over the columns would pass without testing one.
        ASSERT_GT(table->Fields.Count(), 0u);
    }

    // Asks the server and not the cache, so it shows what an OK really did to the table.
    std::string showCreate()
    {
        TQueryResult result;
        session.OpenQuery("show create table tessaly_ui_form_field.t", result);
        EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
        std::string text;
        if (result.DataSet) {
            result.DataSet->first();
            text = result.DataSet->asString("Create Table");
        }
        FreeResult(result);
        return text;
    }

    TCacheField& field(const char* name)
    {
        TCacheField* found = table->Fields.Find(name);
        EXPECT_TRUE(found) << name;
        return *found;
    }

    TCacheConnection session;
    TCacheTable* table = nullptr;
};

TEST_F(FormFieldTest, OpeningAndOkOnAnUntouchedColumnChangesNothingOnTheServer)
{
    const std::string before = showCreate();
    // Two failed reads would compare equal, so an empty text ends the test here.
    ASSERT_FALSE(before.empty());
    for (const auto& column : table->Fields) {
        TFormField dialog(TFormDialog::TMode::Alter, table->Fields, column.get());
        ASSERT_TRUE(dialog.butOk->isEnabled()) << column->Name;
        EXPECT_TRUE(clickOk(dialog));
        ASSERT_EQ(dialog.result(), QDialog::Accepted)
            << column->Name << ": " << dialog.BuildSQL().toStdString();
        // `before` dates from before the loop, and a check after each OK ties a change to the
        // column that caused it.
        EXPECT_EQ(showCreate(), before) << column->Name << ": " << dialog.BuildSQL().toStdString();
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormFieldTest, ShowsDefaultsAsTypedAndTheFractionalPrecision)
{
    struct Shown {
        const char* column;
        const char* type;
        const char* params;
        const char* defaultText;
    };
    // `b` has an empty default and `p` has none, yet both show an empty text. `z` defaults to the
    // string 'NULL', which appears as typed, and `l` loses the doubled quote: 'x''y' shows as x'y.
    // `f` was declared without a length and shows 11, the display width the server gives a plain
    // int.
    for (const Shown& want :
         {Shown{"a", "varchar", "32", "abc"}, Shown{"b", "varchar", "10", ""},
          Shown{"c", "datetime", "3", "current_timestamp(3)"},
          Shown{"e", "time", "2", "10:00:00.50"}, Shown{"f", "int", "11", "(1 + 2)"},
          Shown{"l", "text", "", "x'y"}, Shown{"o", "varbinary", "16", "q"},
          Shown{"z", "varchar", "5", "NULL"}, Shown{"p", "uuid", "", ""}}) {
        TFormField dialog(TFormDialog::TMode::Alter, table->Fields, &field(want.column));
        EXPECT_EQ(dialog.cbxType->currentText(), QString::fromLatin1(want.type)) << want.column;
        EXPECT_EQ(dialog.edParams->text(), QString::fromLatin1(want.params)) << want.column;
        EXPECT_EQ(dialog.edDefault->text(), QString::fromLatin1(want.defaultText)) << want.column;
    }
    TFormField c(TFormDialog::TMode::Alter, table->Fields, &field("c"));
    EXPECT_TRUE(c.edParams->isEnabled());
    EXPECT_TRUE(c.chkDefault->isChecked());
    EXPECT_FALSE(c.chkNullDefault->isChecked());
    // Fractional seconds have at most six digits, so 7 blocks OK and 6 is the highest value that
    // frees it.
    c.edParams->setText(QStringLiteral("7"));
    EXPECT_FALSE(c.butOk->isEnabled());
    c.edParams->setText(QStringLiteral("6"));
    EXPECT_TRUE(c.butOk->isEnabled());
    // Only the type takes the new precision; the default and `on update` keep their own 3.
    EXPECT_TRUE(c.BuildSQL().contains(QStringLiteral("datetime(6) not null default "
                                                     "current_timestamp(3) on update "
                                                     "current_timestamp(3)")))
        << c.BuildSQL().toStdString();
}

TEST_F(FormFieldTest, OffersTheServersModernTypesAndWritesExpressionDefaultsBare)
{
    // One dialog serves for three types in turn; the name and the ticked default stay as set for
    // the first.
    TFormField dialog(TFormDialog::TMode::Create, table->Fields, nullptr);
    for (const char* type : {"json", "inet6", "uuid", "inet4"})
        EXPECT_GE(dialog.cbxType->findText(QString::fromLatin1(type)), 0) << type;
    dialog.edName->setText(QStringLiteral("added"));
    dialog.cbxType->setCurrentText(QStringLiteral("datetime"));
    dialog.edParams->setText(QStringLiteral("3"));
    dialog.chkDefault->setChecked(true);
    dialog.edDefault->setText(QStringLiteral("current_timestamp(3)"));
    EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("datetime(3) null default "
                                                          "current_timestamp(3)")))
        << dialog.BuildSQL().toStdString();
    dialog.cbxType->setCurrentText(QStringLiteral("int"));
    // Drops the 3 typed for datetime, so that the int is written without a length.
    dialog.edParams->clear();
    // An expression in parentheses is written as it stands; the literal ::1 below must come out in
    // quotes.
    dialog.edDefault->setText(QStringLiteral("(1 + 2)"));
    EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("int null default (1 + 2)")))
        << dialog.BuildSQL().toStdString();
    dialog.cbxType->setCurrentText(QStringLiteral("inet6"));
    dialog.edDefault->setText(QStringLiteral("::1"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.BuildSQL().toStdString();
    EXPECT_NE(showCreate().find("`added` inet6 DEFAULT '::1'"), std::string::npos) << showCreate();
}

} // namespace
