// The library commands against real libraries, with a LibraryUi that
// answers from a script and records what it was asked and shown.
#include "../../../desktop/tests/ChildProcess.h"

#include "codewell/LibraryCommands.h"
#include "codewell/Messages.h"
#include "desktop/Messages.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/SettingsStore.h"
#include "ircode/HexText.h"
#include "ircode/Messages.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::codewell {
namespace {

using ircode::Library;
using ircode::LibraryDocument;
using ircode::RemoteKey;
using ircode::RemoteRecord;
using namespace std::chrono_literals;

constexpr const char* kCode = "0000 006D 0000 0002 0156 00AB 0015 0040";

// Joins the three key parts with '/', so an empty part still leaves its separator: {"Acme", "TV",
// ""} gives "Acme/TV/" and {"Zeta", "", ""} gives "Zeta//", which is how the dialog presets are
// compared below.
std::string name(const RemoteKey& k) { return k.manufacturer + "/" + k.type + "/" + k.model; }
// Keeps the input order, so every comparison made through it also checks the order in which
// remotes were listed or copied.
std::vector<std::string> names(const std::vector<RemoteKey>& keys) {
    std::vector<std::string> out;
    for (const RemoteKey& k : keys) out.push_back(name(k));
    return out;
}

// Builds a remote with a single function parsed from kCode and renamed, so tests can tell copies
// apart by function name alone.
RemoteRecord remote(const RemoteKey& key, const std::string& function = "Power") {
    RemoteRecord r{key.manufacturer, key.type, key.model, {}};
    auto f = ircode::readHexText(kCode);
    f.name = function;
    r.functions.push_back(f);
    return r;
}

// A library file holding the given remotes, closed.
void makeLibrary(const std::string& path, const std::vector<RemoteRecord>& remotes, std::uint32_t creation = 0) {
    // ASSERT_* in a void helper only returns from the helper, not from the calling test. Creation
    // flags of 0 make a plain library; the test files pass ircode::kCreateKind4 or
    // kCreateProtected here.
    ASSERT_TRUE(Library::create(path, creation));
    // The Library is destroyed when the helper returns, so the caller gets a closed file that the
    // commands can open or that can be made again.
    Library lib(path, ircode::kOpenReadWrite, true);
    for (const RemoteRecord& r : remotes) ASSERT_TRUE(lib.write(r));
}

// Opens read-only and only for the call, so tests first reset their document and then check what
// actually reached the file.
std::vector<std::string> remotesOf(const std::string& path) {
    Library lib(path, ircode::kOpenReadOnly, false);
    return names(lib.remotes());
}

// Yields "(none)" when the fetch fails or the remote has no functions, so a missing or broken
// remote fails an equality check with a readable value instead of crashing.
std::string functionOf(const Library& lib, const RemoteKey& key) {
    auto r = lib.fetch(key);
    return r && !r->functions.empty() ? r->functions.front().name : std::string("(none)");
}

// Breaks the function record holding `marker` (a function name) so that the
// remote can no longer be fetched; the library still opens.
void damageFunction(const std::string& path, const std::string& marker) {
    // Reads the whole file into memory to find the marker's byte offset, then writes through the
    // same stream.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // Only the first match is used, so the marker must not occur earlier in the file, for example
    // inside another remote's name.
    const auto at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    f.seekp(std::streamoff(at));
    // Overwrites one byte in place, so the file keeps its length; the tests rely only on that
    // remote no longer being fetchable.
    f.put('#');
}

// What the commands asked and showed, and the answers they get.
class ScriptedUi : public LibraryUi {
public:
    // In the order shown; shownTexts below holds the rendered text of the same messages at the
    // same positions.
    std::vector<int> shown;                       // message numbers
    std::vector<std::string> shownTexts;
    // Tests compare these whole strings, so both the dialog title and the question text are
    // checked.
    std::vector<std::string> questions;           // "title: text"
    std::deque<bool> yesNo;                       // no answer left: No
    // Each is returned unchanged on every call of its chooser; leaving one empty answers that
    // chooser with no file.
    std::optional<std::string> saveFile, openFile, directory;
    // Titles from all four chooser methods in call order, so back() is always the most recent
    // chooser.
    std::vector<std::string> chooserTitles;
    std::string directoryStart;
    // Consumed front-first by editRemote; a refused key is used up too, so each script lists every
    // key the user would type.
    std::deque<RemoteKey> remoteKeys;             // tried in turn; none left: Cancel
    // One entry per editRemote call, whether or not a key was finally accepted.
    std::vector<std::pair<RemoteDialogMode, std::string>> remoteDialogs;  // mode, preset
    // Message ids of the MessageErrors thrown by accept, in the order the keys were refused.
    std::vector<int> remoteRefusals;
    std::deque<ImportConflictAnswer> conflicts;   // none left: Cancel
    std::vector<std::string> conflictsAsked;
    // One entry per showImportSuccess call, holding the copied keys as names.
    std::vector<std::vector<std::string>> successLists;
    // Returned whatever list the command offers, so a test can ask for remotes in any order, or
    // for none.
    std::vector<RemoteKey> exportChoice;
    // Runs inside showImportSuccess, while the import command is still working, so a test can look
    // at the library at that moment.
    std::function<void()> duringSuccess;
    // busy is setBusy(true) calls minus setBusy(false) calls, and TearDown expects it back at 0;
    // busyCalls counts every call.
    int busy = 0, busyCalls = 0;
    // ChosenFile pairs the path with the index of the chosen filter; index 0 is the Pronto filter
    // and index 1 the lircd.conf one, in the order exchangeFileFilters() lists them.
    std::optional<ChosenFile> exchangeFile;
    std::vector<std::string> exchangeFilters;
    std::vector<std::vector<std::string>> issueLists;

