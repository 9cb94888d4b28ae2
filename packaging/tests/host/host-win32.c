/* host.c: runs one deployment through the deployment provider library. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "rtq/deployment_provider.h"

/* The printer: everything the library and its tools write, as it comes. */
static void RTQ_CALL print_output(void *context, const char *text, size_t length)
{
    (void)context;
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    rtq_printer printer = {NULL, print_output};
    HMODULE library;
    rtq_DEPLOYPROVIDER_function entry;
    const rtq_deploy_provider *provider;
    int done;

    if (argc < 3) {
        fprintf(stderr, "usage: host BASE_FOLDER\\ PROJECT_FILE [DEPLOYMENT]\n");
        return 2;
    }
    /* Output as bytes: the library's lines already end in "\r\n". */
    _setmode(_fileno(stdout), _O_BINARY);

    library = LoadLibraryA("veltrane.rtq.deployment-provider.dll");
    if (!library) {
        fprintf(stderr, "cannot load the library: error %lu\n", GetLastError());
        return 2;
    }
    entry = (rtq_DEPLOYPROVIDER_function)(void (*)(void))GetProcAddress(library, "DEPLOYPROVIDER");
    provider = entry ? entry() : NULL;
    if (!provider || provider->size < sizeof(rtq_deploy_provider)) {
        fprintf(stderr, "the library offers no usable DEPLOYPROVIDER\n");
        FreeLibrary(library);
        return 2;
    }

    /* The base folder ends in a backslash; NULL as the deployment is "default". */
    done = provider->run(argv[1], argv[2], argc > 3 ? argv[3] : NULL, &printer);

    FreeLibrary(library);
    return done ? 0 : 1;
}
