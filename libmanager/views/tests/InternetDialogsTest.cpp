// The Internet library client's windows driven as a user would, through the
// program's InternetUi with a hook in place of the modal loops.
#include "codewell/views/DialogInternetUi.h"
#include "codewell/views/InternetDialogs.h"

#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>

#include <memory>

namespace kv::codewell {
namespace {

using namespace internet;

// Looks up the program's message text by id as a QString, to compare with widget and message box
// text.
QString text(int id) { return QString::fromStdString(codewellText(id)); }

// An ASSERT in this void helper leaves only the helper. The calling test goes on and records the
// failure.
void clickOk(QDialog& d) {
    auto* box = d.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Ok)->click();
}

// The window gets a fixed place on screen so that the progress dialog's centring can be checked. A
// distance of 2 pixels is allowed for rounding.
TEST(ConnectionProgress, ShownCentredWithoutButtonsAndEscapeAsksToStop) {
    QWidget window;
    window.setGeometry(120, 80, 900, 600);
    window.show();
    DialogInternetUi ui(&window);
    int cancels = 0;
    // The callback counts each request to stop the exchange. It does not close the dialog itself.
    ui.openProgress([&] { ++cancels; });
    ConnectionProgressDialog* progress = ui.progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "Connection Progress");
    EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(progress->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_LE((progress->frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(progress->status().isEmpty());

    ui.setStatus(codewellText(kStatusConnecting));
    EXPECT_EQ(progress->findChild<QLabel*>("status")->text(), "Connecting to server...");
    // The animation turns while the window is up.
    const int first = progress->spinner()->step();
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->spinner()->step() != first; }, 5000));

    // Escape and the window manager's close both ask the exchange to stop;
    // the window stays until the exchange closes it.
    QTest::keyClick(progress, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(progress->isVisible());
    progress->close();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(progress->isVisible());

    // Hiding the dialog also stops the spinner, and showing it again restarts it.
    ui.setProgressVisible(false);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(progress->spinner()->spinning());
    ui.setProgressVisible(true);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->spinner()->spinning());

    // closeProgress drops the dialog. setStatus and setProgressVisible, called after it, must then
    // return without effect rather than reach a dialog that has gone.
    ui.closeProgress();
    EXPECT_EQ(ui.progressDialog(), nullptr);
    // Nothing to show once it has gone.
    ui.setStatus("late");
    ui.setProgressVisible(true);
}

TEST(MessageOfTheDay, ShowsTheRichTextAndTheVersionNoticeOverIt) {
    // The RTF body renders as two paragraphs, "Welcome" and "New remotes: 12". The first fragment
    // is bold because \b comes before Welcome and \b0 after it.
    const std::string motd = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Welcome\\b0\\par New remotes: 12\\par}";
    struct Case {
        ProtocolCheck check;
        int notice;  // 0: none
        const char* button;
    } cases[] = {
        {ProtocolCheck::Current, 0, "Open the Internet Command Library"},
        {ProtocolCheck::NewerAvailable, kMsgInternetNewVersion, "Open the Internet Command Library"},
        {ProtocolCheck::MustUpdate, kMsgInternetMustUpdate, "Close"},
    };
    // Each case uses a fresh DialogInternetUi, so a notice raised in one case cannot show up in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.check));
        DialogInternetUi ui(nullptr);
        QStringList notices;
        QDialog* motdDialog = nullptr;
        QObject* noticeParent = nullptr;
        // The hook stands in for each dialog's modal loop. Message boxes get their text and parent
        // recorded and are closed with OK. The other dialog is the message of the day, which is
        // checked and closed here.
        ui.setDialogHook([&](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                notices << box->text();
                noticeParent = box->parent();
                EXPECT_EQ(box->windowTitle(), "Doziraze Zazoruz Erireda");
                EXPECT_EQ(box->icon(), QMessageBox::Information);
                box->button(QMessageBox::Ok)->click();
                return;
            }
            motdDialog = &d;
            EXPECT_EQ(d.windowTitle(), "Message of the Day");
            auto* browser = d.findChild<QTextBrowser*>("text");
            ASSERT_NE(browser, nullptr);
            EXPECT_TRUE(browser->isReadOnly());
            EXPECT_EQ(browser->toPlainText(), "Welcome\nNew remotes: 12");
            EXPECT_TRUE(browser->document()->begin().begin().fragment().charFormat().font().bold());
            d.show();
            // A version notice appears only after the message of the day is shown, so the test
            // waits for it. When no notice is expected, one pass of events lets any stray notice
            // arrive before the button is clicked.
            if (c.notice)
                EXPECT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
            else
                QCoreApplication::processEvents();
            auto* button = d.findChild<QPushButton*>("button");
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), c.button);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_FALSE(d.isVisible());
        });
        ui.showMessageOfTheDay(motd, c.check);
        ASSERT_NE(motdDialog, nullptr);
        // The notice must be parented to the message of the day dialog, so that it sits over that
        // dialog.
        if (c.notice) {
            EXPECT_EQ(notices, QStringList{text(c.notice)});
            EXPECT_EQ(noticeParent, motdDialog);
        } else {
            EXPECT_TRUE(notices.isEmpty());
        }
    }
}

