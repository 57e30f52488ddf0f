#include "ui/common/theme_icon.h"

#include <QString>

// The icons live in a static library: their resource is registered by name before first use.
// Q_INIT_RESOURCE declares the registration function, so it runs outside any namespace.
static void registerIcons()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

QIcon ThemeIcon(const char* themeName, const char* fallback)
{
    registerIcons();
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(fallback));
    return QIcon::fromTheme(QLatin1String(themeName), QIcon(path));
}
