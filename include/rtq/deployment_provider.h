/*
 * The deployment provider library: the C interface for hosts.
 *
 * A host loads the library (veltrane.rtq.deployment-provider.dll on Windows,
 * veltrane.rtq.deployment-provider.so elsewhere), looks up its one export,
 * DEPLOYPROVIDER, and calls it to obtain the class object of DeployProvider.
 * Through that object it runs deployments and reads deploy descriptors.
 *
 * Calling convention: every function of this interface, the export and the
 * printer's output function included, uses RTQ_CALL: __stdcall on 32-bit
 * Windows, the platform's default elsewhere.
 *
 * Texts: inside, the library holds every text in UTF-8. On Windows the
 * members run, loadDocument, platformValue, lastFailure and the functions
 * READFILE and WRITEFILE take and give texts in the ANSI code page, as hosts
 * have always passed them: what the host passes is converted to UTF-8, and
 * the library's messages to the printer and lastFailure come back in the
 * ANSI code page, where a character it cannot hold shows as '?'. A value
 * (platformValue) is never given with a character replaced: one that does
 * not fit makes it return 0, and lastFailure names the attribute. The
 * members ending in Utf8 take and give UTF-8 on any code page. Elsewhere
 * both are UTF-8 (or whatever bytes the host passes), unchanged. A tool's
 * output reaches the printer byte for byte, as the tool wrote it.
 *
 * Descriptor files may be in UTF-8 (with or without a byte order mark),
 * UTF-16 LE or BE (with a byte order mark, or without one and declared
 * encoding="UTF-16"), or in a code page their XML declaration names:
 * ISO-8859-1 (read as windows-1252), windows-1250 to windows-1258,
 * shift_jis, gbk, gb18030, big5, euc-kr, euc-jp, koi8-r, the ISO-8859
 * parts, or any windows-N, cpN or ibmN the system's converter knows
 * (Windows' MultiByteToWideChar, the C library's iconv elsewhere). A byte
 * order mark wins over a declaration. A file without a declaration is
 * UTF-8 when its bytes are valid UTF-8, else on Windows the ANSI code page
 * (elsewhere its bytes are taken as they are). An encoding the converter
 * does not know, or bytes that are not text in the encoding, make loading
 * fail with "Error parsing file ..." naming the encoding.
 *
 * Paths and names are NUL-terminated; tool output, which may hold any byte,
 * comes with its length. No function of this interface throws or fails silently:
 * results tell what happened, and where an internal error made a function
 * give NULL or 0, lastFailure says what it was.
 */
#ifndef RTQ_DEPLOYMENT_PROVIDER_H
#define RTQ_DEPLOYMENT_PROVIDER_H

#include <stddef.h>

#if defined(_WIN32)
#define RTQ_CALL __stdcall
#if defined(RTQ_BUILDING_LIBRARY)
#define RTQ_EXPORT __declspec(dllexport)
#else
#define RTQ_EXPORT __declspec(dllimport)
#endif
#else
#define RTQ_CALL
#define RTQ_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's output sink. The library calls output once per message (the
 * message followed by "\r\n") and once per chunk of a tool's output, as it
 * arrives, always on the thread that called run. */
typedef struct rtq_printer {
    void *context;
    void(RTQ_CALL *output)(void *context, const char *text, size_t length);
} rtq_printer;

/* A loaded descriptor, and the list of platform entries of a deploy file. */
typedef struct rtq_document rtq_document;
typedef struct rtq_platforms rtq_platforms;

/* A function made known by name (see findName). Cast it to its own type. */
typedef void(RTQ_CALL *rtq_function)(void);

/* What the class function of every other class yields. */
typedef struct rtq_class_info {
    size_t size;      /* sizeof(rtq_class_info) */
    const char *name; /* "ConsoleAppExecuter", "DeployExecuter", ... */
    const char *base; /* the base class's name, or NULL */
} rtq_class_info;

/* The class object of DeployProvider. New members are only ever added at
 * the end; size tells how many this library has. */
