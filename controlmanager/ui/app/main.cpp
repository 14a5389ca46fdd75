#include <QApplication>
namespace kv::designer { int runDesigner(QApplication& app); }
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return kv::designer::runDesigner(app);
}
