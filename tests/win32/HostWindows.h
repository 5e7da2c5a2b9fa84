// SPDX-License-Identifier: MIT
#pragma once

// The host's windows for the Wine tests: message-only windows (they need no
// display), one of which stands for the player's main window and receives
// the end-of-file message, and a watcher that answers every message box the
// calling thread opens, noting its owner, caption, text and buttons.

#include <string>
#include <vector>

namespace ombrel::wintest {

class RecordingHost;

class HostWindows {
public:
    explicit HostWindows(RecordingHost& host);
    ~HostWindows();

    bool ready() const { return mainWindow_ != nullptr && otherWindow_ != nullptr; }
    void* mainWindow() const { return mainWindow_; }
    // A second window, to tell "the given owner" from the main window.
    void* otherWindow() const { return otherWindow_; }

    // Dispatches messages until message 1026 has arrived (true) or the time
    // is up (false). Each arrival counts once.
    bool waitForEndOfFile(unsigned timeoutMs);
    // Dispatches what is queued, for about the given time.
    void pump(unsigned ms);
    int endOfFileCount() const;

private:
    void* mainWindow_ = nullptr;
    void* otherWindow_ = nullptr;
    int consumed_ = 0;
};

struct SeenBox {
    void* owner = nullptr;
    std::string caption;
    std::string text;
    std::vector<int> buttonIds; // visible or not, every button of the box
    std::vector<std::string> buttonTexts;
};

// Installs a CBT hook on the calling thread; every message box that thread
// shows is noted and closed with its OK button.
class BoxWatcher {
public:
    BoxWatcher();
    ~BoxWatcher();
    bool ready() const;
    // The boxes seen since the last call.
    std::vector<SeenBox> take();
};

} // namespace ombrel::wintest
