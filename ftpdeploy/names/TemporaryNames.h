#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace ftpdeploy {

// The names a run gives files on the server for a moment: a file while it
// is uploaded (.ftpdeploy-tmp-RUNID-N) and an old file moved aside while the
// new one takes its place (.ftpdeploy-old-RUNID-N-MARK, where MARK tells a
// later run which name of the folder the copy belongs to). They never grow with the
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
    // A new name beside the absolute final path cFinal, marked with its name.
    std::string aside(const std::string& cFinal);
    // The mark an aside name carries for a final name of its folder.
    static std::string markOf(const std::string& cFinalName);

    // What a name in a folder is: one of these names of any run, or none.
    // pMark: the mark of an aside name, empty where the name has none (a name
    // of an older version, whose final name cannot be known).
    static Kind kindOf(const std::string& cName, std::string* pRunId = nullptr,
                       std::string* pMark = nullptr);
    // Begins as one of these names do, whatever follows.
    static bool hasReservedForm(const std::string& cName);
    // One of these names, of a run other than this one.
    bool isLeftover(const std::string& cName) const;

private:
    std::string next(const std::string& cFolder, const char* cPrefix, const std::string& cEnd);

    std::string _RunId;
    std::atomic<std::size_t> _Counter{0};
};

}  // namespace ftpdeploy
