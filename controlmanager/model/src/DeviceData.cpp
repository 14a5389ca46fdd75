/*
 * Builds the device data model. Lookups map a device type to its model name and a macro step kind
 * to the data length it stores. CodeObject and Macro are allocated from per-type block pools.
 * Steps and slots own heap objects through unique_ptr but still copy and compare as whole values.
 * Macros are edited within a fixed step array. A new device is made by create, which sets a random
 * identity and default names, followed by addDefaultGroups, which adds the standard command
 * groups.
 */
#include "model/DeviceData.h"

#include "base/BlockPool.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace kv::model {

std::string modelName(int deviceType) {
    switch (deviceType) {
    case kDeviceTypeMZA1:
        return "MZA1";
    case kDeviceTypeK2210:
        return "K2210";
    default:
        return "(unknown)";
    }
}

// Gives the number of data bytes a step of this kind stores, or -1 for a kind not listed so
// callers can reject it; an empty step stores none.
int storedDataLength(std::uint32_t kind) {
    switch (kind) {
    case kStepEmpty: return 0;
    case kStepLibrary: return 7;
    case kStepWaitRelease: return 1;
    case kStepDelay: return 2;
    case kStepButtonTest: return 5;
    case kStepDirect: return 7;
    case kStepToggle: return 3;
    case kStepStop: return 1;
    case kStepRepeat: return 3;
    case kStepStatusTest: return 5;
    case kStepInternal: return 6;
    default: return -1;
    }
}

// ---- pooled objects ---------------------------------------------------------------

namespace {

// The pool of objects of type T. It lives as long as the program: an object
// may be freed during static destruction (a sample device held in a
// static), after any pool object with static storage would already be gone.
template <class T>
kv::BlockPool& poolOf() {
    static kv::BlockPool* pool = new kv::BlockPool(sizeof(T));
    return *pool;
}

// A derived type of another size takes the global heap.
template <class T>
void* pooledNew(std::size_t size) {
    // A block is taken from the pool only for the exact size of T and only when kUsePools is set.
    // A derived type of another size, or any type when pools are off, goes to the global heap.
    if (kv::kUsePools && size == sizeof(T)) return poolOf<T>().allocate();
    return ::operator new(size);
}

template <class T>
void pooledDelete(void* p, std::size_t size) noexcept {
    // This repeats pooledNew's test on the same size, so each block goes back to where it came
    // from: the pool for a block it handed out, ::operator delete for a heap block.
    if (kv::kUsePools && size == sizeof(T))
        poolOf<T>().deallocate(p);
    else
        ::operator delete(p);
}

}  // namespace

// The class-level sized delete receives the object's size, which pooledDelete needs in order to
// pick between pool and heap.
void* CodeObject::operator new(std::size_t size) { return pooledNew<CodeObject>(size); }
void CodeObject::operator delete(void* p, std::size_t size) noexcept { pooledDelete<CodeObject>(p, size); }
void* Macro::operator new(std::size_t size) { return pooledNew<Macro>(size); }
void Macro::operator delete(void* p, std::size_t size) noexcept { pooledDelete<Macro>(p, size); }

// ---- MacroStep ----------------------------------------------------------------

MacroStep::MacroStep(std::uint32_t k, std::initializer_list<std::uint8_t> bytes) : kind(k) {
    // Bytes beyond the fixed capacity of data are dropped, and entries not given keep their
    // default values.
    std::size_t i = 0;
    for (auto b : bytes) {
        if (i == data.size()) break;
        data[i++] = b;
    }
}

// The copy gets its own CodeObject, so two steps never share one; otherwise the unique_ptr member
// would make the type move-only.
MacroStep::MacroStep(const MacroStep& other)
    : kind(other.kind), data(other.data), code(other.code ? std::make_unique<CodeObject>(*other.code) : nullptr) {}

MacroStep& MacroStep::operator=(const MacroStep& other) {
    if (this != &other) {
        kind = other.kind;
        data = other.data;
        code = other.code ? std::make_unique<CodeObject>(*other.code) : nullptr;
    }
    return *this;
}

