#pragma once

#include <memory>

#include "ports/consent.hpp"

namespace parlevo::linux_gtk {

// A GTK message dialog over the active window. Dialogs still open when this
// goes are closed without an answer.
class ConsentDialogs final : public ports::Consent {
public:
    ConsentDialogs();
    ~ConsentDialogs() override;
    ConsentDialogs(const ConsentDialogs&) = delete;
    ConsentDialogs& operator=(const ConsentDialogs&) = delete;

    void ask(const ports::Question& question, std::function<void(bool accepted)> answered) override;

    struct Open; // the dialogs on screen

private:
    std::shared_ptr<Open> open_;
};

} // namespace parlevo::linux_gtk
