// fennik5-container: inspects and makes OS containers and images, for the
// people who prepare and support updates, and for the build, which makes
// the stand-in container with it. See Commands.cpp for the commands.

#include "tools/container/Commands.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        return ContainerTool::RunTool({argv + 1, argv + argc}, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "fennik5-container: " << e.what() << '\n';
        return ContainerTool::kExitInvalid;
    }
}
