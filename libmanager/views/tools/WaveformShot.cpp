// Writes a picture of the waveform view, for the documentation and for
// looking at a code:
//   waveform_shot OUT.png [--copy PICTURE.png] [HEX WORD ...]
// The code is the hex text of the words given, or a built-in NEC code (sent
// once, then its repeat frame) when none are. --copy also writes the
// one-bit picture the view's Copy button puts on the clipboard.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "codewell/views/WaveformView.h"

#include "base/Cp1252.h"
#include "ircode/HexText.h"

#include <QApplication>
#include <QPixmap>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

using namespace kv;

namespace {

// Address 0x04, command 0x08, lowest bit first, with their complements.
std::string builtInNec() {
    const std::uint32_t data = 0xF708FB04;
    std::string text = "0000 006D 0022 0002 0156 00AB";
    for (int k = 0; k < 32; ++k) text += (data >> k) & 1 ? " 0015 0040" : " 0015 0015";
    return text + " 0015 05F1 0156 0056 0015 0E43";
}

int usage() {
    std::cerr << "usage: waveform_shot OUT.png [--copy PICTURE.png] [HEX WORD ...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* out = argv[1];
    const char* copyOut = nullptr;
    std::string hex;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--copy") == 0) {
            if (++i == argc) return usage();
            copyOut = argv[i];
        } else {
            hex += (hex.empty() ? "" : " ") + std::string(argv[i]);
        }
    }
    if (hex.empty()) hex = builtInNec();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    ircode::FunctionBlock function;
    try {
        function = ircode::readHexText(cp1252::fromUtf8(hex));
    } catch (const MessageError& e) {
        std::cerr << "waveform_shot: [" << e.id() << "] " << cp1252::toUtf8(e.what()) << "\n";
        return 1;
    }
    function.name = "Power";

    codewell::WaveformView view;
    view.setFunction(&function);
    view.resize(640, 120);
    view.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (!view.grab().save(QString::fromLocal8Bit(out), "PNG")) {
        std::cerr << "waveform_shot: cannot write " << out << "\n";
        return 1;
    }
    if (copyOut && !view.copyImage().save(QString::fromLocal8Bit(copyOut), "PNG")) {
        std::cerr << "waveform_shot: cannot write " << copyOut << "\n";
        return 1;
    }
    return 0;
}
