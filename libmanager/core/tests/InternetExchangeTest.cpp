// The Internet exchange against the simulated library server (a real
// process on a loopback port), with an InternetUi that answers from a script
// and records what it was shown: importing a served remote, the index as the
// browser gets it, an accepted export as the server stored it, and each way
// the exchange can fail, after which the library file is byte-identical and
// no temporary file is left.
#include "codewell/LibraryCommands.h"
#include "codewell/Messages.h"
#include "codewell/internet/InternetExchange.h"
#include "codewell/internet/InternetMessages.h"
#include "desktop/SettingsStore.h"
#include "ircode/HexText.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::codewell::internet {
namespace {

namespace fs = std::filesystem;
using ircode::Library;
using ircode::LibraryDocument;
using ircode::RemoteKey;
using ircode::RemoteRecord;

// Joins a key's three parts with '/' so imported and expected remotes can be compared and printed
// as single strings.
std::string name(const RemoteKey& k) { return k.manufacturer + "/" + k.type + "/" + k.model; }

// Builds a remote with a single function named "Power", decoded from the given hex text.
RemoteRecord remote(const RemoteKey& key, const std::string& code) {
    RemoteRecord r{key.manufacturer, key.type, key.model, {}};
    auto f = ircode::readHexText(code);
    f.name = "Power";
    r.functions.push_back(f);
    return r;
}

// A fatal ASSERT in this void helper only returns from the helper, so the calling test goes on
// after a failure here. The Library is closed when this function returns, before any later code
// opens the same file.
void makeLibrary(const std::string& path, const std::vector<RemoteRecord>& remotes) {
    ASSERT_TRUE(Library::create(path, 0));
    Library lib(path, ircode::kOpenReadWrite, false);
    for (const RemoteRecord& r : remotes) ASSERT_TRUE(lib.write(r));
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The file is written in binary mode and truncated, so the server sends these bytes exactly,
    // with no line-ending changes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The two served remotes have different codes, so importing the wrong file would show up when the
// packed bytes are compared.
const RemoteRecord kServedX1 = remote({"Acme", "TV", "X1"}, "0000 006D 0000 0002 0156 00AB 0015 0040");
const RemoteRecord kServedZ9 = remote({"Zeta", "VCR", "Z9"}, "0000 0070 0000 0002 0150 00A0 0016 0041");

// What the exchange showed and asked, and the answers it gets.
class ScriptedInternetUi : public InternetUi {
public:
    // Progress-window calls are recorded in order, together with each message of the day. Tests
    // compare the whole sequence against the expected one.
    std::vector<std::string> events;  // "open", "hide", "show", "close", "motd"
    std::vector<std::string> statuses;
    std::vector<int> messages;
    std::vector<std::string> messageTexts;
    std::vector<std::pair<std::string, ProtocolCheck>> motds;
    std::optional<InternetIndex> browsed;
    std::vector<std::string> toImport;  // file names chosen in the browser, in turn
    // Runs for each non-empty status. The failure test uses it to cancel at a chosen phase.
    std::function<void(const std::string&)> onStatus;
    // Holds the callback handed to openProgress. Calling it is how a test plays a user pressing
    // Cancel.
    std::function<void()> cancelProgress;
    // These two answers are what describeRemotes and editUserInfo return. Setting one to false
    // plays a user cancelling that dialog.
    bool describeAnswer = true;
    bool userInfoAnswer = true;
    std::vector<RemoteDescription> describedGiven;
    UserInfo userInfoGiven;

    void openProgress(std::function<void()> cancel) override {
        events.push_back("open");
        cancelProgress = std::move(cancel);
    }
    void setProgressVisible(bool visible) override { events.push_back(visible ? "show" : "hide"); }
    void setStatus(const std::string& text) override {
        // Empty status texts are dropped, so statuses holds only text that was actually shown.
        if (text.empty()) return;
        statuses.push_back(text);
        if (onStatus) onStatus(text);
    }
    void closeProgress() override { events.push_back("close"); }
    void showMessage(const Message& m, MessageIcon) override {
        messages.push_back(m.id);
        // The rendered text is kept next to the id so that a failed expectation can print what the
        // user would have read.
        messageTexts.push_back(codewellMessages().text(m));
    }
    void showMessageOfTheDay(const std::string& text, ProtocolCheck check) override {
        events.push_back("motd");
        motds.emplace_back(text, check);
    }
    // Stores a copy of the index for later checks. Then, for each requested file name in order, it
    // searches the whole tree and imports every entry with that name. A name that is not in the
    // index is skipped without any error.
    void browseLibrary(const InternetIndex& index, const std::function<void(const IndexEntry&)>& import) override {
        browsed = index;
        for (const std::string& file : toImport)
            for (const auto& m : index.manufacturers())
                for (const auto& t : m.types)
                    for (const auto& e : t.remotes)
                        if (e.fileName == file) import(e);
    }
    bool describeRemotes(std::vector<RemoteDescription>& d) override {
        describedGiven = d;
        // Numbers start at 1, so the first remote gets EQ-1 and "remote 1". The export test reads
        // these values back from the submission the server stored, which checks that the order was
        // kept.
        for (std::size_t i = 0; i < d.size(); ++i) {
            d[i].equipmentModel = "EQ-" + std::to_string(i + 1);
            d[i].remoteModel = "RC-" + std::to_string(i + 1);
            d[i].comments = "remote " + std::to_string(i + 1);
        }
        return describeAnswer;
    }
    bool editUserInfo(UserInfo& info) override {
        // The incoming info is recorded before it is overwritten. The export test later finds
        // "Shop" in the settings store, which shows the edited copy is the one saved.
        userInfoGiven = info;
        info.name = "Ann";
        info.company = "Shop";
        info.showPreference = kShowNameCompany;
        return userInfoAnswer;
    }
};

// The library commands' side: imports answer conflicts with Replace.
class QuietLibraryUi : public LibraryUi {
public:
    std::vector<int> shown;
    std::vector<std::vector<std::string>> successes;
    void showMessage(const Message& m, MessageIcon) override { shown.push_back(m.id); }
    // Every yes/no question is answered with no, and every file chooser returns nothing.
    bool askYesNo(const std::string&, const Message&, bool) override { return false; }
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseDirectory(const std::string&, const std::string&) override { return std::nullopt; }
    bool editRemote(RemoteDialogMode, const RemoteKey&, const std::function<void(const RemoteKey&)>&) override {
        return false;
    }
    // An import that meets a remote already in the library replaces it. This lets the failure
    // cases import Zeta/VCR/Z9 again without asking anything.
    ImportConflictAnswer askImportConflict(const RemoteKey&) override { return ImportConflictAnswer::Replace; }
    void showImportSuccess(const std::vector<RemoteKey>& copied) override {
        std::vector<std::string> n;
        for (const auto& k : copied) n.push_back(name(k));
        successes.push_back(n);
    }
    std::vector<RemoteKey> selectRemotesToExport(const std::vector<RemoteKey>&) override { return {}; }
};

// The index the server gives: one line of every kind the parser meets.
const std::string kIndex =
    "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n"
    "Zeta#VCR#Z9#zeta/z9.cml#3#2004-07-01#Z9#RC-9#Bob#\n"
    "Acme#TV#Short#acme/short.cml#1#2004-06-01#A#B#C\n"                       // nine fields
    "Acme##Empty#acme/empty.cml#1#2004-06-01#A#B#C#D\n"                       // empty type
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg#TV#Long#l.cml#1#2004#A#B#C#D\n"       // 33-character manufacturer
    "ACME#tv#x1#acme/other.cml#1#2004-06-01#A#B#C#D\n";                      // repeat in another case

class InternetExchangeTest : public ::testing::Test {
protected:
    // One temporary directory holds the server root, the TMPDIR used by the code under test, the
    // user's library and the settings file.
    TempDir dir{"kvinet"};
    fs::path root = fs::path(dir.path()) / "server";
    fs::path tmp = fs::path(dir.path()) / "tmp";
    std::string libPath = dir.file("mine.cml");
    // Holds the TMPDIR value from before the test, so TearDown can put it back or unset it.
    std::optional<std::string> savedTmpdir;
    std::unique_ptr<desktop::SettingsStore> store;
    QuietLibraryUi libraryUi;
    ScriptedInternetUi ui;
    std::unique_ptr<LibraryCommands> commands;
    std::unique_ptr<LibraryDocument> doc;
    std::unique_ptr<test::SimProcess> server;

    void SetUp() override {
        // TMPDIR is pointed at a private directory, so leftInTmp can check that no temporary file
        // is left under it after each exchange.
        if (const char* t = std::getenv("TMPDIR")) savedTmpdir = t;
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // The server root mirrors kIndex. The two well-formed lines name acme/x1.cml and
        // zeta/z9.cml, which are stored under libs/, the server's file prefix.
        writeText(root / "motd.rtf", "{\\rtf1 Hello}");
        writeText(root / "index.txt", kIndex);
        fs::create_directories(root / "libs" / "acme");
        fs::create_directories(root / "libs" / "zeta");
        makeLibrary((root / "libs" / "acme" / "x1.cml").string(), {kServedX1});
        makeLibrary((root / "libs" / "zeta" / "z9.cml").string(), {kServedZ9});
        // The settings store and the library commands both use the same "registry" file.
        store = std::make_unique<desktop::SettingsStore>(dir.file("registry"));
        LibraryCommandsOptions o;
        o.importedRemotesLog = dir.file("new_remotes.txt");
        o.settingsPath = dir.file("registry");
        commands = std::make_unique<LibraryCommands>(libraryUi, nullptr, o);
        // The user's own library holds three remotes, A, B and C. The exports pick from these, and
        // import tests add to them.
        makeLibrary(libPath, {remote({"Mine", "TV", "A"}, "0000 006D 0000 0001 0100 0100"),
                              remote({"Mine", "TV", "B"}, "0000 006D 0000 0001 0200 0200"),
                              remote({"Mine", "DVD", "C"}, "0000 006D 0000 0001 0300 0300")});
        // Opened only after makeLibrary has returned and closed its own handle to the same file.
        doc = std::make_unique<LibraryDocument>(std::make_unique<Library>(libPath, ircode::kOpenReadWrite, false));
    }
    void TearDown() override {
        // The document is closed before the server process is stopped. TMPDIR is then put back, or
        // removed if it was not set before.
        doc.reset();
        server.reset();
        if (savedTmpdir) ::setenv("TMPDIR", savedTmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    // Each fault is passed to the simulated server as its own "--fail" argument. Loops reset the
    // server at the end of each case, so every case starts with a fresh process.
    void serve(const std::vector<std::string>& faults = {}) {
        std::vector<std::string> args{"library-server", "--root", root.string()};
        for (const auto& f : faults) {
            args.push_back("--fail");
            args.push_back(f);
        }
        server = std::make_unique<test::SimProcess>(KV_SIM, args);
    }
    // The port is the one the running server reports, so serve() must be called before this.
    std::string configUrl() const { return "http://127.0.0.1:" + std::to_string(server->libraryPort()) + "/library.ini"; }
    ExchangeOptions options(std::chrono::milliseconds timeout = kDefaultNetworkTimeout) {
        ExchangeOptions o;
        o.configUrl = configUrl();
        o.userInfoStore = store.get();
        o.timeout = timeout;
        return o;
    }
    // Returns file names rather than just a count, so a failing check can print what was left
    // behind.
    std::vector<std::string> leftInTmp() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
        return left;
    }
    // The server stores its nth accepted submission under submissions/n. Tests clear the folder
    // first, so their single export is number 1.
    fs::path submission(int n) const { return root / "submissions" / std::to_string(n); }
};

TEST_F(InternetExchangeTest, ImportsAServedRemoteAndGivesTheBrowserTheParsedIndex) {
    serve();
    ui.toImport = {"acme/x1.cml"};
    InternetExchange x(ui, *commands, options());
    // Returns the keys of the remotes that were actually added to the document.
    const auto imported = x.importFromInternet(*doc);

    ASSERT_EQ(imported.size(), 1u) << ::testing::PrintToString(ui.messageTexts);
    EXPECT_EQ(name(imported[0]), "Acme/TV/X1");
    const auto got = doc->library().fetch({"Acme", "TV", "X1"});
    ASSERT_TRUE(got);
    // The packed bytes must match the served record exactly, not just its name.
    EXPECT_EQ(ircode::packRemote(*got), ircode::packRemote(kServedX1));
    EXPECT_EQ(libraryUi.successes, (std::vector<std::vector<std::string>>{{"Acme/TV/X1"}}));
    EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messageTexts);

    // The browser's tree: the two good lines; the others skipped for their reasons.
    ASSERT_TRUE(ui.browsed);
    const InternetIndex& index = *ui.browsed;
    // kIndex has six lines. Only the first two are accepted, so the tree holds two remotes.
    EXPECT_EQ(index.remoteCount(), 2u);
    // The path is {manufacturer, type, remote} by position. Acme sorts before Zeta, so {0, 0, 0}
    // is Acme/TV/X1.
    const IndexEntry* x1 = index.entry({0, 0, 0});
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ(x1->manufacturer + "/" + x1->type + "/" + x1->model, "Acme/TV/X1");
    EXPECT_EQ(x1->fileName, "acme/x1.cml");
    EXPECT_EQ(x1->sizeKb, "12");
    // Each '^' in the index becomes CR LF.
    EXPECT_EQ(x1->uploader, "Ann\r\nShop");
    EXPECT_EQ(x1->comments, "Works\r\nwell");
    std::vector<std::pair<int, SkipReason>> skipped;
    for (const auto& s : index.skipped()) skipped.emplace_back(s.line, s.reason);
    EXPECT_EQ(skipped, (std::vector<std::pair<int, SkipReason>>{{3, SkipReason::TooFewFields},
                                                                 {4, SkipReason::EmptyField},
                                                                 {5, SkipReason::FieldTooLong},
                                                                 {6, SkipReason::Duplicate}}));

    // Every phase reached the progress window, which was hidden for the
    // message of the day and the browser and shown for each download.
    for (int id = kStatusResolving; id <= kStatusClosed; ++id) {
        // The redirect status appears only when a server moves a file, which the plain serve()
        // never does.
        if (id == kStatusRedirect) continue;
        EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), codewellText(id)), ui.statuses.end())
            << codewellText(id);
    }
    // Traced: open, hide for the message of the day, show for the index download, hide for the
    // browser, show for the x1.cml download, hide again once the import is done, then close.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"open", "hide", "motd", "show", "hide", "show", "hide", "close"}));
    ASSERT_EQ(ui.motds.size(), 1u);
    // The message of the day is passed on as raw RTF source. It comes with the check result of the
    // server's configuration.
    EXPECT_EQ(ui.motds[0], std::make_pair(std::string("{\\rtf1 Hello}"), ProtocolCheck::Current));
    // This value comes from the server's own configuration, not from the test's text.
    EXPECT_EQ(x.config().submitScript, "/submit");
    EXPECT_TRUE(leftInTmp().empty()) << ::testing::PrintToString(leftInTmp());
}

