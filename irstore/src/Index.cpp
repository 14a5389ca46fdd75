#include "Index.h"

#include <algorithm>

namespace kv::irstore {

template <class V>
static auto findByName(V& v, const Name& n) {
    return std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.name.equalNoCase(n); });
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

bool Index::insert(const Keys& k, std::uint32_t offset) {
    if (!canInsert(k)) return false;
    auto man = findByName(manufacturers_, k.manufacturer);
    if (man == manufacturers_.end()) {
        manufacturers_.push_back({k.manufacturer, {}});
        man = manufacturers_.end() - 1;
    }
    auto type = findByName(man->types, k.type);
    if (type == man->types.end()) {
        man->types.push_back({k.type, {}});
        type = man->types.end() - 1;
    }
    type->models.push_back({k.model, offset});
    ++count_;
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
