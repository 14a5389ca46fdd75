// mzaman: the system designer program (designer/app/Shell.h).
#include "designer/app/Shell.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return kv::designer::runDesigner(app);
}
