/*
 * Checks how an XML catalogue of SQL functions becomes an ordered list of groups, and which
 * catalogue file is chosen. Group names that start with "::" are keys, resolved through a lookup
 * function the caller supplies, so the tests can use a stub instead of real translations. Parsing
 * is tested on literal texts, reading on files in a temporary folder, and the path search together
 * with the catalogue in the source tree.
 */
#include "core/shell/function_catalog.h"
#include "tests/core/shell/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Knows the key "known"; any other key comes back with the marker of a missing text.
std::string lookup(std::string_view key)
{
    if (key == "known")
        return "Known group";
    // A known key with an empty text, as opposed to an unknown one that returns its marker; a
    // group is left out in both cases.
    if (key == "blank")
        return {};
    return "::" + std::string(key);
}

// Reduces the groups to their captions, so that one comparison shows both the order and any group
// left out or added.
std::vector<std::string> captions(const std::vector<TSqlFunctionGroup>& groups)
{
    std::vector<std::string> out;
    for (const auto& group : groups)
        out.push_back(group.Caption);
    return out;
}

TEST(FunctionCatalogTest, ReadsElementsWithoutRegardToCaseAndTrimsValues)
{
    // Functions are collected only from function elements inside group elements: "other" is
    // skipped, and so is "something" with the function it contains. String therefore ends with two
    // entries.
    const auto groups = ParseFunctionCatalog(R"xml(<?xml version="1.0"?>
<Catalogue>
  <GROUP NAME="  String  ">
    <Function Name=" concat " VALUE="  concat(str1, str2)  "/>
    <other name="ignored" value="x"/>
    <function name="lower" value="lower(str)"/>
  </GROUP>
  <something name="not a group"><function name="f" value="f()"/></something>
  <group name="Numeric"><function name="abs" value="abs(x)"/></group>
</Catalogue>)xml",
                                             lookup);
    ASSERT_EQ(captions(groups), (std::vector<std::string>{"String", "Numeric"}));
    ASSERT_EQ(groups[0].Functions.size(), 2u);
    EXPECT_EQ(groups[0].Functions[0].Name, "concat");
    EXPECT_EQ(groups[0].Functions[0].Value, "concat(str1, str2)");
    EXPECT_EQ(groups[0].Functions[1].Value, "lower(str)");
    EXPECT_EQ(groups[1].Functions[0].Value, "abs(x)");
}

TEST(FunctionCatalogTest, ResolvesKeysAndLeavesOutGroupsWithoutCaption)
{
    // Six groups go in and two come out. For "::known" the lookup receives "known" without the
    // marker; the unknown, blank, all-space and absent names yield no usable caption, and their
    // functions go with them.
    const auto groups = ParseFunctionCatalog(R"xml(<functions>
  <group name="::known"><function name="a" value="a()"/></group>
  <group name="::unknown"><function name="b" value="b()"/></group>
  <group name="::blank"><function name="c" value="c()"/></group>
  <group name="   "><function name="d" value="d()"/></group>
  <group><function name="e" value="e()"/></group>
  <group name="Plain"><function name="f" value="f()"/></group>
</functions>)xml",
                                             lookup);
    ASSERT_EQ(captions(groups), (std::vector<std::string>{"Known group", "Plain"}));
    EXPECT_EQ(groups[0].Functions[0].Name, "a");
    EXPECT_EQ(groups[1].Functions[0].Name, "f");
}

TEST(FunctionCatalogTest, MissingOrBrokenFileGivesNoGroups)
{
    TTempFolder folder;
    EXPECT_TRUE(ReadFunctionCatalog(folder / "none.xml", lookup).empty());
    // The group opened here is never closed, and the result is empty rather than a partial list.
    writeTestFile(folder / "broken.xml", "<functions><group name=\"x\">");
    EXPECT_TRUE(ReadFunctionCatalog(folder / "broken.xml", lookup).empty());
}

TEST(FunctionCatalogTest, ShippedCatalogueHasItsGroupsAsKeys)
{
    TTempFolder folder;
    // The temporary home has no catalogue, so the search moves on from the program's path, here
    // build/x below the source folder, to the data folder of the source tree. The program file
    // itself need not exist.
    const std::string path =
        functionCatalogPath(folder.path(), std::string(TESSALY_SOURCE_DIR) + "/build/x/tessaly");
    EXPECT_EQ(path, std::string(TESSALY_SOURCE_DIR) + "/data/sql_functions.xml");
    // Returning the key unchanged makes each caption show its raw key, so a group with a literal
    // caption in the catalogue would fail the prefix check below.
    const auto groups =
        ReadFunctionCatalog(path, [](std::string_view key) { return std::string(key); });
    ASSERT_GE(groups.size(), 10u);
    for (const auto& group : groups) {
        EXPECT_EQ(group.Caption.rfind("frame_sql_functions.", 0), 0u) << group.Caption;
        EXPECT_FALSE(group.Functions.empty()) << group.Caption;
        for (const auto& function : group.Functions)
            EXPECT_FALSE(function.Name.empty() || function.Value.empty()) << group.Caption;
    }
}

TEST(FunctionCatalogTest, HomeCatalogueComesFirst)
{
    TTempFolder folder;
    writeTestFile(folder / "sql_functions.xml", "<functions/>");
    // The source tree's catalogue is reachable from this program path too, so the result shows
    // that the home is searched first.
    EXPECT_EQ(functionCatalogPath(folder.path(), std::string(TESSALY_SOURCE_DIR) + "/build/x"),
              std::filesystem::path(folder / "sql_functions.xml").string());
}

} // namespace
