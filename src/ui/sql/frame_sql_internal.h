#pragma once

// What the source files of the SQL view (TFrameSQL) share and nothing else uses.

#include "ui/common/translate.h"

#include <QString>

namespace {

// The name of a tab that holds no file (inline: a file that includes this need not use it).
inline QString untitled()
{
    return TextOf("frame_sql.strUntitled");
}

} // namespace
