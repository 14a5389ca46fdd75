// Writes a picture of the Internet Command Library browser over an index
// file, with one remote selected:
//   internet_browser_shot OUT.png INDEX.TXT [MANUFACTURER TYPE MODEL]
// Without a remote named, the first one of the tree is selected.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "codewell/views/InternetDialogs.h"

#include "base/Cp1252.h"

#include <QApplication>
#include <QPixmap>
#include <QTreeWidget>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace kv;
using namespace kv::codewell::internet;

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::cerr << "usage: internet_browser_shot OUT.png INDEX.TXT [MANUFACTURER TYPE MODEL]\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "internet_browser_shot: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const InternetIndex index = InternetIndex::parse(text.str());
    if (index.remoteCount() == 0) {
        std::cerr << "internet_browser_shot: no remotes in " << argv[2] << "\n";
        return 1;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    codewell::InternetLibraryDialog dialog(index, {});
    std::string manufacturer, type, model;
    if (argc == 6) {
        manufacturer = cp1252::fromUtf8(argv[3]);
        type = cp1252::fromUtf8(argv[4]);
        model = cp1252::fromUtf8(argv[5]);
    } else {
        const IndexType& first = index.manufacturers().front().types.front();
        manufacturer = index.manufacturers().front().name;
        type = first.name;
        model = first.remotes.front().model;
    }
    if (!dialog.selectRemote(manufacturer, type, model)) {
        std::cerr << "internet_browser_shot: no remote " << argv[3] << " " << argv[4] << " " << argv[5] << "\n";
        return 1;
    }
    // Every manufacturer's types in view, as a user looking around would have them.
    if (auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("tree")))
        for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setExpanded(true);
    dialog.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "internet_browser_shot: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
