// Turns an exception caught where the plug-in answers the host (a command, a script primitive, a button)
// into a text for the user, so that nothing is thrown across that boundary.
#pragma once

#include <string>

// Call only inside a catch handler: "<what> failed: out of memory." for an allocation failure,
// "<what> failed: <reason>" for another standard exception, "<what> failed: unexpected error." otherwise.
// Never throws; when even that text cannot be made, the result is empty.
std::wstring CaughtFailureText(const wchar_t* what) noexcept;

// Runs an action that answers with a text; an exception becomes the failure text of `what`.
template <class Action>
std::wstring AnswerWithoutThrowing(const wchar_t* what, Action&& action) noexcept {
    try {
        return action();
    } catch (...) {
        return CaughtFailureText(what);
    }
}
