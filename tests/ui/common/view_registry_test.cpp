/*
 * Registers two views and checks their order, the lookup by id and the refusal of bad ids.
 */
#include "ui/common/view_registry.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(ViewRegistryTest, KeepsTheOrderOfRegistrationAndRefusesABadId)
{
    TViewRegistry registry;
    registry.Register({.id = "first", .command = "actFirst"});
    registry.Register({.id = "second", .command = "actSecond", .separatorBefore = true});
    ASSERT_EQ(registry.Views().size(), 2u);
    EXPECT_EQ(registry.Views()[1].command, "actSecond");
    EXPECT_EQ(registry.IndexOf("first"), 0);
    EXPECT_EQ(registry.IndexOf("second"), 1);
    EXPECT_EQ(registry.IndexOf("third"), -1);

    // A duplicate id and an empty one both throw, and the size of 2 afterwards shows that neither
    // left an entry behind.
    EXPECT_THROW(registry.Register({.id = "first"}), std::invalid_argument);
    EXPECT_THROW(registry.Register({.id = ""}), std::invalid_argument);
    EXPECT_EQ(registry.Views().size(), 2u);
}

} // namespace
