/* Loads one shared library into this fresh process and reports the paths of the shared objects
   the load brought in, one a line, then a last line with the nanoseconds dlopen took, the
   nanoseconds dlclose took and the number of those objects. Written in C so that the process
   starts with nothing but the C library loaded; a second library named after the first is loaded
   before the timing, as a host of that kind has it already. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <time.h>

struct Listing {
  int index;
  int from; /* objects before this index were loaded before the dlopen */
  int print;
};

/* The link map lists objects in load order, so those the dlopen brought in come last. */
static int VisitObject(struct dl_phdr_info* info, size_t size, void* data) {
  struct Listing* listing = data;
  (void)size;
  if (listing->print && listing->index >= listing->from) printf("%s\n", info->dlpi_name);
  ++listing->index;
  return 0;
}

static int LoadedObjects(int printFrom) {
  struct Listing listing = {0, printFrom, printFrom >= 0};
  dl_iterate_phdr(VisitObject, &listing);
  return listing.index;
}

static long long Nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY [LOADED_BEFORE]\n", argv[0]);
    return 2;
  }
  if (argc == 3 && dlopen(argv[2], RTLD_NOW | RTLD_GLOBAL) == NULL) {
    fprintf(stderr, "dlopen %s: %s\n", argv[2], dlerror());
    return 1;
  }
  const int before = LoadedObjects(-1);
  const long long start = Nanoseconds();
  void* library = dlopen(argv[1], RTLD_NOW);
  const long long opened = Nanoseconds();
  if (library == NULL) {
    fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
    return 1;
  }
  const int after = LoadedObjects(before);
  const long long closing = Nanoseconds();
  const int closed = dlclose(library);
  const long long end = Nanoseconds();
  if (closed != 0) {
    fprintf(stderr, "dlclose %s: %s\n", argv[1], dlerror());
    return 1;
  }
  printf("%lld %lld %d\n", opened - start, end - closing, after - before);
  return 0;
}
