/*
 * irstore.h - the command library engine (libirstore.so).
 *
 * The engine owns every access to command library files (.cml). It keeps, per
 * open library, a handle with the open file and an in-memory index of the
 * remotes' keys, and hands remote records across this boundary as single
 * heap blocks that the caller gives back through IRFreeRemoteRecord (or any
 * of the four IRFree* routines, which are the same routine).
 *
 * Contract in brief
 *   - Open (or create, then open), then any number of find, fetch, test,
 *     write and delete calls, then close. Every block returned is owned by
 *     the caller until it is passed to an IRFree* routine.
 *   - Threads: opening, closing and the list of open handles are guarded by
 *     one process-wide lock, so different handles may be opened, used and
 *     closed on different threads at once. Every other call takes no lock:
 *     one handle must not be used by two threads at once (a read-only handle
 *     shared by two opens included). The prompt handler is called with that
 *     lock released, so it may open and close libraries itself. The
 *     diagnostics (IRReadLibraryHeader, IRCheckLibraryFile) take no handle
 *     and may run on any thread.
 *   - Long operations (compaction, the check) have forms that report their
 *     progress to a callback and stop when it asks them to; see "Progress
 *     and cancellation" below.
 *   - Share modes between opens (also inside one process) are file locks that
 *     never wait: a read-only open takes a shared lock, a read-write open an
 *     exclusive one. A conflict makes the open fail with IR_OPEN_CANNOT_OPEN.
 *   - Key arguments are name fields of at most 21 bytes: the name ends at its
 *     NUL or at the 21st byte, whichever comes first, and is compared without
 *     regard to case (Windows-1252 letters). Nothing beyond the NUL is read.
 *   - The engine never prompts by itself. The few questions it has (a library
 *     that was not closed properly) go to the prompt handler the host installs
 *     with IRSetPromptHandler.
 *   - Every operation that changes a library is atomic across a crash of the
 *     process or of the machine, and once it has returned it survives the
 *     death of the process; see "Crash safety" below.
 *
 * Crash safety
 *   A changing operation (write, delete, writing the index at close) first
 *   copies the original bytes of every region it is about to overwrite, and
 *   the file's length, into a rollback journal "<library>-journal" beside the
 *   library and syncs it; then it writes the library in place and syncs it;
 *   then it zeroes the journal's header and syncs the journal again, which is
 *   the commit: an operation reports success only after it. The journal
 *   file is created at the first change of a read-write open and deleted at
 *   close. A read-write open that finds a hot journal (one whose contents
 *   pass their checks: a process died mid-operation) restores the original
 *   bytes and length from it before anything else; a read-only open that
 *   finds one treats the library as not closed properly. Compaction
 *   (explicit, automatic after 255 deletions, or for recovery) writes the
 *   compacted library to "<library>-compact" beside the original, syncs it
 *   and renames it over the original; creation writes the new library the
 *   same way. The library file format itself is unchanged, and read-write
 *   use needs a writable directory. A sync that fails makes the operation
 *   fail, with the library as it was before it.
 *
 * Library file layout (all integers little-endian, structures packed):
 *
 *   Library header, 1570 bytes at offset 0:
 *     off  width    field
 *       0  u32      magic 0xAAAAAAAA
 *       4  u32      check: CRC-32 of the 1570 bytes with this field as 0
 *       8  u32      reserved (0)
 *      12  u32      live count: live remote records = index entries
 *      16  u32      free-slot count: occupied free-slot table entries
 *      20  u32      free bytes: sum of the deleted slots' sizes
 *      24  u32      end of records: first byte after the record area; the
 *                   index is stored here
 *      28  u32      kind flags: 1 PROTECTED, 2 IR command library,
 *                   4 a further kind, 8 RS-232 command library
 *      32  u16      open marker: 0 closed properly (index valid), 1 modified
 *      34  256 x 6  free-slot table: { u32 offset, u16 size }, offset 0 = empty
 *
 *   Remote record slot: a 79-byte record header, then the function records,
 *   then slack up to the allocated length.
 *     off  width    field
 *       0  u32      magic 0xBBBBBBBB
 *       4  u32      check: CRC-32 of the 79 bytes with this field as 0
 *       8  u16      used length: 79 + sum over functions of (48 + code length)
 *      10  u16      allocated length: size of the whole slot
 *      12  u16      function count
 *      14  u16      deleted: 0 live, 1 deleted (then all other fields but
 *                   magic, check and allocated length are 0, body zeroed)
 *      16  char[21] manufacturer
 *      37  char[21] type
 *      58  char[21] model
 *
 *   Function record: u32 magic 0xCCCCCCCC, u32 check (CRC-32 of these 48 bytes
 *   with the check as 0; the code bytes are not covered), the 40-byte
 *   function header (code length at its offset 3), then the code bytes.
 *
 *   Index entry, 71 bytes, one per live remote, stored at end of records:
 *     u32 check (CRC-32 of the 71 bytes), char[21] manufacturer,
 *     char[21] type, char[21] model, u32 offset of the record slot.
 *
 * Buffers exchanged through this API:
 *
 *   Remote record buffer (argument of writing, result of fetching):
 *     off  width    field
 *       0  u16      size. Built by a caller: 67 + sum(40 + code length).
 *                   Fetched: the record's stored used length, an upper bound
 *                   of the contents (the block is that long). Writing ignores
 *                   it (IRWriteRemoteRecordSized takes the length separately).
 *       2  u16      function count
 *       4  char[21] manufacturer
 *      25  char[21] type
 *      46  char[21] model
 *      67  ...      function count entries: a 40-byte function header
 *                   followed by its code bytes (code length = u16 at the
 *                   header's offset 3)
 *
 *   Name list (result of the IRFindAll* functions): u16 count, then count
 *   names of 21 bytes each, packed: name i starts at byte 2 + 21 * i.
 */
