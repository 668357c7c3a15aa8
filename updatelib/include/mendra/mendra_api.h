/* The C interface of libmendra: the start record with its 17 callbacks, the
 * version pair and the result codes. Shared by the library and by the host
 * that loads it. Every path is an absolute NUL-terminated UTF-8 text and
 * every buffer is borrowed for the duration of one call. */
#ifndef MENDRA_MENDRA_API_H
#define MENDRA_MENDRA_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version that GetAPIVer answers; a host refuses any other. */
#define MENDRA_API_VERSION 2
/* The only size that Start accepts in SStartParams.Size. */
#define MENDRA_START_PARAMS_SIZE 148

/* Answers of CheckVersion and Update. */
#define MENDRA_REQUEST_ACCEPTED 0 /* the host started the download */
#define MENDRA_REQUEST_REFUSED 1  /* the host refused the download */
#define MENDRA_REQUEST_BUSY 2     /* another request is running */

/* Result of OnCheckVersion. */
#define MENDRA_CHECK_OK 0             /* the description was read */
#define MENDRA_CHECK_NO_DESCRIPTION 1 /* no usable description */

/* Result of OnFinish. */
#define UPD_OK 0             /* update applied, or nothing to apply */
#define UPD_DOWNLOAD_ERROR 1 /* the description or a patch did not arrive */
#define UPD_FAIL 2           /* unpacking, delta, digest, folders or swap failed */

/* Modes of FileCreate. */
#define MENDRA_FILE_CREATE_WRITE 0 /* create or truncate for writing */
#define MENDRA_FILE_OPEN_READ 1    /* open an existing file for reading */

/* A file handle of the host; 0 is the failure answer of FileCreate. */
typedef uintptr_t TMendraHandle;

#pragma pack(push, 4)

typedef struct SVerInfo
{
    int32_t Major;
    int32_t Minor;
} SVerInfo;

/* Result callbacks. */
typedef void (*TOnCheckVersion)(int32_t result, const SVerInfo* verInfo, int32_t hasPatches);
typedef void (*TOnFinish)(int32_t result);
typedef void (*TOnUpdated)(const SVerInfo* verInfo);
/* Non-zero: the host starts fetching the address and answers later through
 * DownloadCallback, after this call has returned. */
typedef uint8_t (*TStartDownload)(const char* address);

/* File and folder callbacks. Byte answers: non-zero means done or true. */
typedef TMendraHandle (*TFileCreate)(const char* path, int32_t mode);
typedef int64_t (*TFileGetSize)(TMendraHandle handle);
typedef uint32_t (*TFileRead)(TMendraHandle handle, void* buffer, uint32_t count);
typedef uint32_t (*TFileWrite)(TMendraHandle handle, const void* buffer, uint32_t count);
typedef void (*TFileClose)(TMendraHandle handle);
typedef uint8_t (*TFileExists)(const char* path);
typedef uint8_t (*TRenameFile)(const char* fromPath, const char* toPath);
typedef uint8_t (*TDeleteFile)(const char* path);
typedef uint8_t (*TDirectoryExists)(const char* path);
/* Creates one level; fails when the folder exists already. */
typedef uint8_t (*TCreateDirectory)(const char* path);
/* Removes an empty folder. */
typedef uint8_t (*TRemoveDirectory)(const char* path);
/* Creates the folder and every missing parent. */
typedef uint8_t (*TForceDirectories)(const char* path);
/* 0: the two paths name the same file. */
typedef int32_t (*TCompareFileName)(const char* pathA, const char* pathB);

typedef struct SStartParams
{
    uint32_t Size;    /* MENDRA_START_PARAMS_SIZE */
    const char* Root; /* the root folder to update, ending in "/"; not null */
    TOnCheckVersion OnCheckVersion;
    TOnFinish OnFinish;
    TOnUpdated OnUpdated;
    TStartDownload StartDownload;
    TFileCreate FileCreate;
    TFileGetSize FileGetSize;
    TFileRead FileRead;
    TFileWrite FileWrite;
    TFileClose FileClose;
    TFileExists FileExists;
    TRenameFile RenameFile;
    TDeleteFile DeleteFile;
    TDirectoryExists DirectoryExists;
    TCreateDirectory CreateDirectory;
    TRemoveDirectory RemoveDirectory;
    TForceDirectories ForceDirectories;
    TCompareFileName CompareFileName;
} SStartParams;

#pragma pack(pop)

/* The exported functions, as a host binds them by name. */
typedef int32_t (*TGetAPIVer)(void);
typedef int32_t (*TStart)(const SStartParams* params);
typedef int32_t (*TCheckVersion)(const char* address);
typedef int32_t (*TUpdate)(const char* address);
typedef void (*TDownloadCallback)(const void* data, int32_t length);

#ifdef __cplusplus
#define MENDRA_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define MENDRA_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

MENDRA_STATIC_ASSERT(sizeof(void*) == 8, "the start record is laid out for 64-bit pointers");
MENDRA_STATIC_ASSERT(sizeof(SVerInfo) == 8, "SVerInfo is two 32-bit numbers");
MENDRA_STATIC_ASSERT(sizeof(SStartParams) == MENDRA_START_PARAMS_SIZE, "SStartParams is 148 bytes");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, Size) == 0, "Size at 0");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, Root) == 4, "Root at 4");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, OnCheckVersion) == 12, "OnCheckVersion at 12");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, OnFinish) == 20, "OnFinish at 20");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, OnUpdated) == 28, "OnUpdated at 28");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, StartDownload) == 36, "StartDownload at 36");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileCreate) == 44, "FileCreate at 44");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileGetSize) == 52, "FileGetSize at 52");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileRead) == 60, "FileRead at 60");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileWrite) == 68, "FileWrite at 68");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileClose) == 76, "FileClose at 76");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, FileExists) == 84, "FileExists at 84");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, RenameFile) == 92, "RenameFile at 92");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, DeleteFile) == 100, "DeleteFile at 100");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, DirectoryExists) == 108, "DirectoryExists at 108");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, CreateDirectory) == 116, "CreateDirectory at 116");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, RemoveDirectory) == 124, "RemoveDirectory at 124");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, ForceDirectories) == 132, "ForceDirectories at 132");
MENDRA_STATIC_ASSERT(offsetof(SStartParams, CompareFileName) == 140, "CompareFileName at 140");

#undef MENDRA_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
