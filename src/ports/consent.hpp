#pragma once

#include <functional>
#include <string>

namespace parlevo::ports {

struct Question {
    std::string title;
    std::string detail;
    std::string acceptLabel; // the button that says yes; the other one declines
};

// Asks the user in a dialog of the desktop's own, which no page can answer:
// for what a page may ask for but only the user may grant.
class Consent {
public:
    virtual ~Consent() = default;
    // `answered` runs once on the main thread with the user's choice, or never
    // when the application ends first.
    virtual void ask(const Question& question, std::function<void(bool accepted)> answered) = 0;
};

} // namespace parlevo::ports
