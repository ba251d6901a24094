/* The plainest C program that says something: the peer for the time a program takes to
   send its first byte. */
#include <stdio.h>

int main(void) {
  puts("hola");
  return 0;
}