    // The icon is ignored; only the message id and its text are recorded.
    void showMessage(const Message& m, MessageIcon) override {
        shown.push_back(m.id);
        shownTexts.push_back(codewellMessages().text(m));
    }
    // The unnamed bool is ignored; the answer comes only from yesNo, and No once the queue is
    // empty.
    bool askYesNo(const std::string& title, const Message& q, bool) override {
        questions.push_back(title + ": " + codewellMessages().text(q));
        if (yesNo.empty()) return false;
        bool a = yesNo.front();
        yesNo.pop_front();
        return a;
    }
    std::optional<std::string> chooseSaveFile(const std::string& title) override {
        chooserTitles.push_back(title);
        return saveFile;
    }
    std::optional<std::string> chooseOpenFile(const std::string& title) override {
        chooserTitles.push_back(title);
        return openFile;
    }
    std::optional<std::string> chooseDirectory(const std::string& title, const std::string& start) override {
        chooserTitles.push_back(title);
        directoryStart = start;
        return directory;
    }
    // Acts like a dialog that stays open after a refused key, as the rename test shows.
    bool editRemote(RemoteDialogMode mode, const RemoteKey& preset,
                    const std::function<void(const RemoteKey&)>& accept) override {
        // Recorded before any key is tried, so a cancelled dialog still leaves its mode and preset
        // here.
        remoteDialogs.emplace_back(mode, name(preset));
        // Offers keys in turn. The first one accept takes ends the dialog with true; running out
        // of keys answers like Cancel with false.
        while (!remoteKeys.empty()) {
            RemoteKey k = remoteKeys.front();
            remoteKeys.pop_front();
            try {
                // accept makes the change itself; only MessageError is caught, so any other
                // exception leaves this method.
                accept(k);
                return true;
            } catch (const MessageError& e) {
                remoteRefusals.push_back(e.id());  // the dialog stays open
            }
        }
        return false;
    }
    // The key is recorded before answering, so a Cancel is still listed in conflictsAsked.
    ImportConflictAnswer askImportConflict(const RemoteKey& key) override {
        conflictsAsked.push_back(name(key));
        if (conflicts.empty()) return ImportConflictAnswer::Cancel;
        auto a = conflicts.front();
        conflicts.pop_front();
        return a;
    }
    void showImportSuccess(const std::vector<RemoteKey>& copied) override {
        successLists.push_back(names(copied));
        // Called after the list is recorded, so the hook can rely on successLists already holding
        // this import.
        if (duringSuccess) duringSuccess();
    }
    // The offered list is ignored; exportChoice alone decides, including keys in an order the
    // command did not offer.
    std::vector<RemoteKey> selectRemotesToExport(const std::vector<RemoteKey>&) override { return exportChoice; }
    void setBusy(bool b) override {
        // setBusy(true) adds one and setBusy(false) takes one away; an unmatched call shows up in
        // TearDown.
        busy += b ? 1 : -1;
        ++busyCalls;
    }
    // The mode is ignored; the title and filters are recorded so tests can check which command
    // asked.
    std::optional<ChosenFile> chooseFileWithFilters(ChooserMode, const std::string& title,
                                                    const std::vector<std::string>& filters) override {
        chooserTitles.push_back(title);
        exchangeFilters = filters;
        return exchangeFile;
    }
    void showExchangeIssues(const std::vector<std::string>& lines) override { issueLists.push_back(lines); }
};

// Each test gets its own temporary directory and a registry whose names carry this process id. It
// also gets one ScriptedUi shared by every LibraryCommands the test makes.
class LibraryCommandsTest : public ::testing::Test {
protected:
    TempDir dir{"kvcodewell"};
    // The pid in the prefix keeps the shared-memory and registry names of test processes running
    // at the same time apart.
    std::string prefix = "kvcodewell." + std::to_string(::getpid()) + ".";
    // Members are initialised in declaration order, so this lambda can use dir and prefix, and
    // registry below can use the finished config.
    desktop::RegistryConfig config = [this] {
        desktop::RegistryConfig c;
        c.prefix = prefix;
        // The runtime directory is created here, with owner-only permissions, before the registry
        // is built from this config.
        c.runtimeDir = dir.file("run");
        c.patience = 5000ms;
        std::filesystem::create_directory(c.runtimeDir);
        std::filesystem::permissions(c.runtimeDir, std::filesystem::perms::owner_all);
        return c;
    }();
    // This registry is the one passed to every LibraryCommands. Tests that need another process's
    // claim add a second registry or a child process on the same config.
    desktop::ProcessRegistry registry{config};
    ScriptedUi ui;
    // Both paths lie inside the test's directory. The log's "log" subfolder is not created here,
    // so the log test also shows that the log can be written there.
    LibraryCommandsOptions options = [this] {
        LibraryCommandsOptions o;
        o.importedRemotesLog = dir.file("log/new_remotes.txt");
        o.settingsPath = dir.file("registry");
        return o;
    }();

    // A command that returns without switching the wait cursor off fails here, whatever the test
    // checked.
    void TearDown() override {
        EXPECT_EQ(ui.busy, 0) << "the wait cursor was left on";
        ::shm_unlink(config.sharedMemoryName().c_str());
    }

    // Works on a copy, so the administration flag of one LibraryCommands never leaks into the
    // options of the fixture or of another command.
    LibraryCommands commands(bool admin = false) {
        LibraryCommandsOptions o = options;
        o.administration = admin;
        return LibraryCommands(ui, &registry, o);
    }

    // "lib.cml" with Acme/TV/A and Acme/TV/B, open as a document.
    std::unique_ptr<LibraryDocument> openSample(LibraryCommands& cmd) {
        // The library file is always made again here, with functions named PowerA and PowerB, so
        // tests can tell A's codes from B's.
        const std::string path = dir.file("lib.cml");
        makeLibrary(path, {remote({"Acme", "TV", "A"}, "PowerA"), remote({"Acme", "TV", "B"}, "PowerB")});
        return cmd.openLibrary(path);
    }
};

// ---- opening and creating ------------------------------------------------------------

TEST_F(LibraryCommandsTest, OpenRefusalsShowTheirMessageAndOpenNothing) {
    // Four kinds of file: a plain IR library, a kind-4 one, a protected one, and a text file that
    // is no library at all.
    makeLibrary(dir.file("ir.cml"), {remote({"Acme", "TV", "A"})});
    makeLibrary(dir.file("kind4.cml"), {}, ircode::kCreateKind4);
    makeLibrary(dir.file("protected.cml"), {}, ircode::kCreateProtected);
    std::ofstream(dir.file("junk.cml")) << "not a library";
    struct Case {
        std::string file;
        bool admin;
        int message;  // 0: opens
    } cases[] = {
        {"ir.cml", false, 0},
        {"kind4.cml", false, ircode::kMsgOpenNotIr},
        {"kind4.cml", true, 0},  // administration mode takes any kind
        {"protected.cml", false, ircode::kMsgOpenReadOnly},
        {"protected.cml", true, 0},
        {"junk.cml", false, ircode::kMsgOpenFailed},
        {"missing.cml", false, ircode::kMsgOpenFailed},
    };
    // A fresh LibraryCommands is made for each case, and shown is cleared, so each case sees only
    // its own refusal message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.admin ? " admin" : ""));
        ui.shown.clear();
        LibraryCommands cmd = commands(c.admin);
        auto doc = cmd.openLibrary(dir.file(c.file));
        // A document comes back exactly when no message is expected, and a refusal shows exactly
        // one message.
        EXPECT_EQ(doc != nullptr, c.message == 0);
        EXPECT_EQ(ui.shown, c.message ? std::vector<int>{c.message} : std::vector<int>{});
    }
    // The last case is the missing file, so this checks the text behind ircode::kMsgOpenFailed.
    EXPECT_EQ(ui.shownTexts.back(), "Error opening library.");
}

