#pragma once

#include <QString>
#include <initializer_list>
#include <string_view>
#include <utility>

class QLabel;
class QObject;
class QTabWidget;
class QTreeWidget;
class QWidget;

// Qt faces of the translation lookups (GetText, GetHint). Every visible text of the program goes
// through these, keyed by the translation group of a window or frame and a control's objectName.

// GetText / GetHint of a dotted key, as QString.
QString TextOf(std::string_view key);
QString HintOf(std::string_view key);
// GetText of `group` + "." + `name`.
QString GroupText(std::string_view group, std::string_view name);
// `format` with each "%s" replaced by `value` (FormatText); safe with any translated text.
QString FormatKey(std::string_view key, const QString& value);

// Translates each control by its objectName under `group`, by kind: an action gets caption and
// hint (tool tip and status tip), a menu its title, a button, check box or radio button its caption
// and hint, a label its text and hint, a group box its caption with one blank before and after.
void TranslateControls(std::string_view group, std::initializer_list<QObject*> controls);
// Sets the caption of `page`'s tab only while that tab is visible.
void SetTabCaption(QTabWidget* tabs, QWidget* page, const QString& text);
// SetTabCaption with the text of `group` + "." + the page's objectName.
void TranslateTab(std::string_view group, QTabWidget* tabs, QWidget* page);
// Each header section's caption and hint from `group` + "." + key, by section position.
void TranslateHeader(QTreeWidget* tree, std::string_view group,
                     std::initializer_list<std::pair<int, const char*>> sections);
// Appends ":" to each label's text; run after the labels were translated.
void AppendColon(std::initializer_list<QLabel*> labels);
