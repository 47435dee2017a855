// Looking at a modal window that the next script command shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/wfxhost/host.h"

namespace wfxhost {

class Watcher {
public:
    virtual ~Watcher() = default;
    // Starts waiting for the window, on a thread of its own.
    virtual void Start() = 0;
    // Waits until every step is done or the watcher gave up.
    virtual void Join() = 0;
};

// A watcher for the visible top-level window of this process captioned
// `caption`, waited for at most `seconds`, that carries out `steps`.
std::unique_ptr<Watcher> WatchDialog(std::wstring caption, int seconds, std::vector<Args> steps);

}  // namespace wfxhost
