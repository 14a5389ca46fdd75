// The download list: every device of the open system with "Up To Date" or
// "Needs Updating" (comms/DownloadStatus.h) and a "Send" push button in each
// row. A Send selects its row and sends that device at once through the
// function the dialog was given; when the send succeeds the row shows
// "Up To Date".
//
// Columns: "Device" (240 px), "Status" (110), "Download" (75).
//
// Threads: the interface thread, as the SystemDocument it reads.
#pragma once

#include "comms/DownloadStatus.h"
#include "model/SystemDocument.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeWidget;

namespace kv::designer {

class DownloadDialog : public QDialog {
    Q_OBJECT
public:
    // `send` sends the device of a slot and says whether it went through.
    DownloadDialog(QWidget* parent, model::SystemDocument& system, std::function<bool(int slot)> send);

    QTreeWidget* list() const { return list_; }
    // The row of the device in `slot`, or -1.
    int rowOf(int slot) const;
    QString statusText(int row) const;
    QPushButton* sendButton(int row) const;

private:
    void fill();
    void sendRow(int row);

    std::function<bool(int)> send_;
    comms::DownloadStatusList status_;
    QTreeWidget* list_;
};

}  // namespace kv::designer