TEST_F(LibraryCommandsTest, ALibraryAnotherProgramHoldsIsNotOpenedOrImportedFrom) {
    const std::string held = dir.file("held.cml");
    makeLibrary(held, {remote({"Acme", "TV", "A"})});
    // A second registry on the same config plays another program; its query handler reports the
    // held path as open.
    desktop::ProcessRegistry holder(config);
    holder.setQueryHandler(desktop::libraryHolderHandler([&] { return std::vector<std::string>{held}; }));
    // Registered under an id made from this process's pid, with the library editor services, so
    // this registry answers holder queries.
    ASSERT_TRUE(holder.RegisterProcess(std::uint32_t(3000000 + ::getpid() % 1000), desktop::kLibraryEditorServices));

    LibraryCommands cmd = commands();
    // The open is refused before the file is touched, as the open for writing below shows.
    EXPECT_EQ(cmd.openLibrary(held), nullptr);
    ASSERT_EQ(ui.shown, std::vector<int>{desktop::kMsgLibraryInUse});
    EXPECT_EQ(ui.shownTexts[0], "The command library\n\n" + held +
                                    "\n\nis in use by another application.  Please switch to that application and "
                                    "close the library.");
    // The file was never opened: it is free for the engine.
    EXPECT_NO_THROW(Library(held, ircode::kOpenReadWrite, false));

    makeLibrary(dir.file("mine.cml"), {});
    auto doc = cmd.openLibrary(dir.file("mine.cml"));
    ASSERT_TRUE(doc);
    // Importing from a held library is refused the same way: an empty list of copied keys, the
    // in-use message, and a target library left empty.
    EXPECT_TRUE(cmd.importFrom(*doc, held).empty());
    EXPECT_EQ(ui.shown.back(), desktop::kMsgLibraryInUse);
    EXPECT_TRUE(doc->library().remotes().empty());

    // File New over it is refused before the file is replaced.
    ui.saveFile = held;
    // The in-use check runs before the chosen file would be created again.
    EXPECT_EQ(cmd.newLibrary(), nullptr);
    EXPECT_EQ(ui.shown.back(), desktop::kMsgLibraryInUse);
    // The held file still lists its remote, so it was not replaced.
    EXPECT_EQ(remotesOf(held), std::vector<std::string>{"Acme/TV/A"});
}

TEST_F(LibraryCommandsTest, ALibraryHeldByTheCommandLineToolIsInUse) {
    const std::string held = dir.file("held.cml");
    makeLibrary(held, {});
    // The environment is set before the child starts, so the tool uses this fixture's
    // shared-memory prefix and runtime directory and is seen by the same registry.
    desktop::test::ScopedEnv shm("KORVANE_SHM_PREFIX", prefix.c_str());
    desktop::test::ScopedEnv run("KORVANE_RUNTIME_DIR", config.runtimeDir.c_str());
    desktop::test::ChildProcess holder({KV_CMLTOOL, "hold", held});
    // Waits for the tool's "holding" line, so the open below is attempted only once the tool has
    // claimed the file.
    const auto ready = holder.readLine();
    ASSERT_TRUE(ready.has_value());
    ASSERT_EQ(*ready, "holding " + held);

    LibraryCommands cmd = commands();
    EXPECT_EQ(cmd.openLibrary(held), nullptr);
    EXPECT_EQ(ui.shown, std::vector<int>{desktop::kMsgLibraryInUse});

    // Once the tool lets go, the library opens.
    holder.kill(SIGINT);
    EXPECT_EQ(holder.wait(), 0);
    // The same LibraryCommands opens the file once the tool has exited.
    EXPECT_NE(cmd.openLibrary(held), nullptr);
}

TEST_F(LibraryCommandsTest, NewLibraryAsksForProtectionOnlyInAdministrationMode) {
    struct Case {
        bool admin;
        bool answerYes;
        bool protectedLibrary;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.admin) + std::to_string(c.answerYes));
        ui.questions.clear();
        // std::to_string on a bool gives "0" or "1", so each case writes its own file, for example
        // "new11.cml".
        ui.saveFile = dir.file("new" + std::to_string(c.admin) + std::to_string(c.answerYes) + ".cml");
        // Assigning replaces the queue, so an answer left unused by a non-administration case does
        // not reach the next case.
        ui.yesNo = {c.answerYes};
        LibraryCommands cmd = commands(c.admin);
        auto doc = cmd.newLibrary();
        ASSERT_TRUE(doc);
        EXPECT_EQ(ui.chooserTitles.back(), "Create IR Library");
        EXPECT_EQ(ui.questions.size(), c.admin ? 1u : 0u);
        if (c.admin) {
            EXPECT_EQ(ui.questions[0], "Doziraze Zazoruz Erireda: Should this library have the PROTECTED flag set?");
        }
        EXPECT_TRUE(doc->library().remotes().empty());
        // Closes the new library before the plain LibraryCommands tries to open it for editing.
        doc.reset();
        // A protected library refuses an editing open outside administration mode.
        LibraryCommands plain = commands(false);
        // Only the library created with Yes in administration mode is refused by a plain open.
        EXPECT_EQ(plain.openLibrary(*ui.saveFile) == nullptr, c.protectedLibrary);
    }
    // A file that cannot be made.
    ui.saveFile = dir.file("no/such/folder/x.cml");
    LibraryCommands cmd = commands();
    EXPECT_EQ(cmd.newLibrary(), nullptr);
    EXPECT_EQ(ui.shownTexts.back(), "Error creating library!");
}

// ---- remote commands --------------------------------------------------------------------

