#pragma once

#include <QIcon>

// The desktop theme's icon named `themeName` (freedesktop icon naming), else the program's own
// icon ":/icons/<fallback>.svg" (data/icons). Never null for a fallback the program ships.
QIcon ThemeIcon(const char* themeName, const char* fallback);
