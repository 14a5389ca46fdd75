/*
 * Checks the tree model a RemoteTreeModel builds over a LibraryDocument: a root item named after
 * the library file, then manufacturer, type and model levels, each sorted. Each test opens the
 * fixture's document with some remotes, builds the model, and attaches a QAbstractItemModelTester
 * in fatal mode, so any row insertion or removal the model signals inconsistently aborts the test.
 * The document's commands are then driven and the whole tree compared through dump. The tests also
 * cover the lookup between items and remote keys, the item returned by removeRemote, and the
 * rebuild after the document's library is replaced.
 */
#include "codewell/RemoteTreeModel.h"

#include "LibraryFixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using ircode::RemoteKey;
using test::remote;

class RemoteTreeModelTest : public test::LibraryFixture {
protected:
    // The tree as lines "name" indented two spaces per level below the root.
    static std::vector<std::string> dump(const RemoteTreeModel& model) {
        std::vector<std::string> lines;
        // A lambda cannot name itself, so the walk is handed itself as self in order to recurse
        // one level deeper.
        const auto walk = [&](const auto& self, const QModelIndex& parent, int depth) -> void {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex i = model.index(row, 0, parent);
                lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                                i.data().toString().toStdString());
                self(self, i, depth + 1);
            }
        };
        // Starting from the invalid index lists the root item at depth zero.
        walk(walk, {}, 0);
        return lines;
    }
};

TEST_F(RemoteTreeModelTest, FillsSortedLevelsUnderTheLibraryName) {
    open({remote({"Zenpath", "VCR", "Z2"}), remote({"acme", "TV", "T9"}), remote({"Zenpath", "Amp", "A1"}),
          remote({"acme", "TV", "T10"}), remote({"Brevantis", "TV", "B1"})});
    RemoteTreeModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Sorting ignores case, so acme comes before Brevantis, and compares characters rather than
    // numbers, so T10 comes before T9.
    EXPECT_EQ(dump(model), (std::vector<std::string>{"codes.cml", "  acme", "    TV", "      T10", "      T9",
                                                     "  Brevantis", "    TV", "      B1", "  Zenpath", "    Amp",
                                                     "      A1", "    VCR", "      Z2"}));
    // The lookup ignores case, yet keyOf gives back the spelling stored in the library.
    const QModelIndex t9 = model.indexOf(RemoteKey{"ACME", "tv", "t9"});
    ASSERT_TRUE(t9.isValid());
    EXPECT_EQ(model.keyOf(t9)->manufacturer, "acme");
    EXPECT_EQ(RemoteTreeModel::levelOf(t9), RemoteTreeModel::ModelLevel);
    EXPECT_EQ(t9.data(RemoteTreeModel::LevelRole).toInt(), RemoteTreeModel::ModelLevel);
    // Only model items carry a key; the type item above returns none.
    EXPECT_FALSE(model.keyOf(t9.parent()).has_value());
    EXPECT_EQ(RemoteTreeModel::levelOf(model.rootItem()), RemoteTreeModel::RootLevel);
}

TEST_F(RemoteTreeModelTest, FollowsTheDocumentsRemoteCommands) {
    open({remote({"Brevantis", "TV", "B1"}), remote({"Brevantis", "TV", "B2"})});
    RemoteTreeModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<ircode::LibraryChangeEvent> followed;
    QObject::connect(&model, &RemoteTreeModel::changeFollowed,
                     [&](const ircode::LibraryChangeEvent& e) { followed.push_back(e); });

    // A new manufacturer goes into its sorted place; a known one in other
    // letter case is found as the engine finds it.
    doc->newRemote({"Aldenmoor", "VCR", "V1"});
    // BREVANTIS joins the existing Brevantis item instead of adding a second manufacturer.
    doc->newRemote({"BREVANTIS", "TV", "B0"});
    EXPECT_EQ(dump(model), (std::vector<std::string>{"codes.cml", "  Aldenmoor", "    VCR", "      V1", "  Brevantis",
                                                     "    TV", "      B0", "      B1", "      B2"}));

    // Renaming the only remote of a manufacturer to another one moves it,
    // creating the new items and removing the emptied ones.
    ASSERT_TRUE(doc->load({"Aldenmoor", "VCR", "V1"}));
    // renameRemote acts on the loaded remote, so the load just before it is required.
    doc->renameRemote({"Corvale", "Amp", "C1"});
    EXPECT_EQ(dump(model), (std::vector<std::string>{"codes.cml", "  Brevantis", "    TV", "      B0", "      B1",
                                                     "      B2", "  Corvale", "    Amp", "      C1"}));
    EXPECT_TRUE(model.indexOf(RemoteKey{"Corvale", "Amp", "C1"}).isValid());

    // Deleting the only model of the only type of a manufacturer removes the
    // manufacturer too.
    doc->deleteRemote({"Corvale", "Amp", "C1"});
    EXPECT_EQ(dump(model), (std::vector<std::string>{"codes.cml", "  Brevantis", "    TV", "      B0", "      B1",
                                                     "      B2"}));

    // An imported remote is added once, whether or not it was there.
    ircode::RemoteRecord imported = remote({"Brevantis", "Tuner", "R1"});
    ASSERT_TRUE(doc->storeRemote(imported));
    ASSERT_TRUE(doc->storeRemote(imported));
    // Storing the same remote twice must leave a single model row under its type.
    EXPECT_EQ(model.rowCount(model.indexOf(RemoteKey{"Brevantis", "Tuner", "R1"}).parent()), 1);
    ASSERT_FALSE(followed.empty());
    EXPECT_EQ(followed.back().kind, ircode::LibraryChange::RemoteStored);
}

TEST_F(RemoteTreeModelTest, RemovingGivesTheNearestRemainingAncestor) {
    open({remote({"Brevantis", "TV", "B1"}), remote({"Brevantis", "TV", "B2"}), remote({"Brevantis", "VCR", "V1"})});
    RemoteTreeModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Each removal returns the nearest item still in the tree: the type while it keeps a model,
    // then the manufacturer, then the root.
    EXPECT_EQ(model.removeRemote({"Brevantis", "TV", "B1"}).data().toString(), QStringLiteral("TV"));
    EXPECT_EQ(model.removeRemote({"Brevantis", "TV", "B2"}).data().toString(), QStringLiteral("Brevantis"));
    EXPECT_EQ(model.removeRemote({"Brevantis", "VCR", "V1"}), model.rootItem());
    // Removing a remote that is already gone gives an invalid index.
    EXPECT_FALSE(model.removeRemote({"Brevantis", "VCR", "V1"}).isValid());
    EXPECT_EQ(model.rowCount(model.rootItem()), 0);
}

TEST_F(RemoteTreeModelTest, AnotherLibraryFillsTheTreeAgain) {
    open({remote({"Brevantis", "TV", "B1"})});
    RemoteTreeModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second file sits in the fixture's folder, so TearDown deletes it too.
    const std::string other = (dir / "other.cml").string();
    ASSERT_TRUE(ircode::Library::create(other, 0));
    {
        ircode::Library library(other, ircode::kOpenReadWrite, false);
        ASSERT_TRUE(library.write(remote({"Zenpath", "CD", "Z1"})));
    }
    doc->replaceLibrary(std::make_unique<ircode::Library>(other, ircode::kOpenReadWrite, false));
    // The root now carries the new file's name and only its remotes.
    EXPECT_EQ(dump(model), (std::vector<std::string>{"other.cml", "  Zenpath", "    CD", "      Z1"}));
}

}  // namespace
}  // namespace kv::codewell
