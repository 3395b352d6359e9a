// The floor of a device's start-up: parse the same descriptor that qntldev
// reads and listen on the loopback port, nothing else. Accepted connections
// are answered with one line and closed; standing input "exit" (or its end)
// stops the program.
//
//     bare_listener <Descriptor.json> <port>

#include <json/json.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: bare_listener <Descriptor.json> <port>\n";
        return 2;
    }
    Json::Value root;
    {
        std::ifstream in(argv[1]);
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &root, &errors)) {
            std::cerr << "descriptor: " << errors << "\n";
            return 1;
        }
    }
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(std::stoi(argv[2]))});
    std::thread stopper([&] {
        std::string line;
        while (std::getline(std::cin, line) && line != "exit")
            ;
        boost::system::error_code ignored;
        acceptor.close(ignored);
    });
    for (;;) {
        boost::system::error_code ec;
        asio::ip::tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec)
            break;
        asio::write(socket, asio::buffer(std::string("ready ") + std::to_string(root.size()) + "\n"), ec);
    }
    stopper.join();
    return 0;
}
