/*
 * Shows the current remote's functions of a LibraryDocument as a four-column Qt table: name,
 * carrier frequency, minimum repeats and sustain. Every edit follows the same order: build a
 * changed copy of the rows, hand it to the document through commit(), and only when that returns
 * change rows_ and emit the matching model signals. A failed edit therefore leaves the table as it
 * was. The committing_ flag lets follow() ignore the document's echo of the model's own edits.
 * Rows are kept in the order chosen with sortByColumn(), and each row's id lets selections follow
 * a row when it moves.
 */
#include "codewell/CodeListModel.h"

#include "base/Cp1252.h"
#include "ircode/Carrier.h"

#include <QSize>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kv::codewell {
namespace {

constexpr std::size_t kNameLength = ircode::kMaxNameLength;

bool digitsOnly(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digit strings of any length as numbers: without leading zeros the longer
// one is larger, equal lengths compare digit by digit.
int compareDigits(const std::string& a, const std::string& b) {
    const auto strip = [](const std::string& s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string_view{} : std::string_view(s).substr(first);
    };
    const std::string_view x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

template <class T>
int threeWay(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Names longer than ircode::kMaxNameLength are cut to that length. Because of this, a name and a
// longer one that shares its start can meet as the same name.
std::string cut(std::string name) {
    if (name.size() > kNameLength) name.resize(kNameLength);
    return name;
}

std::string toStored(const QVariant& value) {
    return cp1252::nameFromUtf8(value.toString().toStdString(), "function name");
}

// The frequency box's text: a number in kHz, a trailing " KHz" tolerated.
// Nothing when it is not one: a slip of the keyboard must not clear a
// carrier.
std::optional<double> parseKHz(QString text) {
    text = text.trimmed();
    if (text.endsWith(QStringLiteral("KHz"), Qt::CaseInsensitive)) text = text.chopped(3).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);  // C locale: "38.5"
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The repeats box's text: digits only.
std::optional<std::uint8_t> parseRepeats(const QString& text) {
    const std::string digits = text.trimmed().toStdString();
    // The text is compared as digits against the maximum before strtol ever sees it. A value such
    // as "99999999999999999999" therefore clamps to kMaxMinimumRepeats instead of overflowing
    // long.
    if (!digitsOnly(digits)) return std::nullopt;
    if (compareDigits(digits, std::to_string(ircode::kMaxMinimumRepeats)) > 0)
        return static_cast<std::uint8_t>(ircode::kMaxMinimumRepeats);
    return ircode::minimumRepeatsFromEntry(std::strtol(digits.c_str(), nullptr, 10));
}

}  // namespace

// When both names are all digits they compare as numbers, so "9" sorts before "10". Any other pair
// compares without regard to case.
int compareFunctionNames(const std::string& a, const std::string& b) {
    if (digitsOnly(a) && digitsOnly(b)) return compareDigits(a, b);
    return cp1252::compareNoCase(a, b);
}

int CodeListModel::columnWidth(int column) {
    static constexpr int widths[ColumnCount] = {200, 65, 65, 50};
    // Any column outside the table gives 0.
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

CodeListModel::CodeListModel(ircode::LibraryDocument& doc, QObject* parent) : QAbstractTableModel(parent), doc_(doc) {
    // The rows are filled, sorted, before the subscription is made, so the first list is complete
    // when the model is handed out.
    fill(true);
    subscription_ = doc_.subscribe([this](const ircode::LibraryChangeEvent& e) { follow(e); });
}

// Unsubscribing here stops the document calling follow() on a model that has been destroyed.
CodeListModel::~CodeListModel() { doc_.unsubscribe(subscription_); }

void CodeListModel::setCodeIcons(const QIcon& withCode, const QIcon& withoutCode) {
    withCode_ = withCode;
    withoutCode_ = withoutCode;
    // Only column 0 carries an icon, so only that column is reported changed, and only for the
    // decoration role.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void CodeListModel::follow(const ircode::LibraryChangeEvent& e) {
    using ircode::LibraryChange;
    // Loading or clearing a remote gives a fresh list, sorted by the current column. Other kinds
    // of change do not touch the rows.
    switch (e.kind) {
    case LibraryChange::RemoteLoaded:
    case LibraryChange::RemoteCleared:
        fill(true);
        break;
    case LibraryChange::RemoteEdited:
        // Someone else set the functions: they come in the order given.
        if (!committing_) fill(false);
        break;
    default:
        break;
    }
}

void CodeListModel::fill(bool sorted) {
    beginResetModel();
    rows_.clear();
    if (doc_.current())
        for (const ircode::FunctionBlock& f : doc_.current()->functions) rows_.push_back(newRow(f));
    if (sorted) sortRows(rows_);
    endResetModel();
}

void CodeListModel::sortRows(std::vector<Row>& rows) const {
    // The first column that has a direction decides the order. When every column is Unsorted,
    // names go in ascending order.
    int column = FunctionColumn;
    SortDirection direction = Ascending;
    for (int c = 0; c < ColumnCount; ++c) {
        if (directions_[c] != Unsorted) {
            column = c;
            direction = directions_[c];
            break;
        }
    }
    const auto compare = [column](const ircode::FunctionBlock& a, const ircode::FunctionBlock& b) {
        switch (column) {
        case FrequencyColumn: return threeWay(b.period, a.period);  // longer period, lower frequency, first
        case RepeatsColumn: return threeWay(a.minimumRepeats, b.minimumRepeats);
        // The comparison is on whether sustain is set, not on its value. In ascending order, rows
        // with sustain come first.
        case SustainColumn: return threeWay(b.sustain != 0, a.sustain != 0);
        default: return compareFunctionNames(a.name, b.name);
        }
    };
    // A stable sort keeps rows that compare equal in their current order, so sorting twice does
    // not reorder them.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int c = compare(a.function, b.function);
        return direction == Descending ? c > 0 : c < 0;
    });
}

void CodeListModel::resort() {
    std::vector<Row> next = rows_;
    sortRows(next);
    // Qt wants layoutAboutToBeChanged before the persistent indexes are read and rewritten. Each
    // index is found again by its row's id, which relies on ids being unique among the rows.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index (the selection, the current row) follows its row.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& i : before) {
        const std::uint64_t id = rows_[static_cast<std::size_t>(i.row())].id;
        const auto at = std::find_if(next.begin(), next.end(), [id](const Row& r) { return r.id == id; });
        after.push_back(index(static_cast<int>(at - next.begin()), i.column()));
    }
    rows_ = std::move(next);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CodeListModel::rowOfId(std::uint64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

void CodeListModel::commit(std::vector<Row> rows) {
    std::vector<ircode::FunctionBlock> functions;
    functions.reserve(rows.size());
    for (Row& r : rows) functions.push_back(std::move(r.function));
    // The flag is set only while setFunctions runs. A RemoteEdited event sent in that time comes
    // from this model, and rows_ already stands for it. The flag is cleared again on every exit,
    // including when setFunctions throws.
    committing_ = true;
    try {
        doc_.setFunctions(std::move(functions));
    } catch (...) {
        committing_ = false;
        throw;
    }
    committing_ = false;
}

const ircode::FunctionBlock* CodeListModel::function(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)].function;
}

int CodeListModel::rowOf(const std::string& name) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (cp1252::equalNoCase(rows_[i].function.name, name)) return static_cast<int>(i);
    return -1;
}

