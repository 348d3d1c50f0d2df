// Failure texts for exceptions caught at the plug-in's boundary.
#include "shell/failure_text.h"

#include "shell/wide_format.h"

#include <exception>
#include <new>

std::wstring CaughtFailureText(const wchar_t* what) noexcept {
    try {
        // The head is built inside the outer try, so an allocation failure while making it also
        // ends in the empty result.
        const std::wstring head = std::wstring(what ? what : L"") + L" failed: ";
        try {
            // Rethrows the exception being handled so the inner handlers can sort it by type.
            throw;
        } catch (const std::bad_alloc&) {
            return head + L"out of memory.";
        } catch (const std::exception& e) {
            return head + WidenBytes(e.what());
        } catch (...) {
            return head + L"unexpected error.";
        }
    } catch (...) {
        // Reached when building any text throws, such as an allocation failure during
        // concatenation.
        return std::wstring();
    }
}
