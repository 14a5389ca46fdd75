/*
 * Keeps the live records' offsets in three levels, manufacturer, then type, then model, each level
 * searched by name without regard to case. Lookups go down one level at a time. Inserts and
 * removals leave no empty level behind and keep `count_` equal to the number of models. `last_`
 * holds the manufacturer and type indices of the latest successful add, so `insertIntoLastType`
 * can skip both searches. Any removal or failed add clears it.
 */
#include "Index.h"

#include <algorithm>

namespace kv::irstore {

const Index::Manufacturer* Index::findManufacturer(const Name& m) const {
    const std::size_t i = manufacturers_.find(m);
    return i == manufacturers_.npos ? nullptr : &manufacturers_[i];
}

const Index::Type* Index::findType(const Name& m, const Name& t) const {
    const Manufacturer* man = findManufacturer(m);
    if (!man) return nullptr;
    const std::size_t i = man->types.find(t);
    return i == man->types.npos ? nullptr : &man->types[i];
}

// 0 means absent. Record slots start at 1570 at the earliest, so no stored offset is 0.
std::uint32_t Index::find(const Keys& k) const {
    const Type* type = findType(k.manufacturer, k.type);
    if (!type) return 0;
    const std::size_t i = type->models.find(k.model);
    return i == type->models.npos ? 0 : type->models[i].offset;
}

// Applies the same limits as `insert` without changing anything. A model already present at its
// type makes this false.
bool Index::canInsert(const Keys& k) const {
    const Manufacturer* man = findManufacturer(k.manufacturer);
    if (!man) return manufacturers_.size() < kMaxLevel;
    const std::size_t type = man->types.find(k.type);
    if (type == man->types.npos) return man->types.size() < kMaxLevel;
    const auto& models = man->types[type].models;
    return models.find(k.model) == models.npos && models.size() < kMaxLevel;
}

bool Index::insert(const Keys& k, std::uint32_t offset, std::size_t expectedModels) {
    std::size_t man = manufacturers_.find(k.manufacturer);
    if (man == manufacturers_.npos) {
        if (manufacturers_.size() >= kMaxLevel) return false;
        manufacturers_.push_back({k.manufacturer, {}});
        man = manufacturers_.size() - 1;
    }
    auto& types = manufacturers_[man].types;
    std::size_t type = types.find(k.type);
    if (type == types.npos) {
        if (types.size() >= kMaxLevel) {
            if (types.empty()) manufacturers_.erase(man);
            return false;
        }
        types.push_back({k.type, {}});
        type = types.size() - 1;
        // Only a type created here is reserved, capped at `kMaxLevel`.
        types[type].models.reserve(std::min(expectedModels, kMaxLevel));
    }
    return addModel(man, type, k.model, offset);
}

// Valid only right after a successful add. Stale indices are never used, because every erase path
// resets `last_`.
bool Index::insertIntoLastType(const Name& model, std::uint32_t offset) {
    if (!last_.valid) return false;
    return addModel(last_.man, last_.type, model, offset);
}

// `entries` is `count` consecutive 71-byte index entries. The manufacturer and type are taken from
// the first entry only, so every entry in the group must share them.
bool Index::loadGroup(const std::uint8_t* entries, std::size_t count) {
    constexpr std::size_t kKeysAt = 4, kModelAt = kKeysAt + 2 * kNameSize, kOffsetAt = 67;
    last_ = {};
    const Name m = Name::fromStoredField(entries + kKeysAt), t = Name::fromStoredField(entries + kKeysAt + kNameSize);
    std::size_t man = manufacturers_.find(m);
    if (man == manufacturers_.npos) {
        if (manufacturers_.size() >= kMaxLevel) return false;
        manufacturers_.push_back({m, {}});
        man = manufacturers_.size() - 1;
    }
    auto& types = manufacturers_[man].types;
    std::size_t type = types.find(t);
    auto* models = type == types.npos ? nullptr : &types[type].models;
    if (!models) {
        if (types.size() >= kMaxLevel) return false;
        types.push_back({t, {}});
        models = &types[types.size() - 1].models;
        // Only a new type gets its room at once: a type whose entries come in
        // many separate groups grows as usual rather than by each group.
        models->reserve(std::min(count, kMaxLevel));
    }
    // The same as `size + count > kMaxLevel`, written so the sum cannot overflow.
    if (count > kMaxLevel - models->size()) return false;
    for (const std::uint8_t* e = entries; e != entries + count * kIndexEntrySize; e += kIndexEntrySize) {
        // Each model is filled in place from its stored field. A model name already at this type
        // ends the load with false.
        const bool added = models->appendUnique([e](Model& model) {
            Name::fromStoredField(e + kModelAt, model.name);
            model.offset = getLE32(e + kOffsetAt);
        });
        if (!added) return false;
    }
    count_ += count;
    return true;
}

bool Index::addModel(std::size_t manIndex, std::size_t typeIndex, const Name& model, std::uint32_t offset) {
    auto& man = manufacturers_[manIndex];
    auto& models = man.types[typeIndex].models;
    // A failure right after `insert` created this type, or this manufacturer, removes the new
    // empty level again.
    if (models.find(model) != models.npos || models.size() >= kMaxLevel) {
        // Leave no empty level behind.
        if (models.empty()) man.types.erase(typeIndex);
        if (man.types.empty()) manufacturers_.erase(manIndex);
        last_ = {};
        return false;
    }
    models.push_back({model, offset});
    ++count_;
    last_ = {true, manIndex, typeIndex};
    return true;
}

bool Index::remove(const Keys& k) {
    const std::size_t man = manufacturers_.find(k.manufacturer);
    if (man == manufacturers_.npos) return false;
    auto& types = manufacturers_[man].types;
    const std::size_t type = types.find(k.type);
    if (type == types.npos) return false;
    auto& models = types[type].models;
    const std::size_t model = models.find(k.model);
    if (model == models.npos) return false;
    models.erase(model);
    --count_;
    // `last_` holds positions that this erase may shift.
    last_ = {};
    if (models.empty()) types.erase(type);
    if (types.empty()) manufacturers_.erase(man);
    return true;
}

Bytes Index::encode() const {
    // Sized from `count_`, one 71-byte entry per model, so `count_` must match the models actually
    // held.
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
