#include <cstdio>

int main() {
    std::puts("brio " BRIO_VERSION);
    return 0;
}
