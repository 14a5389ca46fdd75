#include "Messages.h"
#include "tools/Command.h"

int main(int argc, char** argv) {
    kv::mzatool::programMessages();  // one text per number, or no start at all
    return kv::tools::runTool("mzatool", argc, argv);
}
