/*
 * Keeps a factory beside the class name handed to ClassObject; create passes its arguments
 * straight on and gives the caller ownership of the executer. An empty factory makes create throw
 * std::bad_function_call.
 */
#include "ExecuterClass.h"

namespace rtq {

ExecuterClass::ExecuterClass(std::string cName, Factory oFactory)
    : ClassObject(std::move(cName)), _Factory(std::move(oFactory)) {}

std::unique_ptr<Executer> ExecuterClass::create(const Text& cSourcePath,
                                                const std::optional<Element>& oPlatform,
                                                const Document& oPlatformFile,
                                                Printer& oPrinter) const {
    return _Factory(cSourcePath, oPlatform, oPlatformFile, oPrinter);
}

}  // namespace rtq
