#pragma once

// What the source files of the dump wizard (TFormDump) share and nothing else uses.

#include <QString>
#include <string>

namespace {

constexpr const char* kGroup = "form_dump";
// The data roles of an object's tree item: its kind and its cache object.
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

template <class T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(QString::fromLatin1(name));
    return widget;
}

// A std::string as a QString (inline: a file that includes this need not use it).
inline QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace
