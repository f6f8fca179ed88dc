// Stands in for /bin/launchctl's setenv, unsetenv and getenv on a system without launchd.
#include <iostream>

#include "SessionEnvironment.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        auto environment = quillfern::launchctl::currentSessionEnvironment();
        return quillfern::launchctl::run(arguments, *environment, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
