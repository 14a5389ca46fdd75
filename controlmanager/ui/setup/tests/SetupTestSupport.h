// What the setup dialog tests share: a settings store of their own, a device
// document, a recorder of the messages a dialog shows, and the OK and Cancel
// buttons pressed as a user would.
#pragma once

#include "designer/setup/SetupDialog.h"
#include "desktop/Settings.h"
#include "model/DeviceDocument.h"
#include "model/DeviceStream.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kv::designer::setup::test {

class SetupDialogTest : public ::testing::Test {
protected:
    SetupDialogTest()
        : store_(dir_.filePath(QStringLiteral("registry")).toStdString()),
          settings_(store_, std::string(desktop::kDesignerProgramKey)) {}

    desktop::Settings& settings() { return settings_; }

    // A document over a new device of `type` after `edit` has changed it.
    template <class Edit>
    static std::unique_ptr<model::DeviceDocument> document(int type, Edit edit) {
        model::DeviceData d = model::DeviceData::create(type);
        edit(d);
        return std::make_unique<model::DeviceDocument>(std::move(d));
    }
    static std::unique_ptr<model::DeviceDocument> document(int type) {
        return document(type, [](model::DeviceData&) {});
    }
    static std::vector<std::uint8_t> bytes(const model::DeviceDocument& doc) {
        return model::writeDeviceStream(doc.device());
    }

    // Shows `dialog` and records what it would put in message boxes.
    void open(SetupDialog& dialog) {
        dialog.setMessageShower([this](QWidget*, const kv::MessageError& e) { shown_.push_back(e); });
        dialog.show();
    }
    static void press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }
    static void pressOk(QDialog& dialog) { press(dialog, QDialogButtonBox::Ok); }
    static void pressCancel(QDialog& dialog) { press(dialog, QDialogButtonBox::Cancel); }

    // Picks the entry `text` of a list as the user would, by its row.
    static void choose(QComboBox* list, const QString& text) {
        const int row = list->findText(text, Qt::MatchExactly);
        ASSERT_GE(row, 0) << text.toStdString();
        list->setCurrentIndex(row);
    }
    // Clicks a check box or radio button on its indicator (a box stretched
    // by its layout does not take clicks beyond its text).
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Replaces the text of a field by typing.
    static void retype(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    const std::vector<kv::MessageError>& shown() const { return shown_; }

private:
    QTemporaryDir dir_;
    desktop::SettingsStore store_;
    desktop::Settings settings_;
    std::vector<kv::MessageError> shown_;
};

}  // namespace kv::designer::setup::test
