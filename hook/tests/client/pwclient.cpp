// A second client process for the hook's tests. Reads one command a line on
// standard input and answers on standard output:
//   init    -> "number N"     (Pointwatch_Initialize's result)
//   uninit  -> "ok"
//   enter   -> "handle H", one "got WHICH OTHER" line per notification its
//              widget received, then "end" (moves the pointer into its widget)
//   quit    -> ends without taking back its installations
#include "pwhook/Pointwatch.h"
#include "pwhook/PointwatchEvent.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

class Recorder : public QWidget {
public:
    unsigned int type = 0;
    std::vector<std::pair<int, quint64>> got;

protected:
    bool event(QEvent* e) override {
        if (type != 0 && unsigned(e->type()) == type) {
            const auto* pe = static_cast<kv::pwhook::PointwatchEvent*>(e);
            got.emplace_back(pe->which(), pe->other());
            return true;
        }
        return QWidget::event(e);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Recorder widget;
    widget.resize(80, 60);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "init") {
            widget.type = Pointwatch_Initialize();
            std::printf("number %u\n", widget.type);
        } else if (line == "uninit") {
            Pointwatch_UnInitialize();
            std::printf("ok\n");
        } else if (line == "enter") {
            widget.show();
            if (!QTest::qWaitForWindowExposed(&widget)) return 2;
            QTest::mouseMove(widget.windowHandle(), QPoint(40, 30));
            QCoreApplication::sendPostedEvents();
            std::printf("handle %llu\n", static_cast<unsigned long long>(kv::pwhook::windowHandleOf(&widget)));
            for (const auto& [which, other] : widget.got)
                std::printf("got %d %llu\n", which, static_cast<unsigned long long>(other));
            widget.got.clear();
            std::printf("end\n");
        } else if (line == "quit") {
            break;
        } else {
            std::printf("unknown\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
