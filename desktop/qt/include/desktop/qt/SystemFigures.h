// Figures of this computer the programs' About boxes show.
//
// Threads: any.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kv::desktop {

// Physical memory of the computer in kilobytes; nullopt when unknown.
std::optional<std::uint64_t> totalMemoryKb();
// Free space, for this user, on the disk holding `folder`, in kilobytes;
// nullopt when the folder cannot be looked at.
std::optional<std::uint64_t> freeDiskKb(const QString& folder);

}  // namespace kv::desktop
