#include "TestConnection.h"

#include <algorithm>
#include <cstring>

int TestConnection::ReadBuffered(char* destination, unsigned length, unsigned count, unsigned& delivered)
{
    delivered = 0;
    unsigned wanted = count;
    bool failed = false;
    while (wanted > 0) {
        if (_fill > 0) {
            const unsigned take = std::min(_fill, wanted);
            if (destination != nullptr) {
                std::memcpy(destination, _data.data() + _offset, take);
                destination += take;
            }
            _offset += take;
            _fill -= take;
            if (_fill == 0)
                _offset = 0;
            delivered += take;
            wanted -= take;
            continue;
        }
        if (failed)
            break;
        // The buffer is empty here, so the free room starts at offset 0.
        const unsigned room = BufferSize - _fill;
        const unsigned n = std::min(wanted, room);
        unsigned got = 0;
        failed = ClientSocket::Read(_data.data(), n, int(n), &got, _budget) != 0;
        _fill += got;
        // Bytes that arrived on the last of the budget are still delivered:
        // the loop gives up only once nothing is waiting in the buffer.
        if (_budget == 0 && _fill == 0)
            break;
    }
    return delivered < std::min(length, count) ? 1 : 0;
}

int TestConnection::WriteAll(const char* data, int& length)
{
    unsigned sent = 0;
    const int result = ClientSocket::Write(data, unsigned(length), length, &sent, _budget);
    length = int(sent);
    return result;
}