TEST_F(LibraryCommandsTest, RemoteDialogCommandsGoThroughTheDocumentsChecks) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->load({"Acme", "TV", "A"}));

    // Rename to its own keys (in another case too) is refused; the dialog
    // stays open until keys are taken.
    ui.remoteKeys = {{"Acme", "TV", "A"}, {"acme", "tv", "a"}, {"Acme", "TV", ""}, {"Acme", "TV", "A2"}};
    cmd.renameRemote(*doc);
    EXPECT_EQ(ui.remoteRefusals, (std::vector<int>{ircode::kMsgRemoteExists, ircode::kMsgRemoteExists,
                                                   ircode::kMsgNoModel}));
    // B is listed first and the renamed A2 after it.
    EXPECT_EQ(names(doc->library().remotes()), (std::vector<std::string>{"Acme/TV/B", "Acme/TV/A2"}));

    // Duplicate: preset with the model emptied; the copy is independent.
    ui.remoteKeys = {{"Acme", "TV", "Copy"}};
    cmd.duplicateRemote(*doc);
    // The preset is the current key with the model emptied, which name() shows as "Acme/TV/".
    EXPECT_EQ(ui.remoteDialogs.back(), std::make_pair(RemoteDialogMode::Duplicate, std::string("Acme/TV/")));
    ASSERT_EQ(doc->current()->model, "Copy");
    // Changes only the copy and writes it back, so A2 keeping PowerA proves the two remotes do not
    // share functions.
    auto edited = doc->current()->functions;
    edited.front().name = "Changed";
    doc->setFunctions(edited);
    ASSERT_TRUE(doc->writeBack());
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "Copy"}), "Changed");
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "A2"}), "PowerA");

    // New: the caller's preset, an empty remote made current.
    ui.remoteKeys = {{"Zeta", "Amp", "Z1"}};
    // The caller's preset goes into the dialog as given.
    cmd.newRemote(*doc, {"Zeta", "", ""});
    EXPECT_EQ(ui.remoteDialogs.back(), std::make_pair(RemoteDialogMode::Create, std::string("Zeta//")));
    EXPECT_EQ(doc->current()->model, "Z1");

    // A cancelled dialog changes nothing.
    cmd.newRemote(*doc);
    EXPECT_EQ(doc->library().remotes().size(), 4u);
}

TEST_F(LibraryCommandsTest, DeleteAsksAndNoKeepsTheRemote) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc && doc->load({"Acme", "TV", "A"}));
    // The first No keeps the remote; the second call answers Yes and removes it.
    ui.yesNo = {false};
    cmd.deleteRemote(*doc);
    EXPECT_EQ(ui.questions, std::vector<std::string>{"Delete Remote: Are You Sure?"});
    EXPECT_TRUE(doc->library().exists({"Acme", "TV", "A"}));
    ui.yesNo = {true};
    cmd.deleteRemote(*doc);
    EXPECT_FALSE(doc->library().exists({"Acme", "TV", "A"}));
    // Deleting the current remote also leaves the document with no current remote.
    EXPECT_FALSE(doc->current().has_value());
}

// ---- import ---------------------------------------------------------------------------------

class ImportTest : public LibraryCommandsTest {
protected:
    // One source library shared by all import tests; SetUp fills it before each test.
    std::string source = dir.file("source.cml");
    void SetUp() override {
        // B and D clash with the library's own remotes.
        makeLibrary(source, {remote({"Acme", "TV", "B"}, "NewB"), remote({"Acme", "TV", "C"}, "NewC"),
                             remote({"Acme", "TV", "D"}, "NewD"), remote({"Acme", "VCR", "E"}, "NewE")});
    }
    // Called once per case, so every case starts from a target holding only OldB and OldD.
    std::unique_ptr<LibraryDocument> target(LibraryCommands& cmd) {
        const std::string path = dir.file("lib.cml");
        makeLibrary(path, {remote({"Acme", "TV", "B"}, "OldB"), remote({"Acme", "TV", "D"}, "OldD")});
        return cmd.openLibrary(path);
    }
};

// Remotes are taken in source order B, C, D, E, and only B and D clash. KeepAll on B copies C and
// E without a second question. Replace then Keep copies B, C and E. ReplaceAll copies all four.
// Keep then Cancel stops at D, so E is never reached but C stays copied.
TEST_F(ImportTest, ConflictAnswersDecideWhatIsCopied) {
    struct Case {
        const char* label;
        std::deque<ImportConflictAnswer> answers;
        std::vector<std::string> asked;
        std::vector<std::string> copied;
        const char* b;
        const char* d;
    } cases[] = {
        {"keep all at first conflict", {ImportConflictAnswer::KeepAll}, {"Acme/TV/B"},
         {"Acme/TV/C", "Acme/VCR/E"}, "OldB", "OldD"},
        {"replace then keep", {ImportConflictAnswer::Replace, ImportConflictAnswer::Keep}, {"Acme/TV/B", "Acme/TV/D"},
         {"Acme/TV/B", "Acme/TV/C", "Acme/VCR/E"}, "NewB", "OldD"},
        {"replace all", {ImportConflictAnswer::ReplaceAll}, {"Acme/TV/B"},
         {"Acme/TV/B", "Acme/TV/C", "Acme/TV/D", "Acme/VCR/E"}, "NewB", "NewD"},
        {"cancel at the second conflict keeps what was copied", {ImportConflictAnswer::Keep, ImportConflictAnswer::Cancel},
         {"Acme/TV/B", "Acme/TV/D"}, {"Acme/TV/C"}, "OldB", "OldD"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui.conflicts = c.answers;
        ui.conflictsAsked.clear();
        ui.successLists.clear();
        LibraryCommands cmd = commands();
        auto doc = target(cmd);
        ASSERT_TRUE(doc);
        // B is made current so the test can check that the document's current remote becomes the
        // imported copy when B is replaced.
        ASSERT_TRUE(doc->load({"Acme", "TV", "B"}));
        ui.openFile = source;
        // The return value is the list of copied keys, in copy order.
        EXPECT_EQ(names(cmd.importRemotes(*doc)), c.copied);
        EXPECT_EQ(ui.chooserTitles.back(), "Import from IR Library");
        EXPECT_EQ(ui.conflictsAsked, c.asked);
        // Success is reported once per import with the same list, also when a Cancel ended it
        // early.
        EXPECT_EQ(ui.successLists, std::vector<std::vector<std::string>>{c.copied});
        EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "B"}), c.b);
        EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "D"}), c.d);
        // The current remote follows its replacement.
        EXPECT_EQ(doc->current()->functions.front().name, c.b);
    }
    // Nothing is logged outside administration mode.
    EXPECT_FALSE(std::filesystem::exists(options.importedRemotesLog));
}

