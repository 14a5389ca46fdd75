#include "tools/Command.h"

int main(int argc, char** argv) { return kv::tools::runTool("mzatool", argc, argv); }
