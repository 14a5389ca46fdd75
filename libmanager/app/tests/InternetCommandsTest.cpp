// The Remote menu's Internet commands on the main window: when they can be
// chosen, what an exchange is given, and Export's choice of remotes.
#include "ShellFixture.h"

#include "codewell/app/LibraryWindow.h"

namespace kv::codewell::test {
namespace {

// Records what the exchange would have shown.
class RecordingInternetUi : public internet::InternetUi {
public:
    QStringList calls;
    void openProgress(std::function<void()>) override { calls << "openProgress"; }
    void setProgressVisible(bool) override {}
    void setStatus(const std::string&) override {}
    void closeProgress() override { calls << "closeProgress"; }
    void showMessage(const kv::Message& m, MessageIcon) override { calls << QString::number(m.id); }
    void showMessageOfTheDay(const std::string&, internet::ProtocolCheck) override { calls << "motd"; }
    void browseLibrary(const internet::InternetIndex&, const std::function<void(const internet::IndexEntry&)>&) override {
        calls << "browse";
    }
    bool describeRemotes(std::vector<internet::RemoteDescription>&) override {
        calls << "describe";
        return false;
    }
    bool editUserInfo(internet::UserInfo&) override {
        calls << "userInfo";
        return false;
    }
};

class ExportChoiceUi : public ScriptedLibraryUi {
public:
    std::vector<std::vector<ircode::RemoteKey>> offered;
    std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) override {
        offered.push_back(all);
        return {};
    }
};

TEST_F(CodewellTest, InternetCommandsNeedALibraryAndTakeTheConfiguredAddress) {
    for (CommandId id : {CommandId::RemoteImportInternet, CommandId::RemoteExportInternet})
        EXPECT_FALSE(frame->action(id)->isEnabled()) << commandEntry(id).text;
    ASSERT_NE(frame->openLibrary(makeLibrary("codes.cml")), nullptr);
    // A library without remotes may still receive some.
    for (CommandId id : {CommandId::RemoteImportInternet, CommandId::RemoteExportInternet})
        EXPECT_TRUE(frame->action(id)->isEnabled()) << commandEntry(id).text;

    internet::ExchangeOptions options = frame->internetOptions();
    EXPECT_EQ(options.configUrl, internet::kDefaultConfigUrl);
    EXPECT_EQ(options.userInfoStore, &app->settings().store());
    ASSERT_TRUE(app->settings().WriteSettingString(internet::kConfigUrlSubKey, internet::kConfigUrlValue,
                                                   "http://127.0.0.1:8080/irlib/library.ini", false));
    EXPECT_EQ(frame->internetOptions().configUrl, "http://127.0.0.1:8080/irlib/library.ini");
}

TEST_F(CodewellTest, ExportToInternetOffersEveryRemoteAndStopsWithNoneChosen) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}},
                                                  {"Borel", "Amp", "B5", {function("Mute")}}});
    auto choice = std::make_unique<ExportChoiceUi>();
    ExportChoiceUi* asked = choice.get();
    frame->setLibraryUi(std::move(choice));
    auto internetUi = std::make_unique<RecordingInternetUi>();
    RecordingInternetUi* shown = internetUi.get();
    frame->setInternetUi(std::move(internetUi));
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);

    frame->action(CommandId::RemoteExportInternet)->trigger();
    ASSERT_EQ(asked->offered.size(), 1u);
    QStringList offered;
    for (const ircode::RemoteKey& k : asked->offered[0])
        offered << QString::fromStdString(k.manufacturer + "/" + k.type + "/" + k.model);
    EXPECT_EQ(offered, (QStringList{"Acme/TV/T1", "Borel/Amp/B5"}));
    // No exchange: nothing shown, nothing said, the library as it was.
    EXPECT_TRUE(shown->calls.isEmpty()) << shown->calls.join(",").toStdString();
    EXPECT_TRUE(asked->messages.empty());
    EXPECT_EQ(window->document().library().remotes().size(), 2u);
}

}  // namespace
}  // namespace kv::codewell::test
