// codewell: the command library editor (codewell/app/Shell.h).
#include "codewell/app/Shell.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return kv::codewell::runCodewell(app);
}
