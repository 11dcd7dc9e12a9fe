// The floor for start-up figures: a C++ program that writes one byte and ends.
#include <iostream>

int main() {
  std::cout << 'x' << std::flush;
  return 0;
}