#ifndef IRSTORE_IRSTORE_H
#define IRSTORE_IRSTORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(IRSTORE_BUILDING)
#define IRSTORE_API __attribute__((visibility("default")))
#else
#define IRSTORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Layout constants ------------------------------------------------- */

#define IR_NAME_FIELD_SIZE 21 /* name fields: at most 20 characters + NUL */
#define IR_MAX_NAME_LENGTH 20

#define IR_LIBRARY_HEADER_SIZE 1570
#define IR_LIBRARY_MAGIC 0xAAAAAAAAu
#define IR_FREE_SLOT_TABLE_ENTRIES 256
#define IR_FREE_SLOT_ENTRY_SIZE 6
#define IR_AUTO_COMPACT_FREE_SLOTS 255 /* deletions that trigger compaction */

#define IR_RECORD_HEADER_SIZE 79
#define IR_RECORD_MAGIC 0xBBBBBBBBu
#define IR_FUNCTION_RECORD_SIZE 48 /* magic, check and the function header */
#define IR_FUNCTION_MAGIC 0xCCCCCCCCu
#define IR_INDEX_ENTRY_SIZE 71

/* Remote record buffer. */
#define IR_REMOTE_SIZE_OFFSET 0
#define IR_REMOTE_FUNCTION_COUNT_OFFSET 2
#define IR_REMOTE_MANUFACTURER_OFFSET 4
#define IR_REMOTE_TYPE_OFFSET 25
#define IR_REMOTE_MODEL_OFFSET 46
#define IR_REMOTE_HEADER_SIZE 67 /* the functions start here */
#define IR_FUNCTION_HEADER_SIZE 40
#define IR_FUNCTION_CODE_LENGTH_OFFSET 3 /* u16 inside the function header */
#define IR_FUNCTION_NAME_OFFSET 19

/* Name list. */
#define IR_NAME_LIST_COUNT_SIZE 2

/* Kind flags of the library header. */
#define IR_KIND_PROTECTED 1u
#define IR_KIND_IR_COMMANDS 2u
#define IR_KIND_4 4u
#define IR_KIND_RS232_COMMANDS 8u

/* Open flags (exactly one of READ_ONLY and READ_WRITE). */
#define IR_OPEN_READ_ONLY 1u
#define IR_OPEN_READ_WRITE 2u
#define IR_OPEN_REQUIRE_IR_KIND 4u    /* header must hold kind bit 2 */
#define IR_OPEN_REQUIRE_KIND_8 8u     /* header must hold kind bit 8 */