// Two steps are equal when kind and data match and either neither has code or both have equal
// code; a step with code never equals one without.
bool MacroStep::operator==(const MacroStep& other) const {
    if (kind != other.kind || data != other.data) return false;
    if (!code || !other.code) return !code && !other.code;
    return *code == *other.code;
}

// ---- Macro --------------------------------------------------------------------

bool Macro::append(MacroStep step, int limit) { return insert(count, std::move(step), limit); }

bool Macro::insert(int index, MacroStep step, int limit) {
    // Clamping keeps a caller's larger limit from overrunning steps. For example, with count 3,
    // inserting at 1 moves steps[2] to steps[3] and steps[1] to steps[2], fills steps[1] and makes
    // count 4. An index equal to count appends.
    limit = std::clamp(limit, 0, kMacroCapacity);
    if (count >= limit || index < 0 || index > count) return false;
    for (int i = count; i > index; --i) steps[i] = std::move(steps[i - 1]);
    steps[index] = std::move(step);
    ++count;
    return true;
}

bool Macro::remove(int index) {
    if (index < 0 || index >= count) return false;
    for (int i = index; i + 1 < count; ++i) steps[i] = std::move(steps[i + 1]);
    // The vacated last entry is reset, so no stale code object lingers past count.
    steps[count - 1] = MacroStep();
    --count;
    return true;
}

void Macro::clear() {
    // Every entry is reset, not just the first count, which frees any code they still hold.
    for (auto& s : steps) s = MacroStep();
    count = 0;
}

bool Macro::operator==(const Macro& other) const {
    if (count != other.count) return false;
    // The clamp keeps an out-of-range count from reading past steps; only the used steps are
    // compared.
    int n = std::clamp(count, 0, kMacroCapacity);
    return std::equal(steps.begin(), steps.begin() + n, other.steps.begin());
}

// ---- CommandSlot ----------------------------------------------------------------

CommandSlot::CommandSlot(std::uint32_t key, std::uint32_t number, std::string slotText)
    : groupKey(key), slotNumber(number), text(std::move(slotText)) {}

// The macro is deep-copied for the same reason as a step's code.
CommandSlot::CommandSlot(const CommandSlot& other)
    : groupKey(other.groupKey),
      slotNumber(other.slotNumber),
      settings(other.settings),
      text(other.text),
      macro(other.macro ? std::make_unique<Macro>(*other.macro) : nullptr) {}

CommandSlot& CommandSlot::operator=(const CommandSlot& other) {
    if (this != &other) {
        groupKey = other.groupKey;
        slotNumber = other.slotNumber;
        settings = other.settings;
        text = other.text;
        macro = other.macro ? std::make_unique<Macro>(*other.macro) : nullptr;
    }
    return *this;
}

bool CommandSlot::operator==(const CommandSlot& other) const {
    if (groupKey != other.groupKey || slotNumber != other.slotNumber || settings != other.settings ||
        text != other.text)
        return false;
    // A slot with a macro never equals one without, and two slots without macros compare equal
    // here.
    if (!macro || !other.macro) return !macro && !other.macro;
    return *macro == *other.macro;
}

// ---- CommandGroup ----------------------------------------------------------------

CommandSlot* CommandGroup::find(std::uint32_t key, std::uint32_t number) {
    // This is a linear search that returns the first slot matching both key and number.
    for (auto& s : slots)
        if (s.groupKey == key && s.slotNumber == number) return &s;
    return nullptr;
}

const CommandSlot* CommandGroup::find(std::uint32_t key, std::uint32_t number) const {
    // The const overload reuses the non-const search, which changes nothing.
    return const_cast<CommandGroup*>(this)->find(key, number);
}

void CommandGroup::addMissingButtonSlots() {
    // Index 0 is unused, so a slot number indexes present directly. Existing slots stay untouched,
    // and missing numbers are appended in ascending order at the end.
    std::vector<bool> present(kButtonSlotCount + 1, false);
    for (const auto& s : slots)
        if (s.groupKey == kButtonGroupKey && s.slotNumber >= 1 && s.slotNumber <= kButtonSlotCount)
            present[s.slotNumber] = true;
    for (std::uint32_t k = 1; k <= kButtonSlotCount; ++k)
        if (!present[k]) slots.emplace_back(kButtonGroupKey, k);
}

