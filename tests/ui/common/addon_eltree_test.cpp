/*
 * Checks how a tree list is refilled in place. A refill runs between BeginUpdate and EndUpdate:
 * rows whose key is already there are updated, new ones are added, and rows not named again
 * disappear. Focus and scroll position have to survive this, and the focus handler is expected
 * once per refill.
 */
#include "ui/common/addon_eltree.h"

#include <QApplication>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A shown two-column list (name, value) too short for its rows, merged by name.
class AddonElTreeTest : public testing::Test {
protected:
    AddonElTreeTest()
    {
        tree.setColumnCount(2);
        tree.resize(300, 200);
        tree.show();
        addon.SetFocusHandler([this] { ++focusCalls; });
    }

    // Names are padded to three digits, so 7 gives row007. The suffix changes the second column
    // but not the key.
    void fill(int rows, const QString& suffix, bool upperCase = false)
    {
        addon.BeginUpdate();
        for (int i = 0; i < rows; ++i) {
            QString name = QStringLiteral("row%1").arg(i, 3, 10, QLatin1Char('0'));
            if (upperCase)
                name = name.toUpper();
            addon.AddOrUpdate({name, QString::number(i) + suffix}, 0, i);
        }
        addon.EndUpdate();
    }

    QTreeWidget tree;
    // The last argument names the key column, so rows are merged by column 0 alone.
    TAddonElTree addon{&tree, {0, 1}, {0}};
    int focusCalls = 0;
};

TEST_F(AddonElTreeTest, RefillWithTheSameKeysKeepsFocusAndScrollPosition)
{
    fill(200, QStringLiteral(" a"));
    QTreeWidgetItem* focused = tree.topLevelItem(150);
    tree.setCurrentItem(focused);
    tree.verticalScrollBar()->setValue(120);
    QApplication::processEvents();
    const int scroll = tree.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    // The first fill and the change of the current item may have called the handler, so counting
    // restarts here.
    focusCalls = 0;

    fill(200, QStringLiteral(" b"));

    // Comparing pointers shows that the old item was reused and not replaced by an equal one.
    EXPECT_EQ(tree.currentItem(), focused);
    EXPECT_EQ(tree.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(focused->text(1), QStringLiteral("150 b"));
    EXPECT_EQ(tree.topLevelItemCount(), 200);
    EXPECT_EQ(focusCalls, 1);
}

TEST_F(AddonElTreeTest, KeysDifferingOnlyInCaseUpdateTheOldRows)
{
    fill(10, QString());
    QTreeWidgetItem* first = tree.topLevelItem(0);
    fill(10, QString(), /*upperCase=*/true);
    EXPECT_EQ(tree.topLevelItemCount(), 10);
    // The key matched without regard to case, so the same item stays and takes over the new
    // spelling.
    EXPECT_EQ(tree.topLevelItem(0), first);
    EXPECT_EQ(first->text(0), QStringLiteral("ROW000"));
}

TEST_F(AddonElTreeTest, EmptyRefillEmptiesTheListAndCallsTheHandlerOnce)
{
    fill(10, QString());
    focusCalls = 0;
    fill(0, QString());
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_EQ(focusCalls, 1);
}

TEST_F(AddonElTreeTest, NewRowsFocusTheFirstAndOddRowsAreShaded)
{
    fill(4, QString());
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
    EXPECT_EQ(tree.topLevelItem(1)->background(0).color(), TAddonElTree::kOddRowColour);
    // Row index 2 is even and has no brush of its own.
    EXPECT_EQ(tree.topLevelItem(2)->background(0).style(), Qt::NoBrush);
}

TEST(AddonElTreeCaseTest, CaseSensitiveKeysKeepTwoRows)
{
    QTreeWidget tree;
    tree.setColumnCount(1);
    // The fourth argument overrides the default comparison, under which these two keys would share
    // one row.
    TAddonElTree addon(&tree, {0}, {0}, Qt::CaseSensitive);
    addon.BeginUpdate();
    addon.AddOrUpdate({QStringLiteral("root")}, 0, 1);
    addon.AddOrUpdate({QStringLiteral("Root")}, 0, 2);
    addon.EndUpdate();
    EXPECT_EQ(tree.topLevelItemCount(), 2);
}

} // namespace