TEST_F(InternetExchangeTest, ExportOfTwoRemotesIsStoredByTheServer) {
    serve();
    InternetExchange x(ui, *commands, options());
    // Returns true only when the whole submission was accepted.
    ASSERT_TRUE(x.exportToInternet(*doc, {{"Mine", "TV", "B"}, {"Mine", "DVD", "C"}}));

    // On success, the thanks message is the only message shown.
    EXPECT_EQ(ui.messages, std::vector<int>{kMsgInternetThanks});
    ASSERT_EQ(ui.describedGiven.size(), 2u);
    // Titles join the key parts with " / ", in the order the keys were passed in.
    EXPECT_EQ(ui.describedGiven[0].title, "Mine / TV / B");
    EXPECT_EQ(ui.describedGiven[1].title, "Mine / DVD / C");

    // What the server decoded and stored.
    const auto user = test::readFileBytes((submission(1) / "user.bin").string());
    const auto library = test::readFileBytes((submission(1) / "library.cml").string());
    // Read in order: an le32 count of 2, an le32 total size equal to the file's 2276 bytes, and an
    // le32 size of the library sent. Then come both descriptions in order, then the user
    // information.
    ASSERT_EQ(user.size(), 2276u);
    ByteReader r(user);
    EXPECT_EQ(r.le32(), 2u);
    EXPECT_EQ(r.le32(), 2276u);
    EXPECT_EQ(r.le32(), library.size());
    // The first description's comments and the second description's equipment model match what
    // describeRemotes wrote for positions 1 and 2.
    EXPECT_EQ(unpackDescription(r).comments, "remote 1");
    EXPECT_EQ(unpackDescription(r).equipmentModel, "EQ-2");
    EXPECT_EQ(unpackUserInfo(r).name, "Ann");
    {
        // Opened read-only inside a block, so the file is closed before the end of the test.
        Library sent((submission(1) / "library.cml").string(), ircode::kOpenReadOnly, false);
        std::vector<std::string> names;
        for (const auto& k : sent.remotes()) names.push_back(name(k));
        // The remotes arrive in the order they were requested, B then C.
        EXPECT_EQ(names, (std::vector<std::string>{"Mine/TV/B", "Mine/DVD/C"}));
        EXPECT_EQ(ircode::packRemote(*sent.fetch({"Mine", "DVD", "C"})),
                  ircode::packRemote(*doc->library().fetch({"Mine", "DVD", "C"})));
    }
    // The user information went back to the settings for the next time.
    EXPECT_EQ(loadUserInfo(*store).company, "Shop");
    // The temporary library built for the upload must be removed after a successful export.
    EXPECT_TRUE(leftInTmp().empty()) << ::testing::PrintToString(leftInTmp());
}

