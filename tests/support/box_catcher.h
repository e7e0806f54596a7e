// Catches the message boxes that the code under test shows, and closes them with OK.
// On Windows these are real boxes: a watcher thread finds each one, reads its caption and
// text and presses OK. Natively, the platform's record of boxes is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct CaughtBox {
    std::string caption;
    std::string text;
    bool operator==(const CaughtBox& other) const { return caption == other.caption && text == other.text; }
};

class BoxCatcher {
public:
    BoxCatcher();
#ifdef _WIN32
    // Catches the boxes of another process (a program that the test started).
    explicit BoxCatcher(unsigned long processId);
#endif
    ~BoxCatcher();
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;

    // The boxes caught since the last call (or since the catcher started), oldest first.
    std::vector<CaughtBox> Take();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// For readable failures.
void PrintTo(const CaughtBox& box, std::ostream* out);
