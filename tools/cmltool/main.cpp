#include "Messages.h"
#include "tools/Command.h"

int main(int argc, char** argv) {
    kv::tools::cml::cmltoolMessages();  // one text per number, or no start at all
    return kv::tools::runTool("cmltool", argc, argv);
}
