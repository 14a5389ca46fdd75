// Help Topics: the program's help pages (shipped inside the program) in a
// browsing window; one such window at a time, brought to the front when
// asked again.
//
// Threads: the interface thread only.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace kv::designer {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    QTextBrowser* browser() const { return browser_; }

    // Shows the help window of `owner`'s top-level window, making it once.
    static HelpWindow* showHelp(QWidget* owner);

private:
    QTextBrowser* browser_;
};

}  // namespace kv::designer
