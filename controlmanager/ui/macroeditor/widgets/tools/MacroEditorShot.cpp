// Writes a picture of the macro editor with a nested macro open in it, for
// the documentation: macroeditor_shot OUT.png
// (on the offscreen platform unless QT_QPA_PLATFORM says otherwise; the
// settings go to a temporary store).
#include "designer/macroeditor/MacroEditorDialog.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "model/DeviceDocument.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <iostream>

using namespace kv;
using designer::macroeditor::StepType;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: macroeditor_shot OUT.png\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    desktop::SettingsStore store(folder.filePath("registry").toStdString());
    desktop::Settings settings(store, "MZA Program Manager");

    model::DeviceDocument document(model::newDevice(model::kDeviceTypeMZA1));
    const model::SlotPlace place{"Press", model::kButtonGroupKey, 5};
    document.setSlotText(place, "Evening");

    designer::macroeditor::WidgetAsker asker(nullptr);
    designer::macroeditor::MacroEditorController editor(document, place, {&settings, nullptr, false, &asker});
    // Repeat until released { if (test) { volume up; 0.5 s } else { mute } } then an RS-232 string.
    editor.insertFromPane(StepType::Repeat, 0);
    editor.insertFromPane(StepType::StatusTest, 1);
    editor.internalPane.chooseFunction(0);  // Volume, Step Up
    editor.insertFromPane(StepType::Internal, 2);
    editor.delayPane.tenths = 5;
    editor.insertFromPane(StepType::Delay, 3);
    for (std::size_t i = 0; i < editor.internalPane.functions.size(); ++i)
        if (editor.internalPane.functions[i].text == "Mute") editor.internalPane.chooseFunction(int(i));
    editor.insertFromPane(StepType::Internal, 5);
    editor.rs232Pane.text = "PWR ON\\r";
    editor.insertFromPane(StepType::Rs232, editor.list().size());
    editor.chooseType(StepType::Internal);

    designer::macroeditor::MacroEditorDialog dialog(editor);
    dialog.resize(820, 520);
    dialog.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "macroeditor_shot: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