TEST_F(ImportTest, AdministrationModeLogsTheImportedRemotes) {
    LibraryCommands cmd = commands(true);
    auto doc = target(cmd);
    ASSERT_TRUE(doc);
    ui.conflicts = {ImportConflictAnswer::KeepAll};
    // The first import hits B, gets KeepAll and copies C and E, logging one tab-separated line per
    // remote. The second finds the queue empty, so its first clash answers Cancel and nothing is
    // copied or logged.
    cmd.importFrom(*doc, source);
    cmd.importFrom(*doc, source);  // everything clashes now: nothing more is logged
    std::ifstream log(options.importedRemotesLog);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "Acme\tTV\tC\nAcme\tVCR\tE\n");
}

TEST_F(ImportTest, ImportRefusalsShowTheirMessages) {
    makeLibrary(dir.file("kind4.cml"), {remote({"X", "Y", "Z"})}, ircode::kCreateKind4);
    LibraryCommands cmd = commands();
    auto doc = target(cmd);
    ASSERT_TRUE(doc);
    // A kind-4 source is refused outside administration mode, with its own message and an empty
    // result.
    EXPECT_TRUE(cmd.importFrom(*doc, dir.file("kind4.cml")).empty());
    EXPECT_EQ(ui.shownTexts.back(), "Can't import from a non-IR Command Library");
    EXPECT_TRUE(cmd.importFrom(*doc, dir.file("missing.cml")).empty());
    EXPECT_EQ(ui.shownTexts.back(), "Error opening library.");
    // Neither refusal reached the success dialog.
    EXPECT_TRUE(ui.successLists.empty());
    // Administration mode imports from any kind.
    LibraryCommands admin = commands(true);
    // The same file and target in administration mode copy the kind-4 library's remote.
    EXPECT_EQ(names(admin.importFrom(*doc, dir.file("kind4.cml"))), std::vector<std::string>{"X/Y/Z"});
}

TEST_F(ImportTest, DirectoryImportWalksTheTreeWithoutSlackAndRestoresIt) {
    std::filesystem::create_directories(dir.file("tree/sub/deeper"));
    makeLibrary(dir.file("tree/one.cml"), {remote({"T1", "TV", "1"})});
    // The file in the deeper folder has a mixed-case extension and is still imported; the ".bak"
    // file next to it is not.
    makeLibrary(dir.file("tree/sub/deeper/TWO.CmL"), {remote({"T2", "TV", "2"})});
    makeLibrary(dir.file("tree/sub/ignored.bak"), {remote({"T3", "TV", "3"})});
    desktop::SettingsStore store(options.settingsPath);
    // The stored import directory becomes the start folder of the directory chooser, as
    // directoryStart shows below.
    ASSERT_TRUE(store.write("Software\\Korvane\\MZA Program Manager\\Command Library", "Import Directory",
                            std::string(dir.file("tree"))));

    LibraryCommands cmd = commands(true);
    auto doc = target(cmd);
    ASSERT_TRUE(doc);
    // Sets a non-zero extra space, so the test can see it set to 0 during the import and restored
    // afterwards.
    doc->library().setExtraSpace(77);
    std::vector<int> slackDuring;
    // Records the extra space at each success report; two reports come back, both with 0.
    ui.duringSuccess = [&] { slackDuring.push_back(doc->library().extraSpace()); };
    ui.directory = dir.file("tree");
    // One level-1 file and one deeper file are imported, in that order.
    EXPECT_EQ(names(cmd.importRemotes(*doc, true)), (std::vector<std::string>{"T1/TV/1", "T2/TV/2"}));
    EXPECT_EQ(ui.chooserTitles.back(), "Select Directory for Import");
    EXPECT_EQ(ui.directoryStart, dir.file("tree"));
    EXPECT_EQ(slackDuring, (std::vector<int>{0, 0}));
    EXPECT_EQ(doc->library().extraSpace(), 77);

    // Outside administration mode the same command asks for a file.
    LibraryCommands plain = commands(false);
    // No file is scripted, so the file chooser is cancelled; only its title matters here.
    ui.openFile.reset();
    plain.importRemotes(*doc, true);
    EXPECT_EQ(ui.chooserTitles.back(), "Import from IR Library");
}

// ---- export and save as -------------------------------------------------------------------

TEST_F(LibraryCommandsTest, ExportCountsOnlyTheRemotesItCouldCopy) {
    const std::string path = dir.file("lib.cml");
    makeLibrary(path, {remote({"Acme", "TV", "A"}, "PowerA"), remote({"Acme", "TV", "B"}, "BREAKME"),
                       remote({"Acme", "TV", "C"}, "PowerC")});
    // After this, B can no longer be fetched, although the library still opens and lists it.
    damageFunction(path, "BREAKME");
    LibraryCommands cmd = commands();
    auto doc = cmd.openLibrary(path);
    ASSERT_TRUE(doc);
    // Asks for C, B and A in that order. B cannot be fetched and is skipped, so the count and the
    // new library hold C and A only, in the order chosen.
    ui.exportChoice = {{"Acme", "TV", "C"}, {"Acme", "TV", "B"}, {"Acme", "TV", "A"}};
    ui.saveFile = dir.file("export.cml");
    EXPECT_EQ(cmd.exportRemotes(*doc), 2);
    EXPECT_EQ(ui.chooserTitles.back(), "Export Remotes To");
    EXPECT_EQ(ui.shownTexts.back(), "New library " + dir.file("export.cml") + " with 2 remotes created successfully.");
    EXPECT_EQ(remotesOf(dir.file("export.cml")), (std::vector<std::string>{"Acme/TV/C", "Acme/TV/A"}));

    // No selection: nothing is asked further.
    ui.exportChoice.clear();
    // With an empty choice the command returns 0 before asking for a file, so the number of
    // chooser titles stays the same.
    const auto titles = ui.chooserTitles.size();
    EXPECT_EQ(cmd.exportRemotes(*doc), 0);
    EXPECT_EQ(ui.chooserTitles.size(), titles);
}

