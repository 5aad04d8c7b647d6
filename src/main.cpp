#include "app.hpp"

int main(int argc, char** argv)
{
    parlevo::run(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
}
