/*
 * Tests CodeListModel against a document opened on a fixture library. The tests cover sorting by
 * column, in-place edits and their limits, adding, deleting and clearing, refused changes, and
 * following remotes the document loads or replaces. Each test opens one or two remotes, loads one
 * into doc and builds the model on doc. Where present, QAbstractItemModelTester aborts on any
 * model rule that a change breaks. stored() writes the document back and fetches the remote again,
 * so its checks see what reached the library rather than the model's view.
 */
#include "codewell/CodeListModel.h"

#include "LibraryFixture.h"
#include "base/MessageError.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using test::coded;
using test::named;
using test::remote;

// Key of the remote that most tests open and load.
const ircode::RemoteKey kTv{"Brevantis", "TV", "B1"};

class CodeListModelTest : public test::LibraryFixture {
protected:
    // Opens the fixture with only kTv, holding these functions, and loads it into doc.
    void openWith(std::vector<ircode::FunctionBlock> functions) {
        open({remote(kTv, std::move(functions))});
        ASSERT_TRUE(doc->load(kTv));
    }
    // Function names in the model's current row order, which is its sort order.
    static std::vector<std::string> names(const CodeListModel& model) {
        std::vector<std::string> out;
        for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.function(row)->name);
        return out;
    }
    // Writes the document back, fetches kTv and returns its function names in stored order, or an
    // empty list if the fetch fails.
    std::vector<std::string> stored() {
        EXPECT_TRUE(doc->writeBack());
        std::vector<std::string> out;
        const std::optional<ircode::RemoteRecord> remote = doc->library().fetch(kTv);
        EXPECT_TRUE(remote);
        if (remote)
            for (const ircode::FunctionBlock& f : remote->functions) out.push_back(f.name);
        return out;
    }
};

// A click on the already sorted column flips its direction. A click on another column starts it
// ascending and marks every other column Unsorted. Ties keep the order of the previous sort.
TEST_F(CodeListModelTest, SortsByTheClickedColumn) {
    openWith({coded("b", 26315, 3, 0), coded("10", 25000, 1, 1), named("A9"), coded("9", 27777, 2, 0),
              coded("A10", 26315, 0, 1), coded("100", 0, 5, 0)});
    CodeListModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Loading sorts by name: digit-only names as numbers, others without case.
    EXPECT_EQ(names(model), (std::vector<std::string>{"9", "10", "100", "A10", "A9", "b"}));

    struct Click {
        int column;
        CodeListModel::SortDirection direction;
        std::vector<std::string> order;
    };
    using M = CodeListModel;
    // Worked first click: the periods are 27777 (9), 26315 (A10, b), 25000 (10) and 0 (100), and
    // A9, with no code, comes last. A10 stays before b because the name order put it there.
    const Click clicks[] = {
        // Longer period (lower frequency) first; equal ones keep their order.
        {M::FrequencyColumn, M::Ascending, {"9", "A10", "b", "10", "100", "A9"}},
        {M::FrequencyColumn, M::Descending, {"100", "A9", "10", "A10", "b", "9"}},
        {M::RepeatsColumn, M::Ascending, {"A9", "A10", "10", "9", "b", "100"}},
        {M::SustainColumn, M::Ascending, {"A10", "10", "A9", "9", "b", "100"}},
        {M::SustainColumn, M::Descending, {"A9", "9", "b", "100", "A10", "10"}},
        {M::FunctionColumn, M::Ascending, {"9", "10", "100", "A10", "A9", "b"}},
        {M::FunctionColumn, M::Descending, {"b", "A9", "A10", "100", "10", "9"}},
    };
    // The clicks run in sequence on one model, so each expected order builds on the one before.
    // The descending frequency click keeps 100 before A9 and A10 before b from the ascending one.
    for (const Click& c : clicks) {
        model.sortByColumn(c.column);
        SCOPED_TRACE(c.column);
        EXPECT_EQ(model.sortDirection(c.column), c.direction);
        for (int other = 0; other < M::ColumnCount; ++other) {
            if (other != c.column) {
                EXPECT_EQ(model.sortDirection(other), M::Unsorted);
            }
        }
        EXPECT_EQ(names(model), c.order);
    }
    // Sorting is a view of the remote, not an edit of it.
    EXPECT_FALSE(doc->modified());
    // An insertion re-sorts by the active column (names descending here).
    EXPECT_EQ(model.addFunction("B2").row, 0);
}

