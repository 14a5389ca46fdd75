// Skeleton of the exported API; the engine follows.
#include "irstore/irstore.h"

extern "C" {
IRLibrary* IROpenLibrary(int, void*, const char*, uint32_t, uint32_t, int* error) {
    if (error) *error = IR_OPEN_CANNOT_OPEN;
    return nullptr;
}
void IRCloseLibrary(IRLibrary*) {}
int IRCreateLibrary(int, const char*, uint32_t) { return 0; }
int IRCompactLibrary(IRLibrary*) { return 0; }
unsigned char* IRFetchRemoteRecord(IRLibrary*, const char*, const char*, const char*) { return nullptr; }
int IRWriteRemoteRecord(IRLibrary*, const unsigned char*) { return 0; }
int IRWriteRemoteRecordSized(IRLibrary*, const unsigned char*, size_t) { return 0; }
int IRDeleteRemoteRecord(IRLibrary*, const char*, const char*, const char*) { return 0; }
int IRDoesRemoteRecordExist(IRLibrary*, const char*, const char*, const char*) { return 0; }
unsigned char* IRFindAllManufacturers(IRLibrary*) { return nullptr; }
unsigned char* IRFindAllTypes(IRLibrary*, const char*) { return nullptr; }
unsigned char* IRFindAllModels(IRLibrary*, const char*, const char*) { return nullptr; }
void IRFreeManufacturers(void*) {}
void IRFreeTypes(void*) {}
void IRFreeModels(void*) {}
void IRFreeRemoteRecord(void*) {}
unsigned short IRGetExtraSpaceAmount(IRLibrary*) { return 0xFFFF; }
int IRSetExtraSpaceAmount(IRLibrary*, unsigned short) { return 0; }
int IRGetFilenameFromHandle(IRLibrary*, char* buffer) {
    if (buffer) buffer[0] = 0;
    return 0;
}
int IRIsCommandLibrary(IRLibrary*) { return 0; }
void IRSetPromptHandler(IRPromptHandler, void*) {}
int IRReadLibraryHeader(const char*, IRLibraryHeaderInfo*) { return 0; }
long IRCheckLibraryFile(const char*, IRFaultCallback, void*) { return -1; }
}
