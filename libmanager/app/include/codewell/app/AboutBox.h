// The About box: the short program name with its version, the computer's
// total memory ("%lu KB"), the free disk space ("%lu MB Free") of the disk
// holding the program, and a button showing the support page's address,
// which opens it in the browser. The address is read when the box opens
// (CodewellApplication::supportAddress).
//
// Threads: the interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;

namespace kv::codewell {

class CodewellApplication;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // `openUrl` opens the support page (QDesktopServices by default).
    explicit AboutBox(const CodewellApplication& app, QWidget* parent = nullptr,
                      std::function<bool(const QUrl&)> openUrl = {});

    QPushButton* supportButton() const { return support_; }

private:
    QPushButton* support_ = nullptr;
};

}  // namespace kv::codewell
