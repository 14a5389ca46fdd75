#include "Index.h"

#include <algorithm>

namespace kv::irstore {

// Names are unique within a level, so the search may run from the end: the
// stored index is grouped, and while it loads the name sought is nearly
// always the last one added.
template <class V>
static auto findByName(V& v, const Name& n) {
    for (auto it = v.end(); it != v.begin();) {
        --it;
        if (it->name.equalNoCase(n)) return it;
    }
    return v.end();
}

const Index::Manufacturer* Index::findManufacturer(const Name& m) const {
    auto it = findByName(manufacturers_, m);
    return it == manufacturers_.end() ? nullptr : &*it;
}

const Index::Type* Index::findType(const Name& m, const Name& t) const {
    const Manufacturer* man = findManufacturer(m);
    if (!man) return nullptr;
    auto it = findByName(man->types, t);
    return it == man->types.end() ? nullptr : &*it;
}

std::uint32_t Index::find(const Keys& k) const {
    const Type* type = findType(k.manufacturer, k.type);
    if (!type) return 0;
    auto it = findByName(type->models, k.model);
    return it == type->models.end() ? 0 : it->offset;
}

bool Index::canInsert(const Keys& k) const {
    const Manufacturer* man = findManufacturer(k.manufacturer);
    if (!man) return manufacturers_.size() < kMaxLevel;
    auto type = findByName(man->types, k.type);
    if (type == man->types.end()) return man->types.size() < kMaxLevel;
    return findByName(type->models, k.model) == type->models.end() && type->models.size() < kMaxLevel;
}

bool Index::insert(const Keys& k, std::uint32_t offset, std::size_t expectedModels) {
    auto man = findByName(manufacturers_, k.manufacturer);
    if (man == manufacturers_.end()) {
        if (manufacturers_.size() >= kMaxLevel) return false;
        manufacturers_.push_back({k.manufacturer, {}});
        man = manufacturers_.end() - 1;
    }
    auto type = findByName(man->types, k.type);
    if (type == man->types.end()) {
        if (man->types.size() >= kMaxLevel) {
            if (man->types.empty()) manufacturers_.erase(man);
            return false;
        }
        man->types.push_back({k.type, {}});
        type = man->types.end() - 1;
        type->models.reserve(std::min(expectedModels, kMaxLevel));
    }
    return addModel(std::size_t(man - manufacturers_.begin()), std::size_t(type - man->types.begin()), k.model,
                    offset);
}

bool Index::insertIntoLastType(const Name& model, std::uint32_t offset) {
    if (!last_.valid) return false;
    return addModel(last_.man, last_.type, model, offset);
}

bool Index::addModel(std::size_t manIndex, std::size_t typeIndex, const Name& model, std::uint32_t offset) {
    auto man = manufacturers_.begin() + std::ptrdiff_t(manIndex);
    auto type = man->types.begin() + std::ptrdiff_t(typeIndex);
    if (findByName(type->models, model) != type->models.end() || type->models.size() >= kMaxLevel) {
        // Leave no empty level behind.
        if (type->models.empty()) man->types.erase(type);
        if (man->types.empty()) manufacturers_.erase(man);
        last_ = {};
        return false;
    }
    type->models.push_back({model, offset});
    ++count_;
    last_ = {true, manIndex, typeIndex};
    return true;
}

bool Index::remove(const Keys& k) {
    auto man = findByName(manufacturers_, k.manufacturer);
    if (man == manufacturers_.end()) return false;
    auto type = findByName(man->types, k.type);
    if (type == man->types.end()) return false;
    auto model = findByName(type->models, k.model);
    if (model == type->models.end()) return false;
    type->models.erase(model);
    --count_;
    last_ = {};
    if (type->models.empty()) man->types.erase(type);
    if (man->types.empty()) manufacturers_.erase(man);
    return true;
}

Bytes Index::encode() const {
    Bytes out(count_ * kIndexEntrySize);
    std::size_t pos = 0;
    for (const auto& m : manufacturers_)
        for (const auto& t : m.types)
            for (const auto& model : t.models) {
                IndexEntry{{m.name, t.name, model.name}, model.offset}.encode(&out[pos]);
                pos += kIndexEntrySize;
            }
    return out;
}

}  // namespace kv::irstore
