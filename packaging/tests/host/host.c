/* A host of the installed library, as a development environment would be:
 * loads the library named when it was built (RTQ_PROVIDER_LIBRARY, from the
 * CMake package or pkg-config), lists the platforms of the deploy file and
 * runs the deployment.
 *
 * host BASE_FOLDER PROJECT_FILE DEPLOY_FILE [DEPLOYMENT]
 *
 * Prints "library FILE VERSION", one "platform NAME PROVIDER" line per entry,
 * then the deployment's output, then "run N" with the result of run.
 * Exit status: 0 the deployment succeeded, 1 it failed, 2 the library or
 * the deploy file could not be used. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <rtq/deployment_provider.h>

#ifndef RTQ_PROVIDER_LIBRARY
#error "RTQ_PROVIDER_LIBRARY names the library to load"
#endif

static void RTQ_CALL printOutput(void *pContext, const char *cText, size_t nLength) {
    size_t *pCalls = (size_t *)pContext;
    ++*pCalls;
    fwrite(cText, 1, nLength, stdout);
    fflush(stdout);
}

static void printValue(const rtq_deploy_provider *pProvider, const rtq_platforms *pPlatforms, size_t nIndex,
                       const char *cAttribute) {
    const char *cText = NULL;
    size_t nLength = 0;
    if (pProvider->platformValue(pPlatforms, nIndex, cAttribute, &cText, &nLength)) {
        printf(" %.*s", (int)nLength, cText);
    } else {
        printf(" -");
    }
}

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: host BASE_FOLDER PROJECT_FILE DEPLOY_FILE [DEPLOYMENT]\n");
        return 2;
    }
    void *pLibrary = dlopen(RTQ_PROVIDER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 2;
    }
    rtq_DEPLOYPROVIDER_function pEntry = NULL;
    void *pFunction = dlsym(pLibrary, "DEPLOYPROVIDER");
    memcpy(&pEntry, &pFunction, sizeof(pEntry));
    const rtq_deploy_provider *pProvider = pEntry ? pEntry() : NULL;
    if (!pProvider || pProvider->size < sizeof(rtq_deploy_provider)) {
        fprintf(stderr, "host: %s offers no usable DEPLOYPROVIDER\n", RTQ_PROVIDER_LIBRARY);
        return 2;
    }
    printf("library %s %s\n", RTQ_PROVIDER_LIBRARY, pProvider->version);

    rtq_document *pDocument = pProvider->loadDocument(argv[3], NULL);
    if (!pDocument) {
        fprintf(stderr, "host: cannot load %s\n", argv[3]);
        return 2;
    }
    rtq_platforms *pPlatforms = pProvider->getPlatforms(pDocument);
    pProvider->freeDocument(pDocument);
    size_t nCount = pPlatforms ? pProvider->platformCount(pPlatforms) : 0;
    for (size_t i = 0; i < nCount; ++i) {
        printf("platform");
        printValue(pProvider, pPlatforms, i, "Name");
        printValue(pProvider, pPlatforms, i, "Provider");
        printf("\n");
    }
    if (pPlatforms) {
        pProvider->freePlatforms(pPlatforms);
    }
    fflush(stdout);

    size_t nCalls = 0;
    rtq_printer oPrinter = {&nCalls, printOutput};
    int bDone = pProvider->run(argv[1], argv[2], argc == 5 ? argv[4] : NULL, &oPrinter);
    printf("run %d, %zu outputs\n", bDone, nCalls);
    dlclose(pLibrary);
    return bDone ? 0 : 1;
}
