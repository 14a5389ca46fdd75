// The in-memory index of an open library: manufacturers, their types, their
// models, each level in insertion order (the order of the stored index after
// open; new keys go to the end of their level). Lookups are linear and
// compare names without regard to case. A level holds at most 65535 names,
// the most a name list can count.
#pragma once

#include <cstdint>
#include <vector>

#include "Format.h"

namespace kv::irstore {

class Index {
public:
    struct Model {
        Name name;
        std::uint32_t offset;
    };
    struct Type {
        Name name;
        std::vector<Model> models;
    };
    struct Manufacturer {
        Name name;
        std::vector<Type> types;
    };

    static constexpr std::size_t kMaxLevel = 0xFFFF;

    const std::vector<Manufacturer>& manufacturers() const { return manufacturers_; }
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

    std::vector<Manufacturer> manufacturers_;
    std::size_t count_ = 0;
    // Positions of the type the last insert went to.
    struct LastType {
        bool valid = false;
        std::size_t man = 0, type = 0;
    } last_;
};

}  // namespace kv::irstore
