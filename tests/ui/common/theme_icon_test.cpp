#include "ui/common/theme_icon.h"

#include <QPixmap>
#include <gtest/gtest.h>

namespace {

class OwnIconTest : public testing::TestWithParam<const char*> {};

// The program's own icon stands in when the theme has none of that name, and it draws.
TEST_P(OwnIconTest, DrawsWhenTheThemeHasNone)
{
    const QIcon icon = ThemeIcon("tessaly-no-such-theme-icon", GetParam());
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
}

INSTANTIATE_TEST_SUITE_P(Icons, OwnIconTest,
                         testing::Values("new", "edit", "delete", "connect", "refresh", "clear",
                                         "open", "save", "run", "stop", "copy", "find", "structure",
                                         "up", "down", "first", "previous", "next", "last", "all",
                                         "split"));

} // namespace