CodeListModel::SortDirection CodeListModel::sortDirection(int column) const {
    return column >= 0 && column < ColumnCount ? directions_[column] : Unsorted;
}

void CodeListModel::sortByColumn(int column) {
    if (column < 0 || column >= ColumnCount) return;
    const SortDirection next = directions_[column] == Ascending ? Descending : Ascending;
    std::fill(std::begin(directions_), std::end(directions_), Unsorted);
    directions_[column] = next;
    resort();
}

// The boolean in the result is true when a function of that name (case aside) already existed. Its
// row is then returned and nothing is added.
CodeListModel::Added CodeListModel::addFunction(const std::string& name) {
    if (!hasRemote()) commit(rows_);  // the document's "no remote" refusal
    std::string chosen = cut(name);
    if (!chosen.empty()) {
        if (const int row = rowOf(chosen); row >= 0) return {row, true};
    } else {
        chosen = "New Code";
        // A free default name is found by counting up: "New Code", then "New Code (2)", "New Code
        // (3)" and so on, with names compared without regard to case.
        for (int n = 2; rowOf(chosen) >= 0; ++n) chosen = "New Code (" + std::to_string(n) + ")";
    }
    ircode::FunctionBlock f;
    f.name = chosen;
    // The id is read before newRow runs so the new row can be found again by rowOfId once resort()
    // has moved it.
    const std::uint64_t id = nextId_;
    std::vector<Row> next = rows_;
    next.push_back(newRow(std::move(f)));
    std::vector<Row> sorted = next;
    sortRows(sorted);
    // The document gets the sorted list. The view, however, first sees the row appended at the end
    // and then moved by resort(), so selections follow their rows.
    commit(sorted);

    const int end = rowCount();
    beginInsertRows({}, end, end);
    rows_.push_back(std::move(next.back()));
    endInsertRows();
    resort();
    return {rowOfId(id), false};
}