// Servers frame their answers and move their files in more ways than the
// plain Content-Length answer: each of them must bring the same remote in and
// the same submission out.
TEST_F(InternetExchangeTest, ChunkedUnframedAndRedirectedAnswersServeImportAndExport) {
    // Each fault changes how the server frames its answers or where it moves a file. A redirect
    // fault names one path, and several faults can be combined in one case.
    const struct {
        const char* what;
        std::vector<std::string> faults;
        bool redirected;
    } cases[] = {
        {"chunked", {"chunked"}, false},
        {"ended by the close", {"no-length"}, false},
        {"every file moved", {"redirect:/library.ini", "redirect:/motd.rtf", "redirect:/index.txt",
                              "redirect:/libs/acme/x1.cml", "redirect:/submit"}, true},
        {"moved and chunked", {"redirect:/libs/acme/x1.cml", "redirect:/submit", "chunked"}, true},
    };
    // Every case starts over with a new server process, no stored submissions and fresh recording
    // UIs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.faults);
        fs::remove_all(root / "submissions");
        ScriptedInternetUi in;
        in.toImport = {"acme/x1.cml"};
        {
            // Kept in its own block so the import exchange is gone before the export one is made.
            InternetExchange x(in, *commands, options());
            const auto imported = x.importFromInternet(*doc);
            ASSERT_EQ(imported.size(), 1u) << ::testing::PrintToString(in.messageTexts);
        }
        EXPECT_EQ(ircode::packRemote(*doc->library().fetch({"Acme", "TV", "X1"})), ircode::packRemote(kServedX1));
        ASSERT_EQ(in.motds.size(), 1u);
        EXPECT_EQ(in.motds[0].first, "{\\rtf1 Hello}");
        ASSERT_TRUE(in.browsed);
        EXPECT_EQ(in.browsed->remoteCount(), 2u);
        const bool sawRedirect =
            std::find(in.statuses.begin(), in.statuses.end(), codewellText(kStatusRedirect)) != in.statuses.end();
        // The redirect status must appear exactly when some file was moved, and must not appear
        // otherwise.
        EXPECT_EQ(sawRedirect, c.redirected);
        // Removing the imported remote leaves the library as it was, so the next case imports into
        // the same state.
        ASSERT_TRUE(doc->library().remove({"Acme", "TV", "X1"}));

        ScriptedInternetUi out;
        InternetExchange x(out, *commands, options());
        ASSERT_TRUE(x.exportToInternet(*doc, {{"Mine", "TV", "B"}})) << ::testing::PrintToString(out.messageTexts);
        EXPECT_EQ(out.messages, std::vector<int>{kMsgInternetThanks});
        // Because the submissions folder was cleared, the single export is stored as number 1.
        EXPECT_TRUE(fs::exists(submission(1) / "library.cml"));
        EXPECT_TRUE(leftInTmp().empty()) << ::testing::PrintToString(leftInTmp());
        // Stops this server so the next case's serve() starts one with its own faults.
        server.reset();
    }
}

