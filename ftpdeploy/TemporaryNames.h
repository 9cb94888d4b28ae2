#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace ftpdeploy {

// The names a run gives files on the server for a moment: a file while it
// is uploaded (.ftpdeploy-tmp-RUNID-N) and an old file moved aside while the
// new one takes its place (.ftpdeploy-old-RUNID-N). They never grow with the
// final name, so a final name of 255 bytes still works, and they never end
// in the final name's extension, so a web server never serves one as that
// kind of file. N counts up from 1 over the run, from any thread.
class TemporaryNames {
public:
    enum class Kind { None, Upload, Aside };

    explicit TemporaryNames(std::string cRunId);

    const std::string& runId() const { return _RunId; }
    // A new name in the absolute folder cFolder.
    std::string upload(const std::string& cFolder);
    std::string aside(const std::string& cFolder);

    // What a name in a folder is: one of these names of any run, or none.
    static Kind kindOf(const std::string& cName, std::string* pRunId = nullptr);
    // One of these names, of a run other than this one.
    bool isLeftover(const std::string& cName) const;

private:
    std::string next(const std::string& cFolder, const char* cPrefix);

    std::string _RunId;
    std::atomic<std::size_t> _Counter{0};
};

}  // namespace ftpdeploy