/* Permission argument of IROpenLibrary. */
#define IR_PERMIT_PROTECTED_WRITE 1u

/* Creation flags. */
#define IR_CREATE_PROTECTED 1u
#define IR_CREATE_KIND_4 4u
#define IR_CREATE_KIND_8 8u

/* Error codes of IROpenLibrary (meaningful only when it returns null). */
#define IR_OPEN_OK 0
#define IR_OPEN_CANNOT_OPEN 1  /* missing, no access, share conflict, path too long */
#define IR_OPEN_NOT_SOUND 2    /* not a sound library, or not closed properly and not repaired */
#define IR_OPEN_WRONG_KIND 3
#define IR_OPEN_BAD_ARGUMENTS 4
#define IR_OPEN_NO_MEMORY 5
#define IR_OPEN_PROTECTED 6

/* Longest path the engine takes, NUL included; IRGetFilenameFromHandle needs
 * a buffer of this size. Longer paths fail to open (1) and to create (0). */
#define IR_PATH_MAX 4096

/* Default extra space of a handle after opening. */
#define IR_DEFAULT_EXTRA_SPACE 1024

/* ---- Library engine ---------------------------------------------------- */

/* An open library; opaque. */
typedef struct IRLibrary IRLibrary;

/* Opens a library. version must be <= 1 (callers pass 1); owner is handed to
 * the prompt handler unchanged (may be null); openFlags as IR_OPEN_*;
 * permission bit 0 lets a PROTECTED library open read-write. Read-only opens
 * of the same file with the same flags share one handle (reference counted).
 * A library not closed properly, or one whose stored index cannot be read
 * whole (cut short, or an entry failing its check), is refused read-only
 * (after telling the prompt handler) and repaired by a read-write open if the
 * handler answers OK. Returns the handle, or null with *error set (error may be null). */
IRSTORE_API IRLibrary* IROpenLibrary(int version, void* owner, const char* path, uint32_t openFlags,
                                     uint32_t permission, int* error);

/* Drops one reference; the last one writes the index of a modified library,
 * which marks it closed properly, and releases the handle. Null is ignored.
 * The handle is released even when the index cannot be written (an I/O
 * failure, or an earlier change through the handle that failed and left its
 * journal): the library then stays marked as not closed properly, every
 * remote whose write returned 1 is kept, read-only opens refuse it and the
 * next read-write open repairs it (see IR_PROMPT_RECOVER). This call does not
 * say whether that happened; IRCloseLibraryChecked does. */
IRSTORE_API void IRCloseLibrary(IRLibrary* library);

/* Results of IRCloseLibraryChecked. */
#define IR_CLOSE_OK 1               /* reference dropped, or library closed properly */
#define IR_CLOSE_NOT_CLOSED 0       /* handle released, library left not closed properly */
#define IR_CLOSE_BAD_HANDLE (-1)    /* null, or not an open handle: nothing done */

/* As IRCloseLibrary, saying what became of the library: IR_CLOSE_*. */
IRSTORE_API int IRCloseLibraryChecked(IRLibrary* library);

/* Creates (or replaces) a library: 1 = created, 0 = failed (version above 1,
 * path too long, file in use by an open, or an I/O failure). The library is
 * not opened. */
IRSTORE_API int IRCreateLibrary(int version, const char* path, uint32_t creationFlags);

/* Removes deleted slots, rebuilds and writes the index. 1 = compacted; 0 for
 * a null or read-only handle or a failure (the library is then unchanged). */
IRSTORE_API int IRCompactLibrary(IRLibrary* library);

/* ---- Progress and cancellation -------------------------------------------
 * A long operation calls the progress callback on its own thread with how
 * far it is (0-100, never going back, each value at most once): 0 first,
 * then at least at every whole percent it passes, then 100 when it is done.
 * The callback returns 0 to go on, or non-zero to ask the operation to stop;
 * it stops at once, returns IR_CANCELLED and leaves every file as it was. A
 * host cancels from another thread by setting a flag the callback returns.
 * The answer to the final call (100) is ignored: the work is done by then.
 * An operation that fails returns without reaching 100. A null callback
 * makes the operation run as its plain form. */