// The rows show the resolution rules. A prefix without a trailing '/' loses its last segment. A
// name starting with '/' replaces the whole path. ".." goes up one level. A full URL replaces the
// prefix. A space is encoded as %20.
TEST(InternetUrls, LibraryFileNamesResolveAgainstThePrefixAsLinksDo) {
    const struct {
        const char* prefix;
        const char* file;
        const char* url;
    } cases[] = {
        {"http://h:8080/libs/", "acme/x1.cml", "http://h:8080/libs/acme/x1.cml"},
        {"http://h/libs/index", "x1.cml", "http://h/libs/x1.cml"},
        {"http://h/libs/", "/other/x1.cml", "http://h/other/x1.cml"},
        {"http://h/libs/", "../x1.cml", "http://h/x1.cml"},
        {"http://h/libs/", "http://mirror/x1.cml", "http://mirror/x1.cml"},
        {"http://h/libs/", "my remote.cml", "http://h/libs/my%20remote.cml"},
    };
    for (const auto& c : cases) EXPECT_EQ(combineUrl(c.prefix, c.file), c.url) << c.prefix << " + " << c.file;
}

// A port on which nothing listens.
int closedPort() {
    // The address is zeroed, so the port is 0 and the kernel picks a free loopback port.
    // getsockname reads the chosen port back, and the socket is closed before anything listens on
    // it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port is stored in network byte order, so it is converted before it is returned.
    return ntohs(a.sin_port);
}

