/*
 * Tests LibraryDocument, which owns one library, holds an optional current remote, and announces
 * each change as a LibraryChangeEvent to every subscriber. The first test runs a scripted list of
 * commands against one document with two recorders subscribed. After each command it checks the
 * exact events added and, for a refusal, the message text, the message id, and that having a
 * current remote did not change. The second test shows what happens to an edit that a read-only
 * library cannot store: it stays in the document and makes loading another remote fail until it is
 * reverted. It also shows that closing a read-write document writes its edit back.
 */
#include "ircode/LibraryDocument.h"
#include "ircode/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kv::ircode {
namespace {

namespace fs = std::filesystem;

// T1 to T3 share manufacturer and type, while V1 sits under another type, so renaming T3 to V1
// changes the type as well.
const RemoteKey kT1{"Acme", "TV", "T1"};
const RemoteKey kT2{"Acme", "TV", "T2"};
const RemoteKey kT3{"Acme", "TV", "T3"};
const RemoteKey kV1{"Acme", "VCR", "V1"};

// A function with only its name set is enough for setFunctions and for the name-length check.
FunctionBlock named(const std::string& name) {
    FunctionBlock f;
    f.name = name;
    return f;
}

// oldKey defaults to empty because, in the expected lists, only RemoteRenamed carries a former
// key.
LibraryChangeEvent change(LibraryChange kind, const RemoteKey& key, const RemoteKey& oldKey = {}) {
    return {kind, key, oldKey};
}

class LibraryDocumentTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string path;

    void SetUp() override {
        char tmpl[] = "/tmp/libdoc-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "codes.cml").string();
        ASSERT_TRUE(Library::create(path, 0));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Library> open(std::uint32_t flags = kOpenReadWrite) {
        return std::make_unique<Library>(path, flags, false);
    }
};

struct Recorder {
    std::vector<LibraryChangeEvent> events;
    explicit Recorder(LibraryDocument& doc) {
        // The lambda captures this, so events land in this recorder's vector in announcement
        // order; the Recorder must stay at its address while subscribed.
        doc.subscribe([this](const LibraryChangeEvent& e) { events.push_back(e); });
    }
};

struct Command {
    const char* name;
    std::function<void(LibraryDocument&)> run;
    std::vector<LibraryChangeEvent> announced;
    // announced is the exact event list expected from this command alone.
    std::string refusal;  // the refusal's text; empty when the command succeeds
};

// The expected lists show that an edit announces only RemoteEdited. The write is announced as
// RemoteWritten by the next command that leaves the edited remote, ahead of that command's own
// events. A load of a missing key returns false and announces RemoteCleared with the key of the
// remote it dropped.
TEST_F(LibraryDocumentTest, CommandsAnnounceWhatTheyChangedAndRefusalsNothing) {
    using C = LibraryChange;
    // One library, command after command.
    const std::vector<Command> commands = {
        {"new", [](LibraryDocument& d) { d.newRemote(kT1); }, {change(C::RemoteAdded, kT1), change(C::RemoteLoaded, kT1)}, ""},
        {"edit", [](LibraryDocument& d) { d.setFunctions({named("Power")}); }, {change(C::RemoteEdited, kT1)}, ""},
        {"new writes the edited remote back first", [](LibraryDocument& d) { d.newRemote(kT2); },
         {change(C::RemoteWritten, kT1), change(C::RemoteAdded, kT2), change(C::RemoteLoaded, kT2)}, ""},
        {"load an unmodified remote's neighbour", [](LibraryDocument& d) { d.load(kT1); },
         {change(C::RemoteLoaded, kT1)}, ""},
        {"duplicate", [](LibraryDocument& d) { d.duplicateRemote(kT3); },
         {change(C::RemoteAdded, kT3), change(C::RemoteLoaded, kT3)}, ""},
        {"edit the copy", [](LibraryDocument& d) { d.setFunctions({named("Power"), named("Mute")}); },
         {change(C::RemoteEdited, kT3)}, ""},
        {"rename", [](LibraryDocument& d) { d.renameRemote(kV1); },
         {change(C::RemoteWritten, kT3), change(C::RemoteRenamed, kV1, kT3)}, ""},
        {"delete another remote", [](LibraryDocument& d) { d.deleteRemote(kT2); }, {change(C::RemoteDeleted, kT2)}, ""},
        {"load a missing remote", [](LibraryDocument& d) { EXPECT_FALSE(d.load({"No", "Such", "Remote"})); },
         {change(C::RemoteCleared, kV1)}, ""},
        {"load", [](LibraryDocument& d) { d.load(kV1); }, {change(C::RemoteLoaded, kV1)}, ""},
        {"delete the current remote", [](LibraryDocument& d) { d.deleteRemote(kV1); },
         {change(C::RemoteDeleted, kV1), change(C::RemoteCleared, kV1)}, ""},

        {"no manufacturer", [](LibraryDocument& d) { d.newRemote({"", "", ""}); }, {}, "Please enter a manufacturer name."},
        {"no type", [](LibraryDocument& d) { d.newRemote({"Acme", "", "X"}); }, {}, "Please enter a type name."},
        {"no model", [](LibraryDocument& d) { d.newRemote({"Acme", "TV", ""}); }, {}, "Please enter a model name."},
        {"keys taken, other case", [](LibraryDocument& d) { d.newRemote({"ACME", "tv", "t1"}); }, {}, "Another remote already exists with the same model name.  Please choose a new model name."},
        {"duplicate without a current remote", [](LibraryDocument& d) { d.duplicateRemote({"A", "B", "C"}); }, {},
         "No remote is selected."},
        {"delete a missing remote", [](LibraryDocument& d) { d.deleteRemote(kV1); }, {},
         "The remote Acme / VCR / V1 is not in the library."},
        {"load for the next refusals", [](LibraryDocument& d) { d.load(kT1); }, {change(C::RemoteLoaded, kT1)}, ""},
        {"rename to its own keys", [](LibraryDocument& d) { d.renameRemote(kT1); }, {}, "Another remote already exists with the same model name.  Please choose a new model name."},
        {"model too long", [](LibraryDocument& d) { d.renameRemote({"Acme", "TV", std::string(21, 'M')}); }, {},
         "\"MMMMMMMMMMMMMMMMMMMMM\" is longer than 20 characters."},
        {"function name too long", [](LibraryDocument& d) { d.setFunctions({named(std::string(21, 'F'))}); }, {},
         "\"FFFFFFFFFFFFFFFFFFFFF\" is longer than 20 characters."},
    };

    // The commands run in order, and each one depends on the state left by those before it: rename
    // acts on T3 because duplicate made it current, and the last refusals act on T1.
    LibraryDocument doc(open());
    Recorder first(doc), second(doc);
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        // Events heard before this command are skipped by slicing from this count.
        const std::size_t heard = first.events.size();
        const std::optional<RemoteRecord> currentBefore = doc.current();
        try {
            c.run(doc);
            // EXPECT rather than ASSERT keeps the script running, so later commands still see the
            // state this one left.
            EXPECT_EQ(c.refusal, "") << "not refused";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.what(), c.refusal);
            // The refusal's id must exist in the module's message table.
            EXPECT_NE(ircodeMessages().find(e.id()), nullptr) << e.id();
            // Only the presence of a current remote is compared, not its contents.
            EXPECT_EQ(doc.current().has_value(), currentBefore.has_value());
        }
        const std::vector<LibraryChangeEvent> now(first.events.begin() + std::ptrdiff_t(heard), first.events.end());
        EXPECT_EQ(now, c.announced);
    }
    // Both subscribers must have heard the same events in the same order.
    EXPECT_EQ(second.events, first.events);

    // The copy was edited and renamed, then deleted; its source kept its one function.
    EXPECT_EQ(doc.library().remotes().size(), 1u);
    // T1 is current from the last successful load, and the refused rename and function edit that
    // followed left it as it was.
    ASSERT_TRUE(doc.current());
    ASSERT_EQ(doc.current()->functions.size(), 1u);
    EXPECT_EQ(doc.current()->functions[0].name, "Power");
}

