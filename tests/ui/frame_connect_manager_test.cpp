/*
 * Tests the Connection Manager and its profile dialog against profile files in the test's home
 * folder. Profiles are saved to disk before startServices, and the window built afterwards shows
 * them as one tab per host and port with a row per user. The tests then trigger the manager's
 * actions or fill in the dialog, and check the widgets, the message boxes and the files left in
 * the folder.
 */
#include "tests/ui/ui_test_support.h"
#include "ui/connections/form_edit_connection.h"
#include "ui/connections/frame_connect_manager.h"
#include "ui/connections/frame_connect_manager_host_list.h"
#include "ui/shell/form_main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

namespace {

TConnectionRec profileOf(const char* host, int port, const char* user, const char* database = "")
{
    TConnectionRec rec;
    rec.Host = host;
    rec.Port = port;
    rec.UserName = user;
    rec.Database = database;
    return rec;
}

class ConnectManagerTest : public UiTest {
protected:
    // Writes through a short-lived store of its own, so the profile is on disk before the services
    // start.
    void save(const TConnectionRec& rec)
    {
        TConnections store(profileFolderPath(), vault);
        store.SaveProfile(rec);
    }
    std::string profileFolderPath() const { return homeFile("connections"); }

    TPasswordVault vault{homeFile("profile.key"), false};
};

TEST_F(ConnectManagerTest, DeletingTheLastProfileHidesTheTabsAndDisablesTheCommands)
{
    save(profileOf("db1", 3306, "root"));
    startServices();
    TFormMain window(services());
    TFrameConnectManager* manager = window.ConnectManager();
    ASSERT_EQ(manager->PageControl()->count(), 1);
    EXPECT_TRUE(manager->actDelete->isEnabled());

    // The reply to the confirmation has to be set before the action runs, because trigger()
    // returns only after the question has been dealt with.
    answer = QMessageBox::Yes;
    manager->actDelete->trigger();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Question);
    EXPECT_EQ(manager->PageControl()->count(), 0);
    // isHidden() reports an explicit hide, whereas isVisible() would be false anyway in a window
    // that was never shown.
    EXPECT_TRUE(manager->PageControl()->isHidden());
    EXPECT_FALSE(manager->actConnect->isEnabled());
    EXPECT_FALSE(manager->actEdit->isEnabled());
    EXPECT_FALSE(manager->actDelete->isEnabled());
    EXPECT_TRUE(std::filesystem::is_empty(profileFolderPath()));
}

TEST_F(ConnectManagerTest, NewProfileStartsWithHostAndPortOfTheTabOnTop)
{
    save(profileOf("db1", 3310, "root"));
    save(profileOf("db2", 3306, "root"));
    startServices();
    TFormMain window(services());
    TFrameConnectManager* manager = window.ConnectManager();
    QTabWidget* tabs = manager->PageControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("db1 (3310)"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("db2"));

    // Both tabs differ in host and port, so selecting the first proves where the dialog's values
    // come from. The user name is not carried over.
    tabs->setCurrentIndex(0);
    std::unique_ptr<TFormEditConnection> dialog = manager->CreateProfileDialog(false);
    EXPECT_EQ(dialog->edAddress->text(), QStringLiteral("db1"));
    EXPECT_EQ(dialog->edPort->value(), 3310);
    EXPECT_EQ(dialog->edLogin->text(), QString());
    EXPECT_EQ(dialog->cbxCharset->currentIndex(), 0);
    EXPECT_EQ(dialog->cbxCharset->itemText(1), QStringLiteral("utf8mb4"));
}

TEST_F(ConnectManagerTest, UserNamesDifferingInCaseAreTwoRowsAndHostsShareATab)
{
    save(profileOf("WWW.DbHost", 3306, "root"));
    save(profileOf("dbhost", 3306, "Root"));
    save(profileOf("dbhost", 3307, "root"));
    startServices();
    TFormMain window(services());
    QTabWidget* tabs = window.ConnectManager()->PageControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("dbhost"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("dbhost (3307)"));
    auto* list = static_cast<TFrameConnectManagerHostList*>(tabs->widget(0));
    EXPECT_EQ(list->Tree()->topLevelItemCount(), 2);
}

TEST_F(ConnectManagerTest, ToolbarActionsHaveIcons)
{
    startServices();
    TFormMain window(services());
    auto* toolbar = window.ConnectManager()->findChild<QToolBar*>(QStringLiteral("tbConnections"));
    ASSERT_TRUE(toolbar);
    for (QAction* action : toolbar->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull())
                << action->objectName().toStdString();
        }
    }
}

// Types `text` into `widget` key by key, as the user would.
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // The key code is 0 because the text alone carries the character. sendEvent delivers at
        // once, so the widget's text is up to date when the function returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

TEST_F(ConnectManagerTest, PortTakesOnlyNumbersFromOneTo65535)
{
    startServices();
    TFormMain window(services());
    std::unique_ptr<TFormEditConnection> dialog =
        window.ConnectManager()->CreateProfileDialog(false);
    EXPECT_EQ(dialog->edPort->minimum(), 1);
    EXPECT_EQ(dialog->edPort->maximum(), 65535);
    dialog->edAddress->setText(QStringLiteral("db9"));
    dialog->edPort->selectAll();
    // The letters and the semicolon are refused one by one while the digits 3, 3, 1 and 0 get
    // through, which leaves 3310.
    typeInto(dialog->edPort, QStringLiteral("3a3x1;0"));
    EXPECT_EQ(dialog->edPort->text(), QStringLiteral("3310"));
    dialog->edPort->selectAll();
    typeInto(dialog->edPort, QStringLiteral("99999"));
    // Only the upper limit is checked, so it doesn't matter which of the five keystrokes is
    // refused.
    EXPECT_LE(dialog->edPort->text().toInt(), 65535);
    // Puts back a known port, because the profile's file name is made of host and port:
    // db9(3310).xml.
    dialog->edPort->setValue(3310);
    dialog->butOK->click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(homeFile("connections/db9(3310).xml")));
}

} // namespace
