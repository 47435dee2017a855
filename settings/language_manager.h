// The language libraries of the "Languages" folder beside the plug-in: which
// of them belong to this plug-in, with their language names and authors.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"

struct LanguageInfo {
    WString name;      // text 101 of the library
    WString author;    // text 102 of the library
    WString fileName;  // the library's file name, without folder
};

class ILanguageManager {
public:
    virtual ~ILanguageManager() = default;
    // Starts enumerating `folder` (ending with a separator).
    virtual void Init(const WString& folder) = 0;
    // The libraries found, complete.
    virtual const std::vector<LanguageInfo>& GetLanguages() = 0;
};

// Enumerates on a worker thread of its own. GetLanguages waits for the
// worker's finished flag, so a caller never sees a list that is still being
// filled; the destructor (and a second Init) joins the worker, so no worker
// outlives the manager. The libraries are opened as data files only: no code
// of a library in the folder ever runs.
class CLanguageManager : public ILanguageManager {
public:
    CLanguageManager() = default;
    ~CLanguageManager() override;
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    void Init(const WString& folder) override;
    const std::vector<LanguageInfo>& GetLanguages() override;

    bool IsFinished();

    // The enumeration itself, on the calling thread: the libraries of
    // `folder` whose text 100 is the plug-in's title (letter case aside).
    static std::vector<LanguageInfo> Enumerate(const WString& folder);

private:
    void Join();

    std::vector<LanguageInfo> languages_;
    bool finished_ = true;
    WString folder_;
    std::mutex lock_;
    std::condition_variable done_;
    std::thread worker_;
};