// ---- DeviceData ----------------------------------------------------------------

DeviceIdentity newDeviceIdentity() {
    // Each thread has one generator, seeded once from random_device.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    DeviceIdentity id{};
    // Each 64-bit draw fills 8 bytes, lowest byte first, so id.size() must be a multiple of 8.
    for (std::size_t i = 0; i < id.size(); i += 8) {
        auto v = gen();
        for (std::size_t j = 0; j < 8; ++j) id[i + j] = std::uint8_t(v >> (8 * j));
    }
    // Version 4 (random) and the variant bits of RFC 4122, as the platform's
    // GUID generator makes them. In the Windows byte order the version sits in
    // the high nibble of byte 7 (the little-endian third field).
    id[7] = std::uint8_t((id[7] & 0x0F) | 0x40);
    // The top two bits of byte 8 are set to binary 10.
    id[8] = std::uint8_t((id[8] & 0x3F) | 0x80);
    return id;
}

DeviceData DeviceData::create(int type) {
    DeviceData d;
    d.deviceType = type;
    // Any type other than MZA1 is named K2210 here, unlike modelName, which returns "(unknown)"
    // for types it does not know.
    d.modelName = type == kDeviceTypeMZA1 ? "MZA1" : "K2210";
    d.identity = newDeviceIdentity();
    // Names count from 1, so zone index 0 is "Zone 1".
    for (int z = 0; z < kZoneCount; ++z) d.zoneNames[z] = "Zone " + std::to_string(z + 1);
    if (type == kDeviceTypeMZA1)
        d.sourceNames = {"TUNER", "<blank>", "<blank>", "<blank>", "", ""};
    else
        d.sourceNames = {"TUNER", "DVD/CD", "SAT", "TV/VCR", "", ""};
    return d;
}

void DeviceData::setSourceName(int index, std::string name) {
    // An index outside the slots is ignored without an error.
    if (index < 0 || index >= kSourceNameSlots) return;
    sourceNames[index] = std::move(name);
}

CommandGroup* DeviceData::group(const std::string& name) {
    for (auto& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

const CommandGroup* DeviceData::group(const std::string& name) const {
    return const_cast<DeviceData*>(this)->group(name);
}

void addDefaultGroups(DeviceData& device) {
    // The four groups are added in this order, and each gets button slots 1 to kButtonSlotCount.
    // Extra Commands also gets, for each zone index from 0, slots numbered from 0 with the default
    // text, which are the addresses isValidAddress accepts.
    for (const char* name : {kGroupPress, kGroupPressAndHold, kGroupDoublePress, kGroupExtraCommands}) {
        CommandGroup& g = device.groups.emplace_back(name);
        for (std::uint32_t k = 1; k <= kButtonSlotCount; ++k) g.slots.emplace_back(kButtonGroupKey, k);
        if (g.name == kGroupExtraCommands)
            for (std::uint32_t zone = 0; zone < kZoneCount; ++zone)
                for (std::uint32_t n = 0; n < kExtraCommandsPerZone; ++n)
                    g.slots.emplace_back(zone, n, kExtraCommandText);
    }
}

DeviceData newDevice(int type) {
    DeviceData d = DeviceData::create(type);
    addDefaultGroups(d);
    return d;
}

void CodeBytes::grow(size_type n) {
    // Exactly n bytes are allocated and size_ bytes are copied from the current storage, inline or
    // heap, so n must be at least size_. The old block is freed only when it was on the heap, and
    // cap_ is narrowed to 32 bits.
    auto* bytes = new std::uint8_t[n];
    if (size_) std::memcpy(bytes, data(), size_);
    if (onHeap()) delete[] heap_;
    heap_ = bytes;
    cap_ = std::uint32_t(n);
}

}  // namespace kv::model
