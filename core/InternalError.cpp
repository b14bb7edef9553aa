/*
 * Builds an internal error's text by placing the support contact, fixed at build time, between the
 * caller's two pieces, and throws it together with its numeric code.
 */
#include "core/InternalError.hpp"

namespace Nevora_Impl {

InternalError::InternalError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

const char* supportContact() { return KALNEVORA_SUPPORT_CONTACT; }

std::string internalErrorMessage(std::string_view before, std::string_view after) {
    std::string message(before);
    message += supportContact();
    message += after;
    return message;
}

void throwInternalError(int code, std::string_view before, std::string_view after) {
    throw InternalError(code, internalErrorMessage(before, after));
}

}  // namespace Nevora_Impl
