// Makes one helper call as a separate process and prints its outcome: "ok" or "error: <message>".
// Usage: helper_test_client flush | helper_test_client write FILE
#include <fstream>
#include <iostream>
#include <iterator>

#include "HelperClient.hpp"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    quillfern::HelperClient client;
    try {
        if (command == "flush" && argc == 2) {
            client.flush();
        } else if (command == "write" && argc == 3) {
            std::ifstream in(argv[2], std::ios::binary);
            client.write(std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            std::cerr << "usage: helper_test_client flush | write FILE\n";
            return 64;
        }
    } catch (const quillfern::HostsApplyError& error) {
        std::cout << "error: " << error.message() << "\n";
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}