TEST_F(LibraryDocumentTest, AnEditTheLibraryCannotTakeIsKeptUntilRevertedOrWritten) {
    {
        Library lib(path, kOpenReadWrite, false);
        // T1 is stored with one function, so a revert has a distinct version to return to.
        ASSERT_TRUE(lib.write(RemoteRecord{"Acme", "TV", "T1", {named("Power")}}));
        ASSERT_TRUE(lib.write(RemoteRecord{"Acme", "TV", "T2", {}}));
    }
    {
        // The read-only library still lets setFunctions change the document in memory.
        LibraryDocument doc(open(kOpenReadOnly));
        ASSERT_TRUE(doc.load(kT1));
        doc.setFunctions({named("Power"), named("Mute")});
        // The failed write back is reported as false rather than thrown.
        EXPECT_FALSE(doc.writeBack());
        // Subscribed after the edit, so only what follows is heard.
        Recorder recorder(doc);
        // Leaving the edited T1 needs a write back, which fails, so load throws and announces
        // nothing.
        EXPECT_THROW(doc.load(kT2), MessageError);
        EXPECT_TRUE(recorder.events.empty());
        EXPECT_TRUE(doc.modified());
        EXPECT_EQ(doc.current()->functions.size(), 2u);

        // Revert restores the stored one-function record and clears the modified flag.
        doc.revert();
        EXPECT_FALSE(doc.modified());
        EXPECT_EQ(doc.current()->functions.size(), 1u);
        EXPECT_TRUE(doc.load(kT2));
        // Two events have been heard in all since subscribing: those of the revert and of this
        // load.
        EXPECT_EQ(recorder.events.size(), 2u);
    }
    // Closing writes an edited remote back.
    {
        LibraryDocument doc(open());
        ASSERT_TRUE(doc.load(kT2));
        // The edit is left unwritten when the document goes out of scope.
        doc.setFunctions({named("Eject")});
    }
    Library lib(path, kOpenReadOnly, false);
    ASSERT_EQ(lib.fetch(kT2)->functions.size(), 1u);
    // Eject replaced the empty function list T2 was stored with.
    EXPECT_EQ(lib.fetch(kT2)->functions[0].name, "Eject");
}

}  // namespace
}  // namespace kv::ircode
