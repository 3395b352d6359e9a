#pragma once

#include "ClientSocket.h"

#include <array>
#include <cstdint>

// The test client's connection: a receive buffer in front of the socket and
// one time budget in seconds that reads and writes share. The owner sets
// the budget before each request; every call leaves the rest in it.
class TestConnection : public ClientSocket {
public:
    static constexpr unsigned BufferSize = 8192;

    // Delivers `count` bytes to `destination` (null: drops them). Returns 0
    // when at least min(length, count) bytes were delivered, else 1.
    int ReadBuffered(char* destination, unsigned length, unsigned count, unsigned& delivered);
    // Sends all `length` bytes; on return `length` holds the bytes sent.
    int WriteAll(const char* data, int& length);

    void SetBudget(int seconds) { _budget = seconds; }
    int Budget() const { return _budget; }
    // Bytes received but not yet delivered.
    unsigned Buffered() const { return _fill; }

private:
    int _budget = 0;
    unsigned _fill = 0;
    unsigned _offset = 0;
    std::array<char, BufferSize> _data{};
};