typedef int (*IRProgressCallback)(void* context, int percent);

#define IR_CANCELLED (-2)

/* IRCompactLibrary with progress: 1, 0 as there, or IR_CANCELLED. The
 * compacted file replaces the library only after the last call that may
 * still stop it; a cancelled compaction removes "<library>-compact", and the
 * library file and the handle are exactly as they were. */
IRSTORE_API int IRCompactLibraryWithProgress(IRLibrary* library, IRProgressCallback progress, void* context);

/* Fetches a remote as a new record buffer, or null when it is missing, fails
 * a check, or memory runs out. */
IRSTORE_API unsigned char* IRFetchRemoteRecord(IRLibrary* library, const char* manufacturer, const char* type,
                                               const char* model);

/* Writes (adds or replaces) the remote held in a record buffer under the
 * buffer's keys. The buffer's functions are walked by their code lengths; the
 * size field is ignored. 1 = written, 0 otherwise (null or read-only handle,
 * a record whose used length would not fit 16 bits, a full index level,
 * an I/O failure). */
IRSTORE_API int IRWriteRemoteRecord(IRLibrary* library, const unsigned char* record);

/* As IRWriteRemoteRecord, for a buffer of `length` bytes: a buffer whose
 * functions do not fit that length is refused (0) instead of read beyond. */
IRSTORE_API int IRWriteRemoteRecordSized(IRLibrary* library, const unsigned char* record, size_t length);

/* 1 = deleted, 0 otherwise. */
IRSTORE_API int IRDeleteRemoteRecord(IRLibrary* library, const char* manufacturer, const char* type,
                                     const char* model);

/* 1 if the remote is in the index, else 0. */
IRSTORE_API int IRDoesRemoteRecordExist(IRLibrary* library, const char* manufacturer, const char* type,
                                        const char* model);

/* Name lists in index (insertion) order. An empty library gives a list with
 * count 0; an unknown manufacturer or type gives null. */
IRSTORE_API unsigned char* IRFindAllManufacturers(IRLibrary* library);
IRSTORE_API unsigned char* IRFindAllTypes(IRLibrary* library, const char* manufacturer);
IRSTORE_API unsigned char* IRFindAllModels(IRLibrary* library, const char* manufacturer, const char* type);

/* Release a block returned by the engine (all four are the same routine;
 * null is ignored). */
IRSTORE_API void IRFreeManufacturers(void* block);
IRSTORE_API void IRFreeTypes(void* block);
IRSTORE_API void IRFreeModels(void* block);
IRSTORE_API void IRFreeRemoteRecord(void* block);

/* Extra space added to each record written (not stored in the file);
 * 0xFFFF for a null handle. Setting returns 1, or 0 for a null handle. */
IRSTORE_API unsigned short IRGetExtraSpaceAmount(IRLibrary* library);
IRSTORE_API int IRSetExtraSpaceAmount(IRLibrary* library, unsigned short amount);

/* Copies the handle's path into buffer (IR_PATH_MAX bytes) and returns 1; a
 * null handle gives an empty string and 0. */
IRSTORE_API int IRGetFilenameFromHandle(IRLibrary* library, char* buffer);

/* 1 when the library's kind flags LACK the IR command library bit (2);
 * 0 when they hold it or the handle is null. (Callers rely on this sense.) */
IRSTORE_API int IRIsCommandLibrary(IRLibrary* library);

/* ---- Prompt handler ----------------------------------------------------- */

/* What the engine has to say while opening. */
typedef enum IRPromptKind {
    /* Read-only open of a library not closed properly; the open fails (2)
     * whatever the answer. Error beep, exclamation icon, OK. */
    IR_PROMPT_NOT_CLOSED_READ_ONLY = 1,
    /* Read-write open of a library not closed properly: answer non-zero (OK)
     * to repair it by compaction, 0 to give up (the open fails with 2).
     * Exclamation beep and icon, OK. */
    IR_PROMPT_RECOVER = 2,
    /* The repair failed; the open fails (2). Error beep, stop icon, OK. */
    IR_PROMPT_RECOVERY_FAILED = 3
} IRPromptKind;

