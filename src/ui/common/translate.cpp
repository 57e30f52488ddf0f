/*
 * Connects the translation lookups to Qt widgets. Keys have the form "group.name", where the name
 * is mostly a control's objectName, so renaming a control also changes the key it is looked up by.
 * The functions set texts anew on each call and can be repeated after a language switch, except
 * AppendColon, which adds to the text that is there.
 */
#include "ui/common/translate.h"

#include "core/shell/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

std::string keyOf(std::string_view group, std::string_view name)
{
    std::string key(group);
    key += '.';
    key += name;
    return key;
}

void setHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

} // namespace

QString TextOf(std::string_view key)
{
    return QString::fromStdString(GetText(key));
}

QString HintOf(std::string_view key)
{
    return QString::fromStdString(GetHint(key));
}

QString GroupText(std::string_view group, std::string_view name)
{
    return TextOf(keyOf(group, name));
}

QString FormatKey(std::string_view key, const QString& value)
{
    return QString::fromStdString(FormatText(GetText(key), value.toStdString()));
}

void TranslateControls(std::string_view group, std::initializer_list<QObject*> controls)
{
    for (QObject* control : controls) {
        // A null entry is skipped, so a caller may list controls that it did not create.
        if (!control)
            continue;
        const std::string key = keyOf(group, control->objectName().toStdString());
        const QString text = TextOf(key);
        const QString hint = HintOf(key);
        if (auto* action = qobject_cast<QAction*>(control)) {
            action->setText(text);
            // Without a hint the tool tip is the caption without its shortcut marks: "&Open" gives
            // "Open". The status tip stays empty then.
            action->setToolTip(hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint);
            action->setStatusTip(hint);
        } else if (auto* menu = qobject_cast<QMenu*>(control)) {
            menu->setTitle(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(text);
            setHint(button, hint);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
            setHint(label, hint);
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            box->setTitle(QLatin1Char(' ') + text + QLatin1Char(' '));
        }
    }
}

void SetTabCaption(QTabWidget* tabs, QWidget* page, const QString& text)
{
    const int index = tabs->indexOf(page);
    // indexOf gives -1 for a page that is not in `tabs`, and the call then does nothing.
    if (index >= 0 && tabs->isTabVisible(index))
        tabs->setTabText(index, text);
}

void TranslateTab(std::string_view group, QTabWidget* tabs, QWidget* page)
{
    SetTabCaption(tabs, page, GroupText(group, page->objectName().toStdString()));
}

void TranslateHeader(QTreeWidget* tree, std::string_view group,
                     std::initializer_list<std::pair<int, const char*>> sections)
{
    QTreeWidgetItem* header = tree->headerItem();
    for (const auto& [section, name] : sections) {
        const std::string key = keyOf(group, name);
        header->setText(section, TextOf(key));
        header->setToolTip(section, HintOf(key));
    }
}

void AppendColon(std::initializer_list<QLabel*> labels)
{
    // A second run without a new translation in between would give "Port::".
    for (QLabel* label : labels)
        label->setText(label->text() + QLatin1Char(':'));
}
