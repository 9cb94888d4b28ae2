/*
 * Ties provider names to executer classes by function address, so that no class is built until its
 * function is called.
 */
#include "provider/ExecuterTable.h"

#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"

namespace rtq {

namespace {

const ExecuterChoice g_aChoices[] = {
    {"ftpdeploy", &FtpDeployExecuter::FTPDEPLOYEXECUTER},
};

const ExecuterTable g_oTable = {g_aChoices, &MSDeployExecuter::MSDEPLOYEXECUTER};

}  // namespace

const ExecuterTable& assembledExecuterTable() {
    return g_oTable;
}

}  // namespace rtq
