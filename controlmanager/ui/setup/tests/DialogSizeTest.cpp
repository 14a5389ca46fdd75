/*
 * Checks that a setup dialog's size is stored under its title when it closes and is used again the
 * next time it opens. A stored size wider or taller than the primary screen, or below the minimum,
 * is ignored and the designed size is used instead. The fixture reads the raw packed value
 * straight from the store's dialog-sizes key and writes sizes through storeDialogSize.
 */
#include "SetupTestSupport.h"

#include "designer/setup/GeneralSetupDialog.h"
#include "designer/setup/ZoneSetupDialog.h"
#include "desktop/DialogSize.h"

#include <QScreen>

namespace kv::designer::setup::test {
namespace {

class SetupDialogSizeTest : public SetupDialogTest {
protected:
    // Returns nullopt when no size is stored for `dialog`. std::get throws if the stored value is
    // not a uint32.
    std::optional<std::uint32_t> stored(const char* dialog) {
        auto v = settings().store().read(settings().treeKey(desktop::kDialogSizesSubKey, false), dialog);
        if (!v) return std::nullopt;
        return std::get<std::uint32_t>(*v);
    }
    void store(const char* dialog, int width, int height) {
        ASSERT_TRUE(desktop::storeDialogSize(settings(), dialog, width, height));
    }
};

TEST_F(SetupDialogSizeTest, ResizedDialogOpensAtItsSizeNextTime) {
    auto doc = document(model::kDeviceTypeMZA1);
    QSize designed;
    {
        ZoneSetupDialog dialog(*doc, nullptr, &settings());
        open(dialog);
        designed = dialog.size();
        // The size is stored only when the dialog closes, and pressing Cancel still stores it.
        EXPECT_FALSE(stored("Zone Setup"));  // opening stores nothing
        dialog.resize(designed + QSize(40, 30));
        pressCancel(dialog);
    }
    ASSERT_TRUE(stored("Zone Setup"));
    EXPECT_EQ(*stored("Zone Setup"), desktop::packDialogSize(designed.width() + 40, designed.height() + 30));

    ZoneSetupDialog again(*doc, nullptr, &settings());
    open(again);
    EXPECT_EQ(again.size(), designed + QSize(40, 30));
    // The reopened dialog is also kept at a non-negative position.
    EXPECT_GE(again.x(), 0);
    EXPECT_GE(again.y(), 0);
}

TEST_F(SetupDialogSizeTest, StoredSizeThatDoesNotFitIsIgnored) {
    auto doc = document(model::kDeviceTypeMZA1);
    QSize designed;
    {
        GeneralSetupDialog dialog(*doc, nullptr, &settings());
        open(dialog);
        designed = dialog.size();
        pressCancel(dialog);
    }
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize wrong[] = {
        {screen.width() + 1, designed.height() + 10},  // wider than the screen
        {designed.width() + 10, screen.height() + 1},  // taller than the screen
        {10, 10},                                      // below the minimum
    };
    // Each bad size overwrites the previous one before a fresh dialog opens, so every case is
    // tested on its own.
    for (QSize s : wrong) {
        store("General Setup", s.width(), s.height());
        GeneralSetupDialog dialog(*doc, nullptr, &settings());
        open(dialog);
        // The streamed size names the case that failed.
        EXPECT_EQ(dialog.size(), designed) << s.width() << "x" << s.height();
        pressCancel(dialog);
    }
}

}  // namespace
}  // namespace kv::designer::setup::test