TEST_F(LibraryCommandsTest, SaveAsMovesTheDocumentAndSkipsUnreadableRemotes) {
    const std::string path = dir.file("lib.cml");
    makeLibrary(path, {remote({"Acme", "TV", "A"}, "PowerA"), remote({"Acme", "TV", "B"}, "BREAKME"),
                       remote({"Zeta", "Amp", "Z"}, "PowerZ")});
    damageFunction(path, "BREAKME");
    LibraryCommands cmd = commands();
    auto doc = cmd.openLibrary(path);
    ASSERT_TRUE(doc && doc->load({"Acme", "TV", "A"}));
    auto edited = doc->current()->functions;
    edited.front().name = "Edited";
    // The edit lives only in the document, so the checks below show that saveAs writes it back
    // before copying.
    doc->setFunctions(edited);  // not yet written back

    ui.saveFile = dir.file("copy.cml");
    // The document now works on copy.cml. Only the readable remotes A and Z are copied, the edit
    // is kept, and A stays current.
    ASSERT_TRUE(cmd.saveAs(*doc));
    EXPECT_EQ(ui.chooserTitles.back(), "Save Library As");
    EXPECT_EQ(doc->library().path(), dir.file("copy.cml"));
    EXPECT_EQ(names(doc->library().remotes()), (std::vector<std::string>{"Acme/TV/A", "Zeta/Amp/Z"}));
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "A"}), "Edited");
    EXPECT_EQ(doc->current()->model, "A");
    EXPECT_GT(ui.busyCalls, 0);
    // The old library was closed, with the edit written back into it too.
    Library old(path, ircode::kOpenReadWrite, false);
    EXPECT_EQ(functionOf(old, {"Acme", "TV", "A"}), "Edited");
}

TEST_F(LibraryCommandsTest, SaveAsOntoTheOpenLibraryFailsAndLeavesTheDocumentWorking) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    std::filesystem::create_symlink(dir.file("lib.cml"), dir.file("alias.cml"));
    // The plain path, a symlink to it and a "./" spelling all name the open file, and each is
    // refused with the create-error text.
    for (const std::string& same : {dir.file("lib.cml"), dir.file("alias.cml"), dir.file("./lib.cml")}) {
        SCOPED_TRACE(same);
        ui.saveFile = same;
        EXPECT_FALSE(cmd.saveAs(*doc));
        EXPECT_EQ(ui.shownTexts.back(), "Error creating library!");
        EXPECT_EQ(doc->library().path(), dir.file("lib.cml"));
        EXPECT_EQ(names(doc->library().remotes()), (std::vector<std::string>{"Acme/TV/A", "Acme/TV/B"}));
    }
    ui.remoteKeys = {{"Acme", "TV", "New"}};
    // After the refusals the document still works: a new remote is added and A still reads back.
    cmd.newRemote(*doc);
    ASSERT_TRUE(doc->load({"Acme", "TV", "A"}));
    EXPECT_EQ(doc->current()->functions.front().name, "PowerA");
    doc.reset();
    // Once the document is closed, the file lists the original two remotes plus the new one.
    EXPECT_EQ(remotesOf(dir.file("lib.cml")), (std::vector<std::string>{"Acme/TV/A", "Acme/TV/B", "Acme/TV/New"}));
}

TEST_F(LibraryCommandsTest, CompactWritesBackFirst) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc && doc->load({"Acme", "TV", "A"}));
    auto edited = doc->current()->functions;
    edited.front().name = "Edited";
    doc->setFunctions(edited);
    // Compacting first writes back the pending edit, so the document is no longer modified, no
    // message is shown, and the edit is in the library.
    cmd.compact(*doc);
    EXPECT_FALSE(doc->modified());
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "A"}), "Edited");
}

// ---- the engine's recovery question ---------------------------------------------------------

TEST_F(LibraryCommandsTest, RecoveryQuestionOfALibraryLeftOpenByAKilledWriter) {
    for (bool recover : {false, true}) {
        SCOPED_TRACE(recover ? "recover" : "give up");
        const std::string path = dir.file(recover ? "crashed1.cml" : "crashed0.cml");
        makeLibrary(path, {remote({"Acme", "TV", "A"})});
        // A writer that dies with the library open: the index is never
        // written and the library stays marked as in use.
        const auto bytes = ircode::packRemote(remote({"Acme", "TV", "Late"}));
        // The child opens the file through the library's C interface, writes one remote and leaves
        // by _exit without closing it. _exit also skips the test framework's cleanup in the child.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int error = 0;
            IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 0, &error);
            // Exit code 2 means the open failed and 3 means the write failed; the parent accepts
            // only 0.
            if (!lib) ::_exit(2);
            ::_exit(IRWriteRemoteRecord(lib, bytes.data()) == 1 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // The single yesNo answer is the reply to the recovery question.
        ui.yesNo = {recover};
        ui.questions.clear();
        ui.shown.clear();
        LibraryCommands cmd = commands();
        auto doc = cmd.openLibrary(path);
        EXPECT_EQ(ui.questions,
                  std::vector<std::string>{"Error: Library file was not closed properly... Click OK to attempt recovery"});
        // Recovery yields a document holding the remote written by the dead child too, with no
        // message. Giving up yields no document and the open-failed message.
        if (recover) {
            ASSERT_TRUE(doc);
            EXPECT_EQ(names(doc->library().remotes()), (std::vector<std::string>{"Acme/TV/A", "Acme/TV/Late"}));
            EXPECT_TRUE(ui.shown.empty());
        } else {
            EXPECT_FALSE(doc);
            EXPECT_EQ(ui.shown, std::vector<int>{ircode::kMsgOpenFailed});
        }
    }
}

// ---- Pronto and lircd.conf files -------------------------------------------------------

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the text byte for byte, so line counts in the error messages match the
    // strings written here.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One Pronto entry: a "# model:" line, the function name, the code, then a blank line. The
// manufacturer and type header lines come once before the entries.
std::string prontoEntry(const std::string& model, const std::string& function) {
    return "# model: " + model + "\n" + function + "\n" + kCode + "\n\n";
}

// A known extension decides the format whatever the filter, case-insensitively. A path with no
// extension or an unknown one (".lst") goes by the filter index: 0 gives Pronto and 1 gives
// lircd.conf.
TEST(ExchangeFormat, TypedExtensionWinsOverTheFilter) {
    using ircode::ExchangeFormat;
    const struct {
        const char* path;
        int filter;
        ExchangeFormat format;
    } cases[] = {
        {"/x/codes.txt", 1, ExchangeFormat::Pronto},     {"/x/CODES.TXT", 1, ExchangeFormat::Pronto},
        {"/x/codes.conf", 0, ExchangeFormat::Lircd},     {"/x/tv.lircd.conf", 0, ExchangeFormat::Lircd},
        {"/x/codes", 1, ExchangeFormat::Lircd},          {"/x/codes", 0, ExchangeFormat::Pronto},
        {"/x/codes.lst", 1, ExchangeFormat::Lircd},
    };
    for (const auto& c : cases) EXPECT_EQ(exchangeFormatOf({c.path, c.filter}), c.format) << c.path;
    EXPECT_EQ(exchangeFileFilters(),
              (std::vector<std::string>{"Pronto Hex Files (*.txt)", "lircd.conf Files (*.conf *.lircd.conf)"}));
}

