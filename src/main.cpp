#include "app.hpp"

int main()
{
    parlevo::run();
}
