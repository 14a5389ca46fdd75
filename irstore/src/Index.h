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
    bool insert(const Keys& k, std::uint32_t offset);
    // Removes the model, then a type left empty, then a manufacturer left
    // empty; the order of the others is kept. false when not found.
    bool remove(const Keys& k);
    std::size_t size() const { return count_; }
    void clear() {
        manufacturers_.clear();
        count_ = 0;
    }

    // The stored index: one 71-byte entry per model, grouped by manufacturer
    // and type in index order.
    Bytes encode() const;

private:
    std::vector<Manufacturer> manufacturers_;
    std::size_t count_ = 0;
};

}  // namespace kv::irstore
