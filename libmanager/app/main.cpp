// codewell: the command library editor.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;  // placeholder until the shell lands
    window.show();
    return app.exec();
}