int CodeListModel::addFunctions(const std::vector<std::string>& names) {
    std::vector<Row> next = rows_;
    std::vector<Row> added;
    // The check runs against next, which grows with each name accepted. A name repeated in `names`
    // is therefore added only once.
    const auto known = [&](const std::string& n) {
        return std::any_of(next.begin(), next.end(),
                           [&](const Row& r) { return cp1252::equalNoCase(r.function.name, n); });
    };
    for (const std::string& raw : names) {
        const std::string name = cut(raw);
        if (name.empty() || known(name)) continue;
        ircode::FunctionBlock f;
        f.name = name;
        next.push_back(newRow(std::move(f)));
        added.push_back(next.back());
    }
    if (added.empty()) return 0;
    std::vector<Row> sorted = next;
    sortRows(sorted);
    commit(sorted);

    const int end = rowCount();
    // All new rows are reported as one insertion at the end, before resort() moves them into
    // place.
    beginInsertRows({}, end, end + static_cast<int>(added.size()) - 1);
    for (Row& r : added) rows_.push_back(std::move(r));
    endInsertRows();
    resort();
    return static_cast<int>(added.size());
}

int CodeListModel::deleteFunction(int row) {
    if (row < 0 || row >= rowCount()) return -1;
    std::vector<Row> next = rows_;
    next.erase(next.begin() + row);
    commit(next);
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    // The result is the row to select afterwards. For 5 rows, deleting row 4 leaves 4 rows and
    // returns min(4, 3) = 3. Deleting the only row returns -1.
    return rows_.empty() ? -1 : std::min(row, rowCount() - 1);
}

