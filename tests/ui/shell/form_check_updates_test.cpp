/*
 * Drives the update window without a real update server. Most tests hand a filled TUpdateInfo
 * straight to ShowResult and read back the page, labels and button state it leaves; one goes
 * through Start and a fetch that must fail. A download needs ShowResult first, since that call
 * supplies the address, and its end is seen through a signal counted by a QSignalSpy. Widgets are
 * found by object name, so renaming one in the form breaks these tests. The last test looks at the
 * link in the about box.
 */
#include "core/shell/language.h"
#include "tests/ui/ui_test_support.h"
#include "ui/shell/form_about.h"
#include "ui/shell/form_check_updates.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using TKind = TUpdateInfo::TKind;

struct ResultCase {
    const char* name;
    TKind kind;
    // In bytes; with 0 the title is expected alone, without a size in brackets.
    uint64_t size;
    std::string url;
    // The test copies this into both message and error, so a row need not say which of the two its
    // kind reads.
    std::string message; // "noupdates" message or error
    const char* page;
    // labMessage on pageInfo, labStatus on pageStatus (a prefix)
    QString shown;
    bool downloadEnabled;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormCheckUpdatesTest : public UiTest {
protected:
    // Searches the form's whole widget tree for a child of type T with this object name. A missing
    // widget is recorded as a failure and null is returned: ASSERT_NE cannot be used here, because
    // it needs a function returning void.
    template <class T> T* child(TFormCheckUpdates& form, const char* name)
    {
        T* found = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

class FormCheckUpdatesResultTest : public FormCheckUpdatesTest,
                                   public testing::WithParamInterface<ResultCase> {};

TEST_P(FormCheckUpdatesResultTest, ShowsWhatTheDescriptionSaid)
{
    startServices();
    const ResultCase& c = GetParam();
    TFormCheckUpdates form(TUpdateSettings{});
    TUpdateInfo info;
    info.kind = c.kind;
    info.title = "Tessaly 2.5";
    info.size = c.size;
    info.url = c.url;
    // A SHA-256 sum written in hex has 64 digits. Every row gets the same one, so among the
    // new-version rows it is the url that decides whether the download is offered.
    info.sha256 = std::string(64, 'a');
    info.message = c.message;
    info.error = c.message;
    info.comment = "Faster.";
    form.ShowResult(info);
    auto* pages = child<QStackedWidget>(form, "nbPages");
    // Stops here on a missing widget, because the next line dereferences the pointer.
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(c.page));
    // A new version is compared in full, so a stray size after the title would fail. The other
    // kinds are compared by prefix, which leaves the form free to add details after the fixed
    // sentence.
    if (c.kind == TKind::NewVersion)
        EXPECT_EQ(child<QLabel>(form, "labMessage")->text(), c.shown);
    else
        EXPECT_TRUE(child<QLabel>(form, "labStatus")->text().startsWith(c.shown))
            << child<QLabel>(form, "labStatus")->text().toStdString();
    // Checked for every kind: the button is expected to work only for a new version with an https
    // address, and to be disabled for an empty or plain http one.
    EXPECT_EQ(child<QPushButton>(form, "butDownload")->isEnabled(), c.downloadEnabled);
}

// The size in the first row is 1258291 / 1048576 = 1.19999..., shown as 1.2 MB. The lambda turns
// each row's name into the test's suffix, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Results, FormCheckUpdatesResultTest,
    testing::Values(ResultCase{"newer_with_size", TKind::NewVersion, 1258291,
                               "https://example.org/t.deb", "", "pageInfo",
                               QStringLiteral("Tessaly 2.5 (1.2 MB)"), true},
                    ResultCase{"newer_without_size", TKind::NewVersion, 0,
                               "https://example.org/t.deb", "", "pageInfo",
                               QStringLiteral("Tessaly 2.5"), true},
                    ResultCase{"newer_without_url", TKind::NewVersion, 0, "", "", "pageInfo",
                               QStringLiteral("Tessaly 2.5"), false},
                    ResultCase{"newer_over_http", TKind::NewVersion, 0, "http://example.org/t.deb",
                               "", "pageInfo", QStringLiteral("Tessaly 2.5"), false},
                    ResultCase{"no_updates_message", TKind::NoUpdates, 0, "", "Nothing new.",
                               "pageStatus", QStringLiteral("Nothing new."), false},
                    ResultCase{"no_updates_default", TKind::NoUpdates, 0, "", "", "pageStatus",
                               QStringLiteral("You are using the latest version."), false},
                    ResultCase{"invalid", TKind::Invalid, 0, "", "broken", "pageStatus",
                               QStringLiteral("The update information could not be read."), false}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

struct MarkupCase {
    const char* name;
    TKind kind;
    bool download; // start a download (its label names the title)
};

class FormCheckUpdatesMarkupTest : public FormCheckUpdatesTest,
                                   public testing::WithParamInterface<MarkupCase> {};

// Every text of the description goes into the window as it is: markup in it is shown, never read.
TEST_P(FormCheckUpdatesMarkupTest, ShowsTheServersTextsAsPlainText)
{
    startServices();
    const MarkupCase& c = GetParam();
    // Would show as an image and bold text if a label took it for rich text.
    const std::string markup = "<img src=\"file:///nowhere.png\"><b>2.5</b>";
    TFormCheckUpdates form(TUpdateSettings{});
    TUpdateInfo info;
    info.kind = c.kind;
    info.title = markup;
    info.comment = markup;
    info.message = markup;
    info.error = markup;
    // Port 1 on the local machine, where no server is expected, so the download fails quickly
    // without reaching the network.
    info.url = "https://127.0.0.1:1/t.deb";
    info.sha256 = std::string(64, 'a');
    form.ShowResult(info);
    // Set up before the download starts, so that the signal is counted even if it comes at once.
    QSignalSpy finished(&form, &TFormCheckUpdates::downloadFinished);
    if (c.download)
        form.StartDownload(QString::fromStdString(homeFile("t.deb")));
    int shown = 0;
    // Goes through all labels instead of named ones, so a label added later that shows one of
    // these texts is covered too.
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->text().contains(QString::fromStdString(markup)))
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    // Without this the test would pass when no label showed the text at all, as the loop would
    // have checked nothing.
    EXPECT_GT(shown, 0);
    if (c.download) {
        // Lets the download end before the form and the spy are destroyed at the end of the scope.
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, FormCheckUpdatesMarkupTest,
                         testing::Values(MarkupCase{"TitleAndComment", TKind::NewVersion, false},
                                         MarkupCase{"NoUpdatesMessage", TKind::NoUpdates, false},
                                         MarkupCase{"Error", TKind::Invalid, false},
                                         MarkupCase{"DownloadTitle", TKind::NewVersion, true}),
                         [](const testing::TestParamInfo<MarkupCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FormCheckUpdatesTest, AFailedFetchShowsTheError)
{
    startServices();
    TUpdateSettings settings;
    // The plain http scheme is what the expected "only https" text below refers to.
    settings.server = "http://127.0.0.1:1";
    TFormCheckUpdates form(settings);
    QSignalSpy finished(&form, &TFormCheckUpdates::checkFinished);
    form.Start();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    const QString status = child<QLabel>(form, "labStatus")->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("The update information could not be read.")));
    EXPECT_TRUE(status.contains(QStringLiteral("only https"))) << status.toStdString();
}

TEST_F(FormCheckUpdatesTest, AFailedDownloadSaysSoAndKeepsNothing)
{
    startServices();
    TFormCheckUpdates form(TUpdateSettings{});
    TUpdateInfo info;
    info.kind = TKind::NewVersion;
    info.title = "Tessaly 2.5";
    info.url = "https://127.0.0.1:1/t.deb";
    info.sha256 = std::string(64, 'a');
    form.ShowResult(info);
    QSignalSpy finished(&form, &TFormCheckUpdates::downloadFinished);
    const std::string target = homeFile("t.deb");
    form.StartDownload(QString::fromStdString(target));
    // Read before waiting for the end, while the download is still under way. QProgressBar shows a
    // busy indicator when minimum and maximum are both 0.
    EXPECT_EQ(child<QProgressBar>(form, "pbDownload")->maximum(), 0); // no size: indeterminate
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(child<QLabel>(form, "labDownload")
                    ->text()
                    .startsWith(QStringLiteral("The download failed; nothing was kept.")));
    // The button is usable again after the failure, so the user can try once more.
    EXPECT_TRUE(child<QPushButton>(form, "butDownload")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FormCheckUpdatesTest, TheAboutBoxLinksToTheCheck)
{
    startServices();
    TFormAbout about;
    auto* link = about.findChild<QLabel*>(QStringLiteral("labCheckForUpdates"));
    ASSERT_TRUE(link);
    // isHidden tells whether the label itself was hidden; isVisible would be false here anyway,
    // because the test does not show the box.
    EXPECT_FALSE(link->isHidden());
    EXPECT_EQ(link->text(), QStringLiteral("(<a href=\"#updates\">Check for Updates</a>)"));
}

} // namespace
