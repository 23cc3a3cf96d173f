#include <cstdio>

// Placeholder until the transformation engine lands: tells what is built so far.
int main() {
    std::puts("obroty-cli: the transformation engine is not built yet.");
    return 0;
}
