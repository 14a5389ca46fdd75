/*
 * Restores a dialog's stored size, centred on its designed rectangle. The stored size is one
 * packed DWORD, split by storedDialogWidth and storedDialogHeight. The designed rectangle is
 * returned whenever no usable size is stored.
 */
#include "desktop/DialogSize.h"

namespace kv::desktop {

DialogRect restoreDialogRect(const DialogRect& designed, std::optional<std::uint32_t> stored, int minWidth,
                             int minHeight, int screenWidth, int screenHeight) {
    if (!stored) return designed;
    int w = storedDialogWidth(*stored);
    int h = storedDialogHeight(*stored);
    // A stored size larger than the screen or below the minimum is ignored as a whole.
    if (w > screenWidth || w < minWidth || h > screenHeight || h < minHeight) return designed;
    int centreX = designed.left + designed.width / 2;
    int centreY = designed.top + designed.height / 2;
    // Designed {100,100,400,300} has its centre at (300,250). A stored 600x400 then gives left
    // 300-300=0 and top 250-200=50.
    DialogRect r{centreX - w / 2, centreY - h / 2, w, h};
    // Only a negative origin is clamped to zero; the restored size is kept.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    return r;
}

DialogRect restoreDialogRect(const Settings& settings, std::string_view dialogName, const DialogRect& designed,
                             int minWidth, int minHeight, int screenWidth, int screenHeight) {
    // The stored sizes have no default: a missing or mistyped value means
    // "designed size".
    std::optional<std::uint32_t> stored;
    if (auto v = settings.store().read(settings.treeKey(kDialogSizesSubKey, false), dialogName))
        if (auto* d = std::get_if<std::uint32_t>(&*v)) stored = *d;
    return restoreDialogRect(designed, stored, minWidth, minHeight, screenWidth, screenHeight);
}

bool storeDialogSize(Settings& settings, std::string_view dialogName, int width, int height) {
    return settings.WriteSettingInt(kDialogSizesSubKey, dialogName, packDialogSize(width, height), false);
}

bool resetDialogSizes(Settings& settings) { return settings.DeleteSettingKey(kDialogSizesSubKey, false); }

}  // namespace kv::desktop