TEST_F(LibraryCommandsTest, ProntoImportAsksAboutRemotesTheLibraryHas) {
    const std::string file = dir.file("codes.txt");
    // All three entries fall under one Acme/TV header, so A and B clash with the sample library
    // and C is new.
    writeFile(file, "# manufacturer: Acme\n# type: TV\n" + prontoEntry("A", "NewA") + prontoEntry("B", "NewB") +
                        prontoEntry("C", "PowerC"));
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->load({"Acme", "TV", "B"}));
    // Keep answers A and Replace answers B; C is copied without a question.
    ui.conflicts = {ImportConflictAnswer::Keep, ImportConflictAnswer::Replace};
    ui.exchangeFile = ChosenFile{file, 1};  // the extension says Pronto whatever the filter

    EXPECT_EQ(names(cmd.importExchange(*doc)), (std::vector<std::string>{"Acme/TV/B", "Acme/TV/C"}));
    EXPECT_EQ(ui.chooserTitles.back(), "Import from File");
    EXPECT_EQ(ui.conflictsAsked, (std::vector<std::string>{"Acme/TV/A", "Acme/TV/B"}));
    EXPECT_EQ(ui.successLists, (std::vector<std::vector<std::string>>{{"Acme/TV/B", "Acme/TV/C"}}));
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "A"}), "PowerA");
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "B"}), "NewB");
    EXPECT_EQ(functionOf(doc->library(), {"Acme", "TV", "C"}), "PowerC");
    EXPECT_EQ(doc->current()->functions.front().name, "NewB");  // the current remote follows its replacement
    EXPECT_TRUE(ui.issueLists.empty());
    // The streamed text is only evaluated when the check fails, and then shown is non-empty.
    EXPECT_TRUE(ui.shown.empty()) << ui.shownTexts.front();
}

TEST_F(LibraryCommandsTest, ProntoCodesOfNoNamedRemoteGoWhereTheUserSays) {
    const std::string file = dir.file("bare.txt");
    // No header lines, so the file names no remote and the command has to ask for one.
    writeFile(file, std::string("Power\n") + kCode + "\n\nMute\n" + kCode + "\n");
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    // Cancelled: nothing is stored and nothing is said.
    EXPECT_TRUE(cmd.importExchangeFile(*doc, file, ircode::ExchangeFormat::Pronto).empty());
    EXPECT_TRUE(ui.shown.empty());
    ui.remoteKeys = {{"Acme", "DVD", "D1"}};
    EXPECT_EQ(names(cmd.importExchangeFile(*doc, file, ircode::ExchangeFormat::Pronto)),
              std::vector<std::string>{"Acme/DVD/D1"});
    ASSERT_EQ(ui.remoteDialogs.size(), 2u);
    // Both calls opened the dialog in Create mode. The second stores both functions in file order
    // under the typed key.
    EXPECT_EQ(ui.remoteDialogs[1].first, RemoteDialogMode::Create);
    const auto stored = doc->library().fetch({"Acme", "DVD", "D1"});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->functions.size(), 2u);
    EXPECT_EQ(stored->functions[1].name, "Mute");
}

TEST_F(LibraryCommandsTest, AFileThatDoesNotParseChangesNothingAndNamesItsLine) {
    const std::string good = "# manufacturer: Acme\n# type: TV\n" + prontoEntry("Z", "Power");
    const struct {
        const char* label;
        std::string name;
        std::string text;  // empty: the file does not exist
        ircode::ExchangeFormat format;
        std::string shown;
    } cases[] = {
        // A remote that reads well is not stored when a later one fails.
        {"pronto code without a name", "bad.txt", good + "\n" + kCode + "\n", ircode::ExchangeFormat::Pronto,
         "line 8: "},
        {"lircd field without a number", "bad.conf",
         "begin remote\n name Acme_TV_Z\n begin raw_codes\n name P\n 100 200 100\n end raw_codes\nend remote\n"
         "begin remote\n  name y\n  gap 10ms\nend remote\n",
         ircode::ExchangeFormat::Lircd, "line 10: "},
        {"missing file", "missing.conf", "", ircode::ExchangeFormat::Lircd, "Error reading the file "},
    };
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(c.name);
        // An empty text means no file is written at all.
        if (!c.text.empty()) writeFile(path, c.text);
        ui.shownTexts.clear();
        // Each case gives back an empty list and exactly one message naming the file and the
        // cause. The library keeps just A and B, so the good remote before the bad line is not
        // stored either.
        EXPECT_TRUE(cmd.importExchangeFile(*doc, path, c.format).empty());
        ASSERT_EQ(ui.shownTexts.size(), 1u);
        EXPECT_NE(ui.shownTexts[0].find(path), std::string::npos) << ui.shownTexts[0];
        EXPECT_NE(ui.shownTexts[0].find(c.shown), std::string::npos) << ui.shownTexts[0];
        EXPECT_EQ(names(doc->library().remotes()), (std::vector<std::string>{"Acme/TV/A", "Acme/TV/B"}));
    }
    EXPECT_TRUE(ui.successLists.empty());
    EXPECT_TRUE(ui.conflictsAsked.empty());
}

