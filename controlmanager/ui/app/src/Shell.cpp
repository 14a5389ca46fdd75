// Placeholder until the shell lands.
#include <QApplication>
namespace kv::designer {
int runDesigner(QApplication& app) { return app.exec(); }
}
