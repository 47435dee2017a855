// Worker threads of the user interface and the shell's "open".
#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs `body` on a new thread that nobody waits for. The plug-in module stays
// loaded until the body has returned, so a worker that outlives the window
// that started it never runs unmapped code. False when no thread could be
// made (the body is not run then).
bool StartDetachedWorker(std::function<void()> body);

// Lets the shell "open" a link (a web page or a mail address) in a normal
// window. Failures are not reported.
void ShellOpen(const std::u16string& link);

}  // namespace platform
