#pragma once

namespace rtq {

// What the provider needs of an executer: deploy one platform, once.
class Executer {
public:
    virtual ~Executer() = default;
    virtual bool run() = 0;
};

}  // namespace rtq
