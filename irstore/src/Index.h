// The in-memory index of an open library: manufacturers, their types, their
// models, each level in insertion order (the order of the stored index after
// open; new keys go to the end of their level). Names compare without regard
// to case. A level is scanned while it is short and looked up through a hash
// table of its positions once it is long, so neither loading nor changing a
// level of many thousands of names costs time quadratic in their number. A
// level holds at most 65535 names, the most a name list can count.
// Not thread-safe: one thread at a time per index.
#pragma once

#include <cstdint>
#include <vector>

#include "Format.h"

namespace kv::irstore {

// The entries of one level (each with a `name`) in insertion order, with the
// table that finds one by name when there are many.
template <class T>
class Level {
public:
    static constexpr std::size_t npos = std::size_t(-1);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& operator[](std::size_t i) { return items_[i]; }
    void reserve(std::size_t n) { items_.reserve(n); }

    // The position of the entry named `n` (without regard to case), or npos.
    std::size_t find(const Name& n) const { return findAmong(n, items_.size()); }
    // The caller has made sure that no entry has item's name.
    void push_back(T&& item) {
        items_.push_back(std::move(item));
        added();
    }
    // Appends an entry made in place by make(entry), unless another entry has
    // its name: false then, and nothing is added.
    template <class Make>
    bool appendUnique(Make&& make) {
        make(items_.emplace_back());
        if (findAmong(items_.back().name, items_.size() - 1) != npos) {
            items_.pop_back();
            return false;
        }
        added();
        return true;
    }
private:
    static constexpr std::size_t kScanLimit = 16;

    // find() among the first `count` entries, which are all the table holds.
    std::size_t findAmong(const Name& n, std::size_t count) const {
        if (table_.empty()) {
            // Searched from the end: while a stored index loads, the name
            // sought is nearly always the last one added.
            for (std::size_t i = count; i-- > 0;)
                if (items_[i].name.equalNoCase(n)) return i;
            return npos;
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t s = slotOf(n); ; s = (s + 1) & mask) {
            const std::uint32_t at = table_[s];
            if (at == 0) return npos;
            if (items_[at - 1].name.equalNoCase(n)) return at - 1;
        }
    }
    // Enters the last entry in the table (or makes the table).
    void added() {
        if (!table_.empty() && 2 * items_.size() <= table_.size())
            place(items_.size() - 1);
        else if (items_.size() > kScanLimit)
            rehash();
    }

public:
    void erase(std::size_t i) {
        items_.erase(items_.begin() + std::ptrdiff_t(i));
        rehash();  // the positions after i moved
    }
    void clear() {
        items_.clear();
        table_.clear();
        shift_ = 0;
    }

private:

    // The high bits of the hash times an odd constant: they depend on all of
    // its bits, where a name hash's low bits may depend on its last bytes only.
    std::size_t slotOf(const Name& n) const { return std::uint32_t(n.foldedHash * 0x9E3779B9u) >> shift_; }
    void rehash() {
        table_.clear();
        if (items_.size() <= kScanLimit) return;
        int bits = 6;
        while ((std::size_t(1) << bits) < 4 * items_.size()) ++bits;
        table_.assign(std::size_t(1) << bits, 0);
        shift_ = 32 - bits;
        for (std::size_t i = 0; i < items_.size(); ++i) place(i);
    }
    void place(std::size_t i) {
        const std::size_t mask = table_.size() - 1;
        std::size_t s = slotOf(items_[i].name);
        while (table_[s] != 0) s = (s + 1) & mask;
        table_[s] = std::uint32_t(i + 1);
    }

    std::vector<T> items_;
    // Positions + 1 (0 = empty slot), by hash with linear probing; at most
    // half full. Empty while the level is short enough to scan.
    std::vector<std::uint32_t> table_;
    int shift_ = 0;
};

class Index {
public:
    struct Model {
        Name name;
        std::uint32_t offset;
    };
    struct Type {
        Name name;
        Level<Model> models;
    };
    struct Manufacturer {
        Name name;
        Level<Type> types;
    };

    static constexpr std::size_t kMaxLevel = 0xFFFF;

    const Level<Manufacturer>& manufacturers() const { return manufacturers_; }
    const Manufacturer* findManufacturer(const Name& m) const;
    const Type* findType(const Name& m, const Name& t) const;
    // 0 when missing.
    std::uint32_t find(const Keys& k) const;

    // Whether insert(k) would succeed: the keys are new and no level is full.
    bool canInsert(const Keys& k) const;
    // `expectedModels`, when the caller knows how many models of k's type
    // will follow, lets a new type get its room at once.
    bool insert(const Keys& k, std::uint32_t offset, std::size_t expectedModels = 0);
    // insert() of a model into the type the last successful insert() or
    // insertIntoLastType() went to (same manufacturer and type keys); false
    // as insert() would be, and when there was no such insert since the last
    // remove() or clear(). Saves looking up two levels for each entry of a
    // stored index, which is grouped by manufacturer and type.
    bool insertIntoLastType(const Name& model, std::uint32_t offset);
    // Adds the models of `count` entries of a stored index (71 bytes each,
    // from `entries`, checks already passed) that all have the manufacturer
    // and type fields of the first, to that type (made, with its
    // manufacturer, when new), each name made in place. False when a model
    // is there already or a level would be full; the index is then only fit
    // to be cleared.
    bool loadGroup(const std::uint8_t* entries, std::size_t count);
    // Removes the model, then a type left empty, then a manufacturer left
    // empty; the order of the others is kept. false when not found.
    bool remove(const Keys& k);
    std::size_t size() const { return count_; }
    void clear() {
        manufacturers_.clear();
        count_ = 0;
        last_ = {};
    }

    // The stored index: one 71-byte entry per model, grouped by manufacturer
    // and type in index order.
    Bytes encode() const;

private:
    bool addModel(std::size_t man, std::size_t type, const Name& model, std::uint32_t offset);

    Level<Manufacturer> manufacturers_;
    std::size_t count_ = 0;
    // Positions of the type the last insert went to.
    struct LastType {
        bool valid = false;
        std::size_t man = 0, type = 0;
    } last_;
};

}  // namespace kv::irstore