// Each row edits the same function in turn, so every expected value includes the effect of the
// edits before it.
TEST_F(CodeListModelTest, InPlaceEditsKeepTheirLimits) {
    openWith({coded("Coded", 26315, 4, 0), named("Empty")});
    CodeListModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    using M = CodeListModel;
    struct Edit {
        const char* name;
        int column;
        const char* text;
        bool taken;
        std::string function;  // after the edit
        std::uint16_t period;
        std::uint8_t repeats;
    };
    // Expected periods are 1,000,000 divided by the kHz value, truncated: 40 gives 25000, the 460
    // cap gives 2173 and the 15.3 floor gives 65359. Below 1 kHz the period becomes 0. Names are
    // cut to 20 characters and repeats are capped at 25.
    const Edit edits[] = {
        {"long name is cut", M::FunctionColumn, "Coded and a name that is too long", true, "Coded and a name tha", 26315, 4},
        {"empty name refused", M::FunctionColumn, "", false, "Coded and a name tha", 26315, 4},
        {"frequency", M::FrequencyColumn, "40", true, "Coded and a name tha", 25000, 4},
        {"below 1 kHz clears", M::FrequencyColumn, "0.5", true, "Coded and a name tha", 0, 4},
        {"above 460 clamps", M::FrequencyColumn, "500 KHz", true, "Coded and a name tha", 2173, 4},
        {"below 15.3 clamps", M::FrequencyColumn, "10", true, "Coded and a name tha", 65359, 4},
        {"not a number", M::FrequencyColumn, "38,0", false, "Coded and a name tha", 65359, 4},
        {"empty frequency", M::FrequencyColumn, "", false, "Coded and a name tha", 65359, 4},
        {"repeats", M::RepeatsColumn, "7", true, "Coded and a name tha", 65359, 7},
        {"repeats capped", M::RepeatsColumn, "40", true, "Coded and a name tha", 65359, 25},
        {"huge repeats capped", M::RepeatsColumn, "99999999999999999999", true, "Coded and a name tha", 65359, 25},
        {"repeats digits only", M::RepeatsColumn, "-3", false, "Coded and a name tha", 65359, 25},
        {"sustain has no box", M::SustainColumn, "1", false, "Coded and a name tha", 65359, 25},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // The first edit renames the function, so the row is found by the cut name once it exists
        // and by the original name before that.
        const int row = model.rowOf("Coded and a name tha") >= 0 ? model.rowOf("Coded and a name tha") : model.rowOf("Coded");
        // setData reports whether the text was taken; a refused text must leave name, period and
        // repeats unchanged.
        EXPECT_EQ(model.setData(model.index(row, e.column), QString::fromUtf8(e.text)), e.taken);
        const ircode::FunctionBlock* f = model.function(row);
        EXPECT_EQ(f->name, e.function);
        EXPECT_EQ(f->period, e.period);
        EXPECT_EQ(f->minimumRepeats, e.repeats);
    }
    // A function without code shows and takes no frequency or repeats.
    const int empty = model.rowOf("empty");
    EXPECT_EQ(model.index(empty, M::FrequencyColumn).data().toString(), QString());
    EXPECT_FALSE(model.setData(model.index(empty, M::FrequencyColumn), QStringLiteral("38")));
    EXPECT_FALSE(model.setData(model.index(empty, M::RepeatsColumn), QStringLiteral("3")));
    EXPECT_FALSE(model.index(empty, M::SustainColumn).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.toggleSustain(empty));

    const int coded = model.rowOf("Coded and a name tha");
    // The display text carries the unit, while the edit role gives only the bare number for an
    // editor to open on.
    EXPECT_EQ(model.index(coded, M::FrequencyColumn).data().toString(), QStringLiteral("15.3 KHz"));
    EXPECT_EQ(model.index(coded, M::FrequencyColumn).data(Qt::EditRole).toString(), QStringLiteral("15.3"));
    // Toggling a coded function succeeds, and the sustain column then reports Qt::Checked.
    EXPECT_TRUE(model.toggleSustain(coded));
    EXPECT_EQ(model.index(coded, M::SustainColumn).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Nothing is taken while the capture page is learning.
    model.setBusy(true);
    EXPECT_FALSE(model.toggleSustain(coded));
    EXPECT_FALSE(model.setData(model.index(coded, M::RepeatsColumn), QStringLiteral("1")));
    model.setBusy(false);

    // The edits reached the library.
    ASSERT_TRUE(doc->writeBack());
    const std::optional<ircode::RemoteRecord> stored = doc->library().fetch(kTv);
    ASSERT_TRUE(stored);
    // Looked up by the cut name, since that is what reached the library.
    const ircode::FunctionBlock* kept = stored->findFunction("Coded and a name tha");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->period, 65359);
    EXPECT_EQ(kept->minimumRepeats, 25);
    EXPECT_EQ(kept->sustain, 1);
}