TEST_F(InternetExchangeTest, FailuresAreShownOnceAndLeaveTheLibraryAsItWas) {
    enum class Act { Import, Export };
    // Fields after browsed have defaults, so each row names only what differs. For example,
    // "time-out" sets timeoutMs to 300 against a server that waits 3000, "connection refused" sets
    // refused, and the two "cancelled" rows set describeAnswer or userInfoAnswer to false.
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        Act act;
        std::vector<std::string> toImport;
        std::vector<int> messages;     // shown, in order
        std::string textPart;          // in the last message's text
        std::optional<ProtocolCheck> motd;
        bool browsed;
        std::string cancelAtStatus;    // cancel when this status appears
        bool refused = false;          // the configuration URL has no server
        bool describeAnswer = true;
        // The default of 30 seconds is well above the 3-second delays, so only the "time-out" row
        // times out.
        int timeoutMs = 30000;
        // Lists the remotes a row still imports despite its failure. For example, when x1.cml is
        // cut short, z9.cml is still imported from the same browser.
        std::vector<std::string> imported = {};
        bool userInfoAnswer = true;
    } cases[] = {
        {"incomplete configuration", {"incomplete-config"}, Act::Import, {}, {kMsgInternetUnavailable}, "unavailable",
         std::nullopt, false, ""},
        {"newer protocol required", {"newer-protocol"}, Act::Import, {}, {}, "", ProtocolCheck::MustUpdate, false, ""},
        {"newer protocol available", {"newer-available"}, Act::Import, {"zeta/z9.cml"}, {}, "",
         ProtocolCheck::NewerAvailable, true, "", false, true, 30000, {"Zeta/VCR/Z9"}},
        {"every answer cut short", {"close-mid-body"}, Act::Import, {}, {kMsgInternetError}, "closed before the whole",
         std::nullopt, false, ""},
        {"library file cut short, browser stays", {"close-mid-body:/libs/acme/x1.cml"}, Act::Import,
         {"acme/x1.cml", "zeta/z9.cml"}, {kMsgInternetError}, "closed before the whole", ProtocolCheck::Current, true,
         "", false, true, 30000, {"Zeta/VCR/Z9"}},
        {"library file missing, browser stays", {"404:/libs/acme/x1.cml"}, Act::Import, {"acme/x1.cml"},
         {kMsgInternetError}, "HTTP 404 Not Found", ProtocolCheck::Current, true, ""},
        {"submission refused", {"submit-500"}, Act::Export, {}, {kMsgInternetError}, "HTTP 500 Internal Server Error",
         ProtocolCheck::Current, false, ""},
        {"cancel while waiting", {"slow:3000"}, Act::Import, {}, {}, "", std::nullopt, false,
         codewellText(kStatusReceiving)},
        {"export cancelled while waiting", {"slow:3000"}, Act::Export, {}, {}, "", std::nullopt, false,
         codewellText(kStatusReceiving)},
        {"description cancelled", {}, Act::Export, {}, {}, "", ProtocolCheck::Current, false, "", false, false},
        {"user information cancelled", {}, Act::Export, {}, {}, "", ProtocolCheck::Current, false, "", false, true,
         30000, {}, false},
        {"time-out", {"slow:3000"}, Act::Import, {}, {kMsgInternetError}, "timed out", std::nullopt, false, "", false,
         true, 300},
        {"connection refused", {}, Act::Import, {}, {kMsgInternetError}, "refused", std::nullopt, false, "", true},
        {"redirected for ever", {"redirect-loop:/index.txt"}, Act::Import, {}, {kMsgInternetError},
         "redirected too many times", ProtocolCheck::Current, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.faults);
        ScriptedInternetUi u;
        u.toImport = c.toImport;
        u.describeAnswer = c.describeAnswer;
        u.userInfoAnswer = c.userInfoAnswer;
        // Cleared so the check that no submission 1 exists looks only at this case.
        fs::remove_all(root / "submissions");
        // The library may be written back by the exchange but must not change.
        const std::string before = test::readFile(libPath);

        ExchangeOptions o = options(std::chrono::milliseconds(c.timeoutMs));
        // Points the configuration at a loopback port where nothing listens, so the very first
        // connection fails.
        if (c.refused) o.configUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/library.ini";
        InternetExchange x(u, *commands, o);
        if (!c.cancelAtStatus.empty())
            u.onStatus = [&](const std::string& s) {
                if (s == c.cancelAtStatus) u.cancelProgress();
            };

        std::vector<std::string> imported;
        if (c.act == Act::Import) {
            for (const auto& k : x.importFromInternet(*doc)) imported.push_back(name(k));
        } else {
            // Every export row is expected to fail, whether by error, refusal or cancel.
            EXPECT_FALSE(x.exportToInternet(*doc, {{"Mine", "TV", "A"}}));
        }

        // The whole list is compared, so every failure must show exactly its expected messages:
        // one error, or none when the user cancelled.
        EXPECT_EQ(u.messages, c.messages) << ::testing::PrintToString(u.messageTexts);
        // Only the last message's text is searched for the expected part.
        if (!c.textPart.empty() && !u.messageTexts.empty()) {
            EXPECT_NE(u.messageTexts.back().find(c.textPart), std::string::npos) << u.messageTexts.back();
        }
        // Checks whether the message of the day was shown once with the expected check, or not at
        // all.
        if (c.motd) {
            ASSERT_EQ(u.motds.size(), 1u);
            EXPECT_EQ(u.motds[0].second, *c.motd);
        } else {
            EXPECT_TRUE(u.motds.empty());
        }
        EXPECT_EQ(u.browsed.has_value(), c.browsed);
        EXPECT_EQ(imported, c.imported);
        // No row may leave a stored submission, including the cancelled and refused ones.
        EXPECT_FALSE(fs::exists(root / "submissions" / "1"));
        ASSERT_FALSE(u.events.empty());
        // The progress window is opened first and closed last on every path, including failures
        // and cancels.
        EXPECT_EQ(u.events.front(), "open");
        EXPECT_EQ(u.events.back(), "close");
        // Only rows that imported nothing require byte-identical files. A row that imports
        // Zeta/VCR/Z9 changes the library, and the next row reads its own new "before".
        if (imported.empty()) {
            EXPECT_EQ(test::readFile(libPath), before);
        }
        // No temporary file may remain, whichever way the exchange ended.
        EXPECT_TRUE(leftInTmp().empty()) << ::testing::PrintToString(leftInTmp());
        // Stops this row's server so the next row can start one with its own faults.
        server.reset();
    }
}

}  // namespace
}  // namespace kv::codewell::internet
