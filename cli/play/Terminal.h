#pragma once

// The terminal of an interactive `ombrel play`: raw keyboard input without
// echo, a hidden cursor, and the terminal's own settings restored on every
// way out: normal exit, the destructor, and the signals that end or stop
// the process.

#include <string>

namespace ombrel::cli {

enum class Key { None, Space, Left, Right, Next, Previous, Quit, Other };

class Terminal {
public:
    // True when both stdin and stdout are terminals.
    static bool interactive();

    // Enters raw mode; restores on destruction.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits up to `timeoutMs` for a key.
    Key readKey(int timeoutMs);
    // Columns of the terminal (80 when unknown).
    int columns() const;
    // True once a signal asked the process to end (the terminal is restored).
    static bool interrupted();

    // Parses one key from the bytes of a key press (for escape sequences).
    static Key parseKey(const std::string& bytes);
};

} // namespace ombrel::cli