TEST(InternetLibraryBrowser, LeafShowsItsDetailsAndImportsOthersClear) {
    // Each line holds '#'-separated fields: manufacturer, type, model, file name, size, date,
    // equipment model, remote model, uploader and comments. A '^' in a field is shown as a line
    // break. The Zeta line comes first here, so a tree that lists Acme first proves that it sorts
    // the entries.
    const InternetIndex index = InternetIndex::parse(
        "Zeta#Amp#Z9#z/z9.cml#3#2004-01-02#Z9#ZR#Zed#\n"
        "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n"
        "Acme#DVD#D2#acme/d2.cml#8#2004-05-01#D2#RC-D#Bob#fine\n");
    DialogInternetUi ui(nullptr);
    std::vector<std::string> imported;
    QStringList messages;
    bool failNext = false;
    ui.setDialogHook([&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            messages << box->text();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        EXPECT_EQ(d.windowTitle(), "Internet Command Library");
        auto* tree = d.findChild<QTreeWidget*>("tree");
        auto* import = d.findChild<QPushButton*>("import");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(import->text(), "Import");
        EXPECT_EQ(d.findChild<QPushButton*>("close")->text(), "Close");
        // Sorted at every level, with icons.
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* acme = tree->topLevelItem(0);
        EXPECT_EQ(acme->text(0), "Acme");
        EXPECT_EQ(tree->topLevelItem(1)->text(0), "Zeta");
        ASSERT_EQ(acme->childCount(), 2);
        EXPECT_EQ(acme->child(0)->text(0), "DVD");
        // Acme's second child is TV once the types are sorted, so its only model is X1.
        QTreeWidgetItem* x1 = acme->child(1)->child(0);
        EXPECT_EQ(x1->text(0), "X1");
        EXPECT_FALSE(x1->icon(0).isNull());
        EXPECT_FALSE(acme->icon(0).isNull());
        EXPECT_FALSE(import->isEnabled());

        auto value = [&](const char* name) { return d.findChild<QLabel*>(name)->text(); };
        auto comments = [&] { return d.findChild<QPlainTextEdit*>("comments")->toPlainText(); };
        d.show();
        tree->setCurrentItem(x1);
        EXPECT_EQ(value("fileSize"), "12 KB");
        EXPECT_EQ(value("dateUploaded"), "2004-06-01");
        EXPECT_EQ(value("equipmentModel"), "X1");
        EXPECT_EQ(value("remoteModel"), "RC-5");
        EXPECT_EQ(value("uploader"), "Ann\nShop");
        EXPECT_EQ(comments(), "Works\nwell");
        ASSERT_TRUE(import->isEnabled());
        // The first import hands the selected entry to the callback, which records its file name.
        QTest::mouseClick(import, Qt::LeftButton);
        // A failure that escapes the import is shown; the browser stays.
        failNext = true;
        QTest::mouseClick(import, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());

        // A manufacturer or type is no remote: nothing shown, nothing to import.
        tree->setCurrentItem(acme->child(1));
        for (const char* name : {"fileSize", "dateUploaded", "equipmentModel", "remoteModel", "uploader"})
            EXPECT_TRUE(value(name).isEmpty()) << name;
        EXPECT_TRUE(comments().isEmpty());
        EXPECT_FALSE(import->isEnabled());

        QTest::mouseClick(d.findChild<QPushButton*>("close"), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    ui.browseLibrary(index, [&](const IndexEntry& e) {
        if (failNext) {
            failNext = false;
            throw codewellError(kMsgInternetError, {"Connection refused"});
        }
        imported.push_back(e.fileName);
    });
    // Only the first import is recorded, because the second one threw before recording.
    EXPECT_EQ(imported, std::vector<std::string>{"acme/x1.cml"});
    EXPECT_EQ(messages, QStringList{"The following error occured while accessing the Internet:\n\nConnection refused"});
}

TEST(ExportDescriptionPages, OnePagePerRemoteHeldToTheirLengths) {
    const std::vector<RemoteDescription> given = {RemoteDescription::of("Acme", "TV", "X1"),
                                                  RemoteDescription::of("Borel", "Amp", "B5")};
    DialogInternetUi ui(nullptr);
    QStringList titles;
    ui.setDialogHook([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Export to Internet");
        auto* title = d.findChild<QLabel*>("title");
        auto* equipment = d.findChild<QLineEdit*>("equipmentModel");
        auto* remote = d.findChild<QLineEdit*>("remoteModel");
        auto* comments = d.findChild<LimitedTextEdit*>("comments");
        ASSERT_TRUE(title && equipment && remote && comments);
        d.show();
        titles << title->text();
        // Forty-five characters are typed but only 39 are kept, as the result below shows.
        QTest::keyClicks(equipment, QString(45, QLatin1Char('E')));
        // Stored in a single-byte code page: é becomes 0xE9, the euro sign becomes 0x80, and the
        // character the code page lacks becomes '?'.
        remote->insert(QStringLiteral("Caf\u00e9 \u20ac \u65e5"));  // as typed with an input method
        // Every line end counts two towards the limit, as it is stored.
        comments->setPlainText(QStringLiteral("a\n").repeated(300));
        // OK on the first page stores it and moves to the second remote. The title changes and all
        // the fields are cleared.
        clickOk(d);

        titles << title->text();
        EXPECT_TRUE(equipment->text().isEmpty());
        EXPECT_TRUE(remote->text().isEmpty());
        EXPECT_TRUE(comments->toPlainText().isEmpty());
        QTest::keyClicks(comments, QStringLiteral("short"));
        clickOk(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    std::vector<RemoteDescription> descriptions = given;
    ASSERT_TRUE(ui.describeRemotes(descriptions));
    EXPECT_EQ(titles, (QStringList{"Acme / TV / X1", "Borel / Amp / B5"}));
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0].title, "Acme / TV / X1");
    EXPECT_EQ(descriptions[0].equipmentModel, std::string(39, 'E'));
    EXPECT_EQ(descriptions[0].remoteModel, "Caf\xe9 \x80 ?");
    // 300 lines of "a\n" are stored as "a\r\n", 3 bytes each. The 511-byte limit keeps 170 whole
    // lines (510 bytes) and the "a" of the next one.
    std::string expected;
    for (int i = 0; i < 170; ++i) expected += "a\r\n";
    EXPECT_EQ(descriptions[0].comments, expected + "a");
    EXPECT_EQ(descriptions[0].comments.size(), 511u);
    EXPECT_EQ(descriptions[1].comments, "short");
    EXPECT_TRUE(descriptions[1].equipmentModel.empty());

    // Cancel on any page: nothing is kept.
    for (int pagesDone : {0, 1}) {
        ui.setDialogHook([&](QDialog& d) {
            for (int i = 0; i < pagesDone; ++i) {
                QTest::keyClicks(d.findChild<QLineEdit*>("equipmentModel"), "X");
                clickOk(d);
            }
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        descriptions = given;
        EXPECT_FALSE(ui.describeRemotes(descriptions));
        EXPECT_EQ(descriptions, given);
    }
}

TEST(UserInformation, FilledFromTheStoredValuesAndKeptOnOk) {
    UserInfo stored;
    stored.name = "Ann Maple";
    stored.company = "Maple Audio";
    stored.address = "1 Main St\r\nSpringfield";
    stored.phone = "555-0142";
    stored.email = "ann@example.com";
    // The stored preference selects its row in the list. kShowNameCompany must select row 1.
    stored.showPreference = kShowNameCompany;

    DialogInternetUi ui(nullptr);
    ui.setDialogHook([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Export to Internet");
        bool lead = false;
        for (auto* label : d.findChildren<QLabel*>()) lead |= label->text() == "The following information is optional:";
        EXPECT_TRUE(lead);
        auto line = [&](const char* name) { return d.findChild<QLineEdit*>(name); };
        EXPECT_EQ(line("name")->text(), "Ann Maple");
        EXPECT_EQ(line("company")->text(), "Maple Audio");
        EXPECT_EQ(line("phone")->text(), "555-0142");
        EXPECT_TRUE(line("fax")->text().isEmpty());
        EXPECT_EQ(line("email")->text(), "ann@example.com");
        auto* address = d.findChild<LimitedTextEdit*>("address");
        // The stored CR LF line end is shown as a single line break in the editor.
        EXPECT_EQ(address->toPlainText(), "1 Main St\nSpringfield");
        auto* prefs = d.findChild<QListWidget*>("showPreference");
        ASSERT_EQ(prefs->count(), 3);
        EXPECT_EQ(prefs->item(0)->text(), "None");
        EXPECT_EQ(prefs->item(1)->text(), "Name / Company Only");
        EXPECT_EQ(prefs->item(2)->text(), "All Contact Information");
        EXPECT_TRUE(prefs->item(1)->isSelected());

        d.show();
        // Each field is held to its stored length.
        const struct {
            const char* name;
            int length;
        } limits[] = {{"name", 79}, {"company", 79}, {"phone", 31}, {"fax", 31}, {"email", 255}};
        for (const auto& l : limits) {
            line(l.name)->clear();
            QTest::keyClicks(line(l.name), QString(l.length + 5, QLatin1Char('x')));
            EXPECT_EQ(line(l.name)->text().size(), l.length) << l.name;
        }
        // Text set in one call is also cut. 400 characters become 339.
        address->setPlainText(QString(400, QLatin1Char('y')));
        EXPECT_EQ(address->toPlainText().size(), 339);
        // Clicking the centre of row 2 selects it, which changes the stored preference to kShowAll
        // on OK.
        QTest::mouseClick(prefs->viewport(), Qt::LeftButton, {}, prefs->visualItemRect(prefs->item(2)).center());
        clickOk(d);
    });
    UserInfo info = stored;
    ASSERT_TRUE(ui.editUserInfo(info));
    EXPECT_EQ(info.name, std::string(79, 'x'));
    EXPECT_EQ(info.fax, std::string(31, 'x'));
    EXPECT_EQ(info.email, std::string(255, 'x'));
    EXPECT_EQ(info.address, std::string(339, 'y'));
    EXPECT_EQ(info.showPreference, kShowAll);

    // The list shows the stored preference; nothing is selected for an unset
    // or unknown one, and OK then keeps it unset. Cancel keeps nothing.
    const struct {
        std::uint32_t stored;
        int row;
        std::uint32_t kept;
    } prefs[] = {{kShowUnset, -1, kShowUnset}, {kShowNone, 0, kShowNone}, {kShowAll, 2, kShowAll}, {9, -1, kShowUnset}};
    for (const auto& p : prefs) {
        SCOPED_TRACE(p.stored);
        ui.setDialogHook([&](QDialog& d) {
            const QList<QListWidgetItem*> selected = d.findChild<QListWidget*>("showPreference")->selectedItems();
            EXPECT_EQ(selected.isEmpty() ? -1 : d.findChild<QListWidget*>("showPreference")->row(selected.front()),
                      p.row);
            clickOk(d);
        });
        info = stored;
        info.showPreference = p.stored;
        ASSERT_TRUE(ui.editUserInfo(info));
        EXPECT_EQ(info.showPreference, p.kept);
        // OK without editing the address gives back the stored text with its CR LF, so the line
        // ends survive the round trip through the editor.
        EXPECT_EQ(info.address, stored.address);
    }
    // An edit followed by rejecting the dialog keeps nothing. editUserInfo returns false and the
    // record is left unchanged.
    ui.setDialogHook([](QDialog& d) {
        d.findChild<QLineEdit*>("name")->setText("Someone Else");
        d.reject();
    });
    info = stored;
    EXPECT_FALSE(ui.editUserInfo(info));
    EXPECT_EQ(info, stored);
}

}  // namespace
}  // namespace kv::codewell
