/* Tells which build it is: the program writes its id into the file argv[1]; the library
   returns it from probe_id(). */
#include <stdio.h>

#ifdef PROBE_LIBRARY
__attribute__((visibility("default"))) const char* probe_id(void) { return PROBE_ID; }
#else
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* f = fopen(argv[1], "w");
  if (!f) return 1;
  fputs(PROBE_ID, f);
  return fclose(f) == 0 ? 0 : 1;
}
#endif
