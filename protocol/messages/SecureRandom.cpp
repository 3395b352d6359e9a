#include "messages/SecureRandom.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace Quintrel {

bool SecureRandomBytes(void* out, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(out);
    // RAND_bytes takes an int count.
    while (size > 0) {
        const int n = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        if (RAND_bytes(p, n) != 1)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string SecureRandomBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    if (!SecureRandomBytes(bytes.data(), bytes.size())) {
        char text[256] = "unknown error";
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        throw std::runtime_error(std::string("secure random bytes: RAND_bytes failed: ") + text);
    }
    return bytes;
}

} // namespace Quintrel
