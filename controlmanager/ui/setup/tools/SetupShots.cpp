// Renders the four setup dialogs over a sample controller for the
// documentation: designer_setup_shots <directory> writes setup-general.png,
// setup-zone.png, setup-source.png and setup-tuner.png there, on the
// offscreen platform unless another is chosen.
// designer_setup_shots --show general|zone|source|tuner opens one of them on
// the screen instead, until it is closed (for a look at it, or at what a
// screen reader sees of it). The dialogs' sizes go to a throw-away settings
// store, never the user's.
#include "designer/setup/GeneralSetupDialog.h"
#include "designer/setup/SourceSetupDialog.h"
#include "designer/setup/TunerSetupDialog.h"
#include "designer/setup/ZoneSetupDialog.h"
#include "model/DeviceDocument.h"
#include "model/Tuner.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

using namespace kv;

// Builds a device that gives every setup dialog something to show: six zone names, volume and tone
// values on zone 0, four named sources with volume offsets, auto-mute, and six named tuner
// presets. The name loop reads zones[z] for each z below kZoneCount, so that count must not exceed
// the six names listed.
model::DeviceData sampleController() {
    model::DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    d.frontPanelIrZone = 0;
    d.unitId = 1;
    const char* zones[] = {"Living Room", "Kitchen", "Master Bedroom", "Patio", "Office", "Guest Room"};
    for (int z = 0; z < model::kZoneCount; ++z) d.zoneNames[std::size_t(z)] = zones[z];
    d.zones[0].defaultVolume = 28;
    d.zones[0].maximumVolume = 52;
    d.zones[0].pagingVolume = 35;
    d.zones[0].bass = 2;
    d.zones[0].treble = -1;
    d.zones[0].balance = -3;
    d.sourceNames = {"TUNER", "DVD/CD", "SAT", "Turntable", "", ""};
    d.sourceVolumeOffsets = {0, 2, -1, 4};
    d.autoMute = true;
    // Each preset pairs a name with a frequency word from fmPresetWord or amPresetWord. The loop
    // below fills the first six preset slots in this order; later slots keep what newDevice gave
    // them.
    const std::pair<const char*, std::uint16_t> presets[] = {
        {"News", model::fmPresetWord(8850)},  {"Jazz", model::fmPresetWord(8970)},
        {"Rock", model::fmPresetWord(10110)}, {"Classical", model::fmPresetWord(10270)},
        {"Talk", model::amPresetWord(660)},   {"Sports", model::amPresetWord(1050)},
    };
    for (std::size_t i = 0; i < std::size(presets); ++i) {
        d.presetNames[i] = presets[i].first;
        d.presetFrequencies[i] = presets[i].second;
    }
    return d;
}

// Shows the dialog and runs pending events so layout and painting settle before grab() copies its
// pixels. QPixmap::save picks the format from the file's .png suffix. The dialog is closed with
// reject() whether or not the write worked; a failed write is reported on stderr and returns
// false.
bool shoot(QDialog& dialog, const QDir& dir, const char* file) {
    dialog.show();
    QApplication::processEvents();
    const QString path = dir.filePath(QString::fromLatin1(file));
    const bool ok = dialog.grab().save(path);
    dialog.reject();
    if (!ok) std::fprintf(stderr, "designer_setup_shots: cannot write %s\n", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // --show takes exactly two arguments. It is decided before QApplication exists because the
    // platform choice below must be made first.
    const bool showOne = argc == 3 && std::string_view(argv[1]) == "--show";
    // QT_QPA_PLATFORM is only read when QApplication is constructed, so it is set here. A value
    // already in the environment is kept, so pictures can be taken on another platform; --show
    // skips this so the dialog opens on the real screen.
    if (!showOne && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Wrong usage exits with 2; a missing directory or a failed write exits with 1.
    if (argc != 2 && !showOne) {
        std::fprintf(stderr, "usage: designer_setup_shots <directory>\n"
                             "       designer_setup_shots --show general|zone|source|tuner\n");
        return 2;
    }
    if (showOne) {
        // The settings file sits in a temporary directory that is removed when scratch goes out of
        // scope, so dialog sizes never reach the user's store.
        QTemporaryDir scratch;
        desktop::SettingsStore store(scratch.filePath(QStringLiteral("registry")).toStdString());
        desktop::Settings settings(store, std::string(desktop::kDesignerProgramKey));
        model::DeviceDocument document(sampleController());
        const std::string_view which = argv[2];
        std::unique_ptr<QDialog> dialog;
        // At most one comparison matches; an unknown name leaves dialog null and is reported
        // below.
        if (which == "general") dialog = std::make_unique<designer::setup::GeneralSetupDialog>(document, nullptr, &settings);
        if (which == "zone") dialog = std::make_unique<designer::setup::ZoneSetupDialog>(document, nullptr, &settings);
        if (which == "source") dialog = std::make_unique<designer::setup::SourceSetupDialog>(document, nullptr, &settings);
        if (which == "tuner") dialog = std::make_unique<designer::setup::TunerSetupDialog>(document, nullptr, &settings);
        if (!dialog) {
            std::fprintf(stderr, "designer_setup_shots: no dialog %s\n", argv[2]);
            return 2;
        }
        // exec() blocks until the dialog is closed; its result is ignored and 0 returned.
        dialog->exec();
        return 0;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "designer_setup_shots: no directory %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir scratch;
    desktop::SettingsStore store(scratch.filePath(QStringLiteral("registry")).toStdString());
    desktop::Settings settings(store, std::string(desktop::kDesignerProgramKey));
    model::DeviceDocument document(sampleController());

    // ok &= keeps going after a failure so every picture is attempted; one failure is enough to
    // make the exit status 1.
    bool ok = true;
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        designer::setup::GeneralSetupDialog dialog(document, nullptr, &settings);
        ok &= shoot(dialog, dir, "setup-general.png");
    }
    {
        designer::setup::ZoneSetupDialog dialog(document, nullptr, &settings);
        ok &= shoot(dialog, dir, "setup-zone.png");
    }
    {
        designer::setup::SourceSetupDialog dialog(document, nullptr, &settings);
        // Choosing the tab before shoot() means the grabbed picture shows that page of the
        // dialog's QTabWidget.
        dialog.tabs()->setCurrentIndex(3);  // a name typed in, not one of the stock list
        ok &= shoot(dialog, dir, "setup-source.png");
    }
    {
        designer::setup::TunerSetupDialog dialog(document, nullptr, &settings);
        ok &= shoot(dialog, dir, "setup-tuner.png");
    }
    return ok ? 0 : 1;
}
