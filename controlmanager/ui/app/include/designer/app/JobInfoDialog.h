// The "Job Info" dialog: the eighteen fields of a system's job details in two
// groups (the installing company and the client), resizable, its size kept
// under "Dialog Box Sizes".
//
// Threads: the interface thread only.
#pragma once

#include "desktop/Settings.h"
#include "model/JobInfo.h"

#include <QDialog>

#include <array>

class QWidget;

namespace kv::designer {

class JobInfoDialog : public QDialog {
    Q_OBJECT
public:
    JobInfoDialog(const model::JobInfo& info, desktop::Settings& settings, QWidget* parent = nullptr);

    // The fields as edited (Windows-1252; characters the file cannot hold
    // become '?').
    model::JobInfo info() const;
    // The editor of one field (for tests).
    QWidget* editor(model::JobField field) const { return editors_[std::size_t(field)]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<QWidget*, model::kJobFieldCount> editors_{};
    desktop::Settings& settings_;
    bool restored_ = false;
};

}  // namespace kv::designer