typedef enum IRPromptIcon { IR_ICON_EXCLAMATION = 1, IR_ICON_STOP = 2 } IRPromptIcon;

/* Called on the opening thread with the process-wide lock released, so the
 * handler may open and close libraries (a dialog's nested event loop may).
 * While it runs, the library being opened is held under its share-mode lock
 * and is not yet in the list of open handles: an open of that same library
 * from inside the handler fails (IR_OPEN_CANNOT_OPEN, or IR_OPEN_NOT_SOUND
 * when both are read-only), and other libraries open as usual. owner is the
 * owner given to IROpenLibrary; title is "Error". Returns the answer
 * (non-zero = OK). */
typedef int (*IRPromptHandler)(void* context, void* owner, IRPromptKind kind, IRPromptIcon icon,
                               const char* title, const char* text);

/* Installs the handler for the whole process (null restores the default,
 * which shows nothing and answers OK, as a box with only an OK button). */
IRSTORE_API void IRSetPromptHandler(IRPromptHandler handler, void* context);

/* ---- Diagnostics (for tools) ----------------------------------------------
 * These read a library file by path without opening it through a handle and
 * never change it. IRCheckLibraryFile takes a shared file lock that never
 * waits, so it fails while the library is open read-write somewhere;
 * IRReadLibraryHeader reads in any case and says whether it is in use. */

typedef struct IRFreeSlotEntry {
    uint32_t offset;
    uint16_t size;
} IRFreeSlotEntry;

typedef struct IRLibraryHeaderInfo {
    uint64_t fileSize;
    uint32_t magic;
    uint32_t check;           /* as stored */
    uint32_t computedCheck;   /* CRC-32 of the header as read */
    uint32_t reserved;
    uint32_t liveCount;
    uint32_t freeSlotCount;
    uint32_t freeBytes;
    uint32_t endOfRecords;
    uint32_t kindFlags;
    uint16_t openMarker;
    int journalPresent;       /* 1 when "<path>-journal" exists */
    int inUse;                /* 1 when the library is open read-write somewhere
                                 (the fields may then be mid-change) */
    IRFreeSlotEntry freeSlots[IR_FREE_SLOT_TABLE_ENTRIES];
} IRLibraryHeaderInfo;

/* Reads every header field as stored (magic and check are NOT required to
 * hold: compare magic with IR_LIBRARY_MAGIC and check with computedCheck).
 * 1 = read; 0 = the file cannot be opened, or is shorter than a
 * header (info->fileSize is still set when the file could be opened). */
IRSTORE_API int IRReadLibraryHeader(const char* path, IRLibraryHeaderInfo* info);

/* Called once per fault found by IRCheckLibraryFile: offset is the file
 * offset of the structure at fault (or -1 for a fault of the file as a
 * whole), text a one-line description. */
typedef void (*IRFaultCallback)(void* context, int64_t offset, const char* text);

/* Checks every structure and invariant of a library file: header, each record
 * slot and function record, the free-slot table, counts and free bytes, unique
 * keys, and (when the open marker is 0) the stored index against the
 * records. Returns the number of faults found (0 = sound), or -1 when the
 * file cannot be opened or locked. A leftover journal is reported as a fault. */
IRSTORE_API long IRCheckLibraryFile(const char* path, IRFaultCallback callback, void* context);

/* IRCheckLibraryFile with progress (see "Progress and cancellation"): the
 * fault count, -1, or IR_CANCELLED, after which no further fault is reported. */
IRSTORE_API long IRCheckLibraryFileWithProgress(const char* path, IRFaultCallback callback, void* context,
                                                IRProgressCallback progress, void* progressContext);

/* ---- Name list helpers ---------------------------------------------------- */

static inline unsigned IRNameListCount(const unsigned char* list) {
    return list ? (unsigned)(list[0] | (list[1] << 8)) : 0u;
}
/* Name i of a list (a 21-byte field, NUL-terminated unless 21 characters). */
static inline const char* IRNameListName(const unsigned char* list, unsigned i) {
    return (const char*)(list + IR_NAME_LIST_COUNT_SIZE + (size_t)IR_NAME_FIELD_SIZE * i);
}

#ifdef __cplusplus
}
#endif

#endif /* IRSTORE_IRSTORE_H */