bool CodeListModel::clearCode(int row) {
    const ircode::FunctionBlock* f = function(row);
    if (!f) return false;
    ircode::FunctionBlock empty;
    // The function keeps only its name. Every other field goes back to a default FunctionBlock, so
    // afterwards it has no code unless the default holds one.
    empty.name = f->name;
    std::vector<Row> next = rows_;
    next[static_cast<std::size_t>(row)].function = std::move(empty);
    commit(next);
    rows_ = std::move(next);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

bool CodeListModel::replaceCode(int row, const ircode::FunctionBlock& code) {
    const ircode::FunctionBlock* f = function(row);
    if (!f) return false;
    ircode::FunctionBlock replaced = code;
    // The row keeps its own name whatever name `code` carries, so a code copied from another
    // function does not rename this one.
    replaced.name = f->name;
    std::vector<Row> next = rows_;
    next[static_cast<std::size_t>(row)].function = std::move(replaced);
    commit(next);
    rows_ = std::move(next);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

bool CodeListModel::toggleSustain(int row) {
    const ircode::FunctionBlock* f = function(row);
    // A function with no code shows no check box, so toggling it is refused. So is any toggle
    // while busy_ is set.
    if (busy_ || !f || !f->hasCode()) return false;
    std::vector<Row> next = rows_;
    ircode::FunctionBlock& g = next[static_cast<std::size_t>(row)].function;
    g.sustain = g.sustain ? 0 : 1;
    commit(next);
    rows_ = std::move(next);
    Q_EMIT dataChanged(index(row, SustainColumn), index(row, SustainColumn));
    return true;
}

int CodeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CodeListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CodeListModel::data(const QModelIndex& index, int role) const {
    const ircode::FunctionBlock* f = function(index.row());
    // The row is checked before index.isValid(), because function() returns nullptr for any row
    // out of range, including -1.
    if (!f || !index.isValid()) return {};
    const int column = index.column();
    if (role == HasCodeRole) return f->hasCode();
    if (role == Qt::DecorationRole && column == FunctionColumn) {
        const QIcon& icon = f->hasCode() ? withCode_ : withoutCode_;
        return icon.isNull() ? QVariant{} : QVariant(icon);
    }
    if (role == Qt::CheckStateRole && column == SustainColumn) {
        if (!f->hasCode()) return {};
        return f->sustain ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
    switch (column) {
    case FunctionColumn: return QString::fromStdString(cp1252::toUtf8(f->name));
    case FrequencyColumn: {
        if (!f->hasCode()) return QString();
        QString text = QString::fromStdString(ircode::formatCarrier(f->period));
        // The edit box takes the number alone.
        if (role == Qt::EditRole) text = text.left(text.indexOf(QLatin1Char(' ')));
        return text;
    }
    case RepeatsColumn: return f->hasCode() ? QString::number(f->minimumRepeats) : QString();
    case SustainColumn:
        if (role == Qt::AccessibleTextRole && f->hasCode()) return f->sustain ? tr("Sustain") : tr("No sustain");
        return {};
    default: return {};
    }
}

QVariant CodeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case FunctionColumn: return QStringLiteral("Function");
        case FrequencyColumn: return QStringLiteral("Frequency");
        case RepeatsColumn: return QStringLiteral("Repeats");
        case SustainColumn: return QStringLiteral("Sustain");
        default: return {};
        }
    }
    return {};
}

Qt::ItemFlags CodeListModel::flags(const QModelIndex& index) const {
    const ircode::FunctionBlock* f = function(index.row());
    if (!f || !index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // While busy_ is set, rows stay selectable but no cell is editable. Frequency and repeats are
    // editable only when the function has a code.
    if (busy_) return flags;
    if (index.column() == FunctionColumn) flags |= Qt::ItemIsEditable;
    if ((index.column() == FrequencyColumn || index.column() == RepeatsColumn) && f->hasCode())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CodeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const int row = index.row();
    // flags() has already returned NoItemFlags for any row without a function, so the pointer here
    // is not null.
    ircode::FunctionBlock edited = *function(row);
    switch (index.column()) {
    case FunctionColumn: {
        const std::string name = cut(toStored(value));
        // A function without a name could not be found again by name.
        if (name.empty()) return false;
        edited.name = name;
        break;
    }
    case FrequencyColumn: {
        const std::optional<double> kHz = parseKHz(value.toString());
        if (!kHz) return false;
        // Parsed text becomes a period through ircode::periodFromEnteredKHz. Text that does not
        // parse returns false, and the carrier is left as it was.
        edited.period = ircode::periodFromEnteredKHz(*kHz);
        break;
    }
    case RepeatsColumn: {
        const std::optional<std::uint8_t> repeats = parseRepeats(value.toString());
        if (!repeats) return false;
        edited.minimumRepeats = *repeats;
        break;
    }
    default: return false;
    }
    // The row stays where it is even when the edited value would sort elsewhere. resort() is not
    // called, and the document gets the rows in their current order.
    std::vector<Row> next = rows_;
    next[static_cast<std::size_t>(row)].function = std::move(edited);
    commit(next);
    rows_ = std::move(next);
    Q_EMIT dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    return true;
}

}  // namespace kv::codewell
