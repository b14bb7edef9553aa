#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Who users are asked to report internal errors to; the build sets it.
#ifndef KALNEVORA_SUPPORT_CONTACT
#define KALNEVORA_SUPPORT_CONTACT "the kalnevora maintainers"
#endif

namespace Nevora_Impl {

// An inconsistency inside the model that no user input should cause. The
// message asks the user to report the number to the support contact; the
// texts differ from error to error, so callers pass the words before and after
// the contact.
class InternalError : public std::runtime_error {
public:
    InternalError(int code, const std::string& message);
    int code() const { return code_; }

private:
    int code_;
};

const char* supportContact();

// before + the support contact + after.
std::string internalErrorMessage(std::string_view before, std::string_view after);

[[noreturn]] void throwInternalError(int code, std::string_view before, std::string_view after);

}  // namespace Nevora_Impl
