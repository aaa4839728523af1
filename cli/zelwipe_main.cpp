// zelwipe: erases disks and disk images from the command line with the program's engine.
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/zelwipe.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    zelwipe::Environment environment;
    environment.console.inIsTerminal = ::isatty(STDIN_FILENO) == 1;
    environment.console.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return zelwipe::Run(args, environment);
}
