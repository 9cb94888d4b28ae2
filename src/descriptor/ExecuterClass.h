#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Document.h"
#include "Executer.h"
#include "common/ClassRegistry.h"
#include "common/Printer.h"

namespace rtq {

// A class reference from which the provider creates executers: given the
// source path, the platform entry, the platform document and the printer,
// it makes an executer of its class.
class ExecuterClass : public ClassObject {
public:
    using Factory = std::function<std::unique_ptr<Executer>(
        const Text& cSourcePath, const std::optional<Element>& oPlatform,
        const Document& oPlatformFile, Printer& oPrinter)>;

    ExecuterClass(std::string cName, Factory oFactory);

    std::unique_ptr<Executer> create(const Text& cSourcePath, const std::optional<Element>& oPlatform,
                                     const Document& oPlatformFile, Printer& oPrinter) const;

    // The class object for the executer type T, which takes the four
    // arguments in its constructor.
    template <typename T>
    static std::unique_ptr<ClassObject> of(std::string cName) {
        return std::make_unique<ExecuterClass>(
            std::move(cName),
            [](const Text& cSourcePath, const std::optional<Element>& oPlatform,
               const Document& oPlatformFile, Printer& oPrinter) -> std::unique_ptr<Executer> {
                return std::make_unique<T>(cSourcePath, oPlatform, oPlatformFile, oPrinter);
            });
    }

private:
    Factory _Factory;
};

}  // namespace rtq