TEST_F(LibraryCommandsTest, ExportToLircdConfReimportsToTheSameDurations) {
    const std::string path = dir.file("lib.cml");
    RemoteRecord a = remote({"Acme", "TV", "A"}, "Power");
    RemoteRecord b{"Brio", "VCR", "V 2", {}};
    // The first function gets "Play" and the second "Stop", since the name depends on whether b
    // already holds a function.
    for (const char* hex : {"0000 006D 0000 0003 0060 0018 0018 0030 0018 0040", kCode}) {
        auto f = ircode::readHexText(hex);
        f.name = b.functions.empty() ? "Play" : "Stop";
        b.functions.push_back(f);
    }
    makeLibrary(path, {a, b, remote({"Acme", "TV", "Left out"})});
    LibraryCommands cmd = commands();
    auto doc = cmd.openLibrary(path);
    ASSERT_TRUE(doc);

    const std::string out = dir.file("codes");
    // Writes over an existing file to show that an earlier export is replaced.
    writeFile(out, "an older export");
    ui.exportChoice = {{"Brio", "VCR", "V 2"}, {"Acme", "TV", "A"}};
    // No extension, so filter index 1 picks lircd.conf.
    ui.exchangeFile = ChosenFile{out, 1};  // no extension: the lircd.conf filter decides
    EXPECT_EQ(cmd.exportExchangeFile(*doc), 2);
    EXPECT_EQ(ui.chooserTitles.back(), "Export to File");
    EXPECT_EQ(ui.shownTexts.back(), "File " + out + " with 2 remotes written successfully.");
    EXPECT_NE(readFile(out).find("begin remote"), std::string::npos);
    EXPECT_TRUE(ui.issueLists.empty());
    // Fails for any entry whose name begins with ".codes", so nothing of that name may be left in
    // the folder after the export.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".codes", 0), std::string::npos) << "left behind: "
                                                                                             << entry.path();

    makeLibrary(dir.file("other.cml"), {});
    auto other = cmd.openLibrary(dir.file("other.cml"));
    ASSERT_TRUE(other);
    // Read back into another library, the remotes come in export order, and the model with a space
    // keeps its key.
    EXPECT_EQ(names(cmd.importExchangeFile(*other, out, ircode::ExchangeFormat::Lircd)),
              (std::vector<std::string>{"Brio/VCR/V 2", "Acme/TV/A"}));
    for (const RemoteRecord* original : {&a, &b}) {
        const auto back = other->library().fetch({original->manufacturer, original->type, original->model});
        ASSERT_TRUE(back);
        ASSERT_EQ(back->functions.size(), original->functions.size());
        for (std::size_t i = 0; i < back->functions.size(); ++i) {
            EXPECT_EQ(back->functions[i].name, original->functions[i].name);
            // Each function's name and its timing sequence in microseconds must survive the round
            // trip.
            EXPECT_EQ(back->functions[i].sequenceMicros(), original->functions[i].sequenceMicros())
                << back->functions[i].name;
        }
    }
}

TEST_F(LibraryCommandsTest, ExportRefusesTheOpenLibraryAndReportsAFailedWrite) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);
    ui.exportChoice = {{"Acme", "TV", "A"}};
    ui.exchangeFile = ChosenFile{dir.file("no such folder/codes.txt"), 0};
    // A path in a missing folder yields 0 and the cannot-write message, naming the path.
    EXPECT_EQ(cmd.exportExchangeFile(*doc), 0);
    EXPECT_EQ(ui.shown.back(), kMsgExchangeCannotWrite);
    EXPECT_NE(ui.shownTexts.back().find("no such folder/codes.txt"), std::string::npos);

    ui.exchangeFile = ChosenFile{dir.file("lib.cml"), 0};
    // The open library's own file is refused with its own message, and the check below shows the
    // file was not written.
    EXPECT_EQ(cmd.exportExchangeFile(*doc), 0);
    EXPECT_EQ(ui.shown.back(), kMsgExchangeOverLibrary);
    doc.reset();
    EXPECT_EQ(remotesOf(dir.file("lib.cml")), (std::vector<std::string>{"Acme/TV/A", "Acme/TV/B"}));
}

TEST_F(LibraryCommandsTest, CodesNotCarriedOverAreListedToTheUser) {
    LibraryCommands cmd = commands();
    auto doc = openSample(cmd);
    ASSERT_TRUE(doc);

    // Import: the remote in an encoding the reader does not take is listed,
    // the other one is stored.
    const std::string conf = dir.file("mixed.conf");
    // The first remote describes its code with bit and flag fields; the second gives raw
    // durations.
    writeFile(conf,
              "begin remote\n  name Old_VCR_V1\n  bits 13\n  flags RC5|CONST_LENGTH\n  one 889 889\n  zero 889 889\n"
              "  gap 113792\n  begin codes\n    POWER 0x100C\n  end codes\nend remote\n"
              "begin remote\n name New_Box_N1\n gap 20000\n begin raw_codes\n name P\n 900 450 600\n end raw_codes\n"
              "end remote\n");
    // Only the raw-code remote is stored. Its name is split on underscores into manufacturer, type
    // and model.
    EXPECT_EQ(names(cmd.importExchangeFile(*doc, conf, ircode::ExchangeFormat::Lircd)),
              std::vector<std::string>{"New/Box/N1"});
    ASSERT_EQ(ui.issueLists.size(), 1u);
    ASSERT_EQ(ui.issueLists[0].size(), 1u);
    // rfind with position 0 tests for a prefix: the issue line starts with the spaced key of the
    // skipped remote.
    EXPECT_EQ(ui.issueLists[0][0].rfind("Old / VCR / V1: ", 0), 0u) << ui.issueLists[0][0];

    // Export: a function without a code cannot be written; the file holds
    // the rest and the list names it before the count is shown.
    RemoteRecord withEmpty = remote({"Acme", "TV", "E"}, "Power");
    // An empty FunctionBlock has no code to write, so this function cannot be exported.
    withEmpty.functions.push_back(ircode::FunctionBlock{});
    withEmpty.functions.back().name = "Empty";
    ASSERT_TRUE(doc->storeRemote(withEmpty));
    ui.exportChoice = {{"Acme", "TV", "E"}};
    ui.exchangeFile = ChosenFile{dir.file("e.txt"), 1};
    ui.shown.clear();
    // The remote still counts as exported, since its other function is written. The issue list
    // names the empty function, and it comes before the done message, the only message shown.
    EXPECT_EQ(cmd.exportExchangeFile(*doc), 1);
    ASSERT_EQ(ui.issueLists.size(), 2u);
    ASSERT_EQ(ui.issueLists[1].size(), 1u);
    EXPECT_NE(ui.issueLists[1][0].find("Empty"), std::string::npos) << ui.issueLists[1][0];
    EXPECT_EQ(ui.shown, std::vector<int>{kMsgExchangeExportDone});
    // The written Pronto file holds one remote with just the function that had a code.
    const auto back = ircode::readPronto(readFile(dir.file("e.txt")));
    ASSERT_EQ(back.remotes.size(), 1u);
    EXPECT_EQ(back.remotes[0].functions.size(), 1u);
}

}  // namespace
}  // namespace kv::codewell
