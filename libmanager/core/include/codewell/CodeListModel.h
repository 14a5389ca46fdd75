// The code list's model: the functions of the document's current remote in
// display order, four columns ("Function", "Frequency", "Repeats",
// "Sustain"), the sort state of the list and the edits made through it.
//
// Display order. Each column has a sort direction (none, ascending,
// descending); sortByColumn() flips the clicked column between ascending
// and descending (the first click ascending) and clears the others. Loading
// a remote and every insertion sort by the first column that has a
// direction, by the names when none has. Names compare without regard to
// case, as numbers when both are digits only; "Frequency" puts the longer
// carrier period first, "Repeats" the smaller count first, "Sustain" the
// functions with sustain set first; descending reverses that.
//
// Edits. Every change (an in-place edit, a function added, deleted, its code
// cleared or replaced) hands the whole list in display order to the
// document (LibraryDocument::setFunctions), which marks the remote modified
// and writes it back before anything else happens to it. The change is made
// in the document first: when the document refuses it (MessageError, e.g. a
// record that would grow past its 16-bit size) the list stays as it was and
// the error reaches the caller. Sorting changes only the display; the new
// order reaches the library with the next edit.
//
// In-place limits (setData): a name is cut to 20 characters and an empty
// one is refused; frequency and repeats only for functions with code, a
// frequency in kHz (below 1.0 clears the carrier, else clamped to
// 15.3..460.0), repeats digits only, above 25 stored as 25; text that does
// not parse changes nothing. While busy (the capture page learning) no
// in-place edit or sustain toggle is taken.
//
// Threads: the document's thread (the interface thread).
#pragma once

#include "ircode/LibraryDocument.h"
#include "ircode/RemoteRecord.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::codewell {

class CodeListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FunctionColumn, FrequencyColumn, RepeatsColumn, SustainColumn, ColumnCount };
    enum SortDirection { Unsorted = 0, Ascending = 1, Descending = 2 };
    enum Role { HasCodeRole = Qt::UserRole + 1 };

    // Column widths in pixels: 200, 65, 65, 50.
    static int columnWidth(int column);

    explicit CodeListModel(ircode::LibraryDocument& doc, QObject* parent = nullptr);
    ~CodeListModel() override;

    // Row icons (Qt::DecorationRole of the "Function" column).
    void setCodeIcons(const QIcon& withCode, const QIcon& withoutCode);

    bool hasRemote() const { return doc_.current().has_value(); }
    const ircode::FunctionBlock* function(int row) const;
    // The row of the first function named `name` without regard to case, or -1.
    int rowOf(const std::string& name) const;

    SortDirection sortDirection(int column) const;
    void sortByColumn(int column);

    // The result of adding a name: the row to select, and whether a function
    // of that name was there already (then nothing was added).
    struct Added {
        int row = -1;
        bool existed = false;
    };
    // Adds a function without code named `name` (Windows-1252, cut to 20),
    // or "New Code" / "New Code (n)" for an empty name; an existing name is
    // found instead. MessageError when there is no current remote.
    Added addFunction(const std::string& name);
    // Adds each title that is not a function name yet; the count added.
    int addFunctions(const std::vector<std::string>& names);
    // Deletes a row; the row to select afterwards (same position, or the
    // last row), -1 when the list is empty.
    int deleteFunction(int row);
    // Replaces the function's block by a block without code of the same name.
    bool clearCode(int row);
    // Replaces the function's code, header fields and code bytes, keeping its
    // name.
    bool replaceCode(int row, const ircode::FunctionBlock& code);
    // Flips the sustain flag of a function with code; false otherwise.
    bool toggleSustain(int row);

    void setBusy(bool busy) { busy_ = busy; }
    bool busy() const { return busy_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Row {
        ircode::FunctionBlock function;
        std::uint64_t id = 0;  // finds a row again after a sort
    };

    void follow(const ircode::LibraryChangeEvent& event);
    void fill(bool sorted);
    // Sends `rows` to the document; on success they become the list.
    void commit(std::vector<Row> rows);
    void sortRows(std::vector<Row>& rows) const;
    void resort();
    int rowOfId(std::uint64_t id) const;
    Row newRow(ircode::FunctionBlock f) { return {std::move(f), nextId_++}; }

    ircode::LibraryDocument& doc_;
    ListenerId subscription_ = 0;
    std::vector<Row> rows_;
    std::uint64_t nextId_ = 1;
    SortDirection directions_[ColumnCount] = {};
    bool busy_ = false;
    bool committing_ = false;  // our own setFunctions: its event is not followed
    QIcon withCode_;
    QIcon withoutCode_;
};

// The "Function" column's order: < 0, 0, > 0.
int compareFunctionNames(const std::string& a, const std::string& b);

}  // namespace kv::codewell