// Adds, deletes and clears through the model, then checks both its rows and, through stored(), the
// remote written back.
TEST_F(CodeListModelTest, AddDeleteAndClearFollowTheListRules) {
    openWith({coded("Power"), named("Mute")});
    CodeListModel model(*doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // An empty name gets "New Code", then the first free numbered form: "New Code (2)", "New Code
    // (3)".
    for (const char* expected : {"New Code", "New Code (2)", "New Code (3)"}) {
        const CodeListModel::Added added = model.addFunction("");
        EXPECT_FALSE(added.existed);
        EXPECT_EQ(model.function(added.row)->name, expected);
    }
    // A name already present in any case is not added again; the result points at the existing
    // row, which keeps its own spelling.
    const CodeListModel::Added again = model.addFunction("pOWER");
    EXPECT_TRUE(again.existed);
    EXPECT_EQ(model.function(again.row)->name, "Power");
    // A new name is cut to 20 characters and starts without code.
    const CodeListModel::Added cut = model.addFunction("A title of twenty-five ch");
    EXPECT_EQ(model.function(cut.row)->name, "A title of twenty-fi");
    EXPECT_FALSE(model.function(cut.row)->hasCode());
    // The library keeps the same name order the model shows.
    EXPECT_EQ(stored(), (std::vector<std::string>{"A title of twenty-fi", "Mute", "New Code", "New Code (2)",
                                                  "New Code (3)", "Power"}));

    // Only two are added: MUTE and Power match existing names, and "vol up" matches "Vol Up" added
    // earlier in the same call.
    EXPECT_EQ(model.addFunctions({"MUTE", "Vol Up", "vol up", "Power", "Vol Down"}), 2);
    EXPECT_EQ(names(model), (std::vector<std::string>{"A title of twenty-fi", "Mute", "New Code", "New Code (2)",
                                                      "New Code (3)", "Power", "Vol Down", "Vol Up"}));

    const int power = model.rowOf("Power");
    // Clearing removes the code but keeps the function and its name; HasCodeRole then reads false.
    ASSERT_TRUE(model.clearCode(power));
    EXPECT_FALSE(model.function(power)->hasCode());
    EXPECT_TRUE(model.function(power)->code.empty());
    EXPECT_EQ(model.function(power)->name, "Power");
    EXPECT_FALSE(model.index(power, 0).data(CodeListModel::HasCodeRole).toBool());

    // The row at the same position is selected next, the new last row after
    // the last, nothing after the only one.
    EXPECT_EQ(model.deleteFunction(1), 1);
    EXPECT_EQ(model.function(1)->name, "New Code");
    const int last = model.rowCount() - 1;
    // Deleting the last of n rows returns n - 2, the index of the new last row.
    EXPECT_EQ(model.deleteFunction(last), last - 1);
    while (model.rowCount() > 1) model.deleteFunction(0);
    EXPECT_EQ(model.deleteFunction(0), -1);
    // Every function has been deleted, so the stored remote has none left.
    EXPECT_TRUE(stored().empty());
}

// A change the remote cannot hold throws and leaves the code, the row and doc's modified flag as
// they were.
TEST_F(CodeListModelTest, ARefusedChangeLeavesTheListAsItWas) {
    openWith({coded("Power")});
    CodeListModel model(*doc);
    // A code so long that the record would outgrow its 16-bit size.
    ircode::FunctionBlock huge = coded("x");
    huge.code.assign(65500, 0x01);
    EXPECT_THROW(model.replaceCode(0, huge), MessageError);
    // The original five bytes of code are untouched after the refused replacement.
    EXPECT_EQ(model.function(0)->code.size(), 5u);
    EXPECT_FALSE(doc->modified());

    ircode::FunctionBlock other = coded("ignored", 25000, 9);
    // Replacing code takes the other block's settings, such as its repeats, but keeps the row's
    // own name.
    ASSERT_TRUE(model.replaceCode(0, other));
    EXPECT_EQ(model.function(0)->name, "Power");
    EXPECT_EQ(model.function(0)->minimumRepeats, 9);

    // No remote: the list is empty and adding is refused.
    doc->clear();
    // With no remote loaded the model empties, and addFunction throws instead of returning a row.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_THROW(model.addFunction("Power"), MessageError);
}

// The model rebuilds from doc whenever doc loads a remote or replaces its functions, with no call
// on the model itself.
TEST_F(CodeListModelTest, FollowsRemotesLoadedAndEditedElsewhere) {
    open({remote(kTv, {named("b"), named("a")}), remote({"Brevantis", "TV", "B2"}, {named("z")})});
    CodeListModel model(*doc);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(doc->load(kTv));
    // Loading sorts by name.
    EXPECT_EQ(names(model), (std::vector<std::string>{"a", "b"}));
    doc->setFunctions({named("y"), named("x")});
    // Functions set directly keep the order given; the model does not re-sort them.
    EXPECT_EQ(names(model), (std::vector<std::string>{"y", "x"}));
    ASSERT_TRUE(doc->load({"Brevantis", "TV", "B2"}));
    EXPECT_EQ(names(model), (std::vector<std::string>{"z"}));
}

// Only the sign of compareFunctionNames is checked, so any negative or positive magnitude passes.
TEST(CodeListNamesTest, NameOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Digit-only names compare as numbers and come before other names: "9" comes before "10",
    // "007" equals "7", and a 20-digit name comes after "9". Other names compare character by
    // character without case, so "A10" comes before "A9".
    const Case cases[] = {{"9", "10", -1},   {"100", "10", 1},  {"007", "7", 0}, {"A10", "A9", -1},
                          {"mute", "MUTE", 0}, {"9", "A", -1},  {"12345678901234567890", "9", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = compareFunctionNames(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

}  // namespace
}  // namespace kv::codewell
