// The About box: the program's title and version, the computer's total
// memory and free disk space, and the brand's web address as a link that
// opens in the browser. Closing it (OK, Cancel, Escape) tells the
// application, which may switch engineering mode on.
//
// Threads: the interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace kv::designer {

class DesignerApplication;

// The program's version as the build gives it; "v?.??" when it has none.
QString programVersion();
// A number of kilobytes as the About box shows it: "%lu KB".
QString kilobytesText(std::optional<std::uint64_t> kb);

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(DesignerApplication& app, QWidget* parent = nullptr);

    QPushButton* okButton() const { return ok_; }
    QPushButton* linkButton() const { return link_; }

    void done(int result) override;

private:
    DesignerApplication& app_;
    QPushButton* ok_ = nullptr;
    QPushButton* link_ = nullptr;
};

}  // namespace kv::designer