typedef struct rtq_deploy_provider {
    size_t size;      /* sizeof(rtq_deploy_provider) of the library */
    const char *name; /* "DeployProvider" */
    const char *version;
    char separator; /* the path separator the library joins paths with */

    /* Runs the deployment deploy_name (NULL, empty or blank: "default") of
     * the project file name in the base folder path, which ends in the
     * separator. Returns 1 when every platform was deployed, 0 otherwise;
     * messages have gone to the printer, and lastFailure says why. */
    int(RTQ_CALL *run)(const char *path, const char *name, const char *deploy_name,
                       const rtq_printer *printer);

    /* Loads an XML descriptor. NULL when it cannot be read or parsed; the
     * reason has gone to the printer (which may be NULL). Free it with
     * freeDocument. */
    rtq_document *(RTQ_CALL *loadDocument)(const char *file, const rtq_printer *printer);
    void(RTQ_CALL *freeDocument)(rtq_document *document);

    /* The platform entries of a deploy document in document order, or NULL
     * when it has no Deploy element or that has no Platform. Free the list
     * with freePlatforms; it may outlive its document. */
    rtq_platforms *(RTQ_CALL *getPlatforms)(const rtq_document *document);
    size_t(RTQ_CALL *platformCount)(const rtq_platforms *platforms);
    /* The value of a platform entry's attribute (Name, Role, Provider, path,
     * skip, ...). Returns 1 and sets *text and *length when it is present
     * (possibly empty), 0 when it is absent or index is out of range. As
     * run does, Name, Role and Provider are the entry's own attributes; any
     * other value the entry does not state is taken from its webdeploy
     * element. The text is the list's own (asking again costs no memory)
     * and stays valid as long as the list. */
    int(RTQ_CALL *platformValue)(const rtq_platforms *platforms, size_t index, const char *attribute,
                                  const char **text, size_t *length);
    void(RTQ_CALL *freePlatforms)(rtq_platforms *platforms);

    /* The library's public functions by name, while it is loaded: the class
     * functions DEPLOYPROVIDER, CONSOLEAPPEXECUTER, DEPLOYEXECUTER,
     * MSDEPLOYEXECUTER, FTPDEPLOYEXECUTER, the file functions READFILE and
     * WRITEFILE (types below), and the pipe and handle functions CreatePipe,
     * DuplicateHandle, GetCurrentProcess and CloseHandle. NULL for any other
     * name. nameAt lists them: NULL past the last. */
    rtq_function(RTQ_CALL *findName)(const char *name);
    const char *(RTQ_CALL *nameAt)(size_t index);

    /* Frees a text that READFILE returned. */
    void(RTQ_CALL *freeText)(char *text);

    /* Why the last run on the calling thread returned 0: one line of text
     * without a line end, never written to the printer, for example
     * "web.platform: ftpdeploy.exe exited with status 3" or "cancelled"
     * (at most 4095 bytes).
     * It never holds a value of a host entry (user, password, ...). NULL
     * before any run on the thread and after a run that returned 1; after
     * an internal error in another function of this object on the thread,
     * what that error was. Valid until the thread's next run. */
    const char *(RTQ_CALL *lastFailure)(void);

    /* Makes every run in progress, on any thread, end as soon as possible:
     * the tool that runs is asked to end (POSIX: SIGTERM, and SIGKILL if it
     * is still there after a grace of 3 seconds; Windows: TerminateProcess),
     * its handles are closed and it is waited for, no further platform is
     * started, and run returns 0 with lastFailure "cancelled". With no run
     * in progress it changes nothing. Callable from any thread, from the
     * printer's output function, and on POSIX from a signal handler (it is
     * async-signal-safe). */
    void(RTQ_CALL *cancel)(void);

    /* The same as run, loadDocument, platformValue, lastFailure, READFILE
     * and WRITEFILE, with every text the host passes and reads in UTF-8,
     * whatever the ANSI code page: the members above take and give texts in
     * the ANSI code page on Windows (see the top of this file). Only where
     * size reaches them. */
    int(RTQ_CALL *runUtf8)(const char *path, const char *name, const char *deploy_name,
                           const rtq_printer *printer);
    rtq_document *(RTQ_CALL *loadDocumentUtf8)(const char *file, const rtq_printer *printer);
    int(RTQ_CALL *platformValueUtf8)(const rtq_platforms *platforms, size_t index, const char *attribute,
                                      const char **text, size_t *length);
    const char *(RTQ_CALL *lastFailureUtf8)(void);
    char *(RTQ_CALL *readFileUtf8)(const char *file, size_t *length, int *error);
    int(RTQ_CALL *writeFileUtf8)(const char *file, const char *text, size_t length, int *error);
} rtq_deploy_provider;

/* The one export: yields the class object, building the class on the first
 * call (safe from several threads at once). */
RTQ_EXPORT const rtq_deploy_provider *RTQ_CALL DEPLOYPROVIDER(void);
typedef const rtq_deploy_provider *(RTQ_CALL *rtq_DEPLOYPROVIDER_function)(void);

typedef const rtq_class_info *(RTQ_CALL *rtq_class_function)(void);

/* READFILE: the whole content of file (NUL-terminated for convenience,
 * *length bytes without the NUL), or NULL. *error is 0 on success, else the
 * operating system's error code. Free the text with freeText. */
typedef char *(RTQ_CALL *rtq_READFILE_function)(const char *file, size_t *length, int *error);
/* WRITEFILE: writes length bytes of text as the whole new content of file.
 * Returns 1 on success; *error as for READFILE. */
typedef int(RTQ_CALL *rtq_WRITEFILE_function)(const char *file, const char *text, size_t length,
                                              int *error);

/* The pipe and handle functions, on handles held as 32-bit values (0 is
 * none). Each returns non-zero on success, as Windows' own do. */
typedef struct rtq_security_attributes {
    unsigned int length;
    unsigned int security_descriptor;
    unsigned int inherit_handle;
} rtq_security_attributes;
typedef int(RTQ_CALL *rtq_CreatePipe_function)(unsigned int *read_handle, unsigned int *write_handle,
                                               rtq_security_attributes *attributes, unsigned int size);
typedef int(RTQ_CALL *rtq_DuplicateHandle_function)(unsigned int source_process, unsigned int source,
                                                    unsigned int target_process, unsigned int *target,
                                                    unsigned int access, int inherit,
                                                    unsigned int options);
typedef unsigned int(RTQ_CALL *rtq_GetCurrentProcess_function)(void);
typedef int(RTQ_CALL *rtq_CloseHandle_function)(unsigned int handle);

#ifdef __cplusplus
}
#endif

#endif /* RTQ_DEPLOYMENT_PROVIDER_H */
