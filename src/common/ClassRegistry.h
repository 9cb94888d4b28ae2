#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace rtq {

// The run-time identity of a class: what a class function yields.
class ClassObject {
public:
    explicit ClassObject(std::string cName) : _Name(std::move(cName)) {}
    virtual ~ClassObject() = default;
    const std::string& name() const { return _Name; }

private:
    std::string _Name;
};

// Every class is built once, on first use, under one global lock. The lock is
// recursive because building one class may need another (the provider's
// class initialiser asks for its default executer class).
class ClassRegistry {
public:
    using Builder = std::function<std::unique_ptr<ClassObject>()>;
    using Initialiser = std::function<void()>;

    // Returns the class registered under cName, building it with oBuild and
    // then running oInit once if it is not registered yet.
    static const ClassObject& obtain(std::string_view cName, const Builder& oBuild,
                                     const Initialiser& oInit = {});

    // The class registered under cName, or nullptr.
    static const ClassObject* find(std::string_view cName);

private:
    static std::recursive_mutex& lock();
    static std::map<std::string, std::unique_ptr<ClassObject>, std::less<>>& classes();
};

}  // namespace rtq
