/* The least a parallel walk of a store can cost on this machine: N threads, each with a stack of
 * directories of its own that it shares only when the shared pool runs low; one open, getdents64
 * and close per directory, no stat; a symbolic link is tried as a directory with O_DIRECTORY.
 * It counts the names ending in ".gpg" and prints the count. The benchmarks time the host against
 * it.
 *
 *   build/release/bench/yardstick THREADS DIR
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

struct dirent64_ {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

struct stack {
  char** items;
  size_t size, cap;
};

static void push(struct stack* s, char* item) {
  if (s->size == s->cap) {
    s->cap = s->cap ? s->cap * 2 : 64;
    s->items = realloc(s->items, s->cap * sizeof *s->items);
    if (!s->items) abort();
  }
  s->items[s->size++] = item;
}

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static struct stack pool;
static atomic_size_t pool_size;
static int idle, threads;
static atomic_long found;

static void visit(const char* path, struct stack* mine, long* count) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[32768];
  size_t len = strlen(path);
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct dirent64_* d = (struct dirent64_*)(buf + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      size_t nl = strlen(name);
      if (d->d_type == DT_DIR || d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
        if (len + nl + 2 < 4096) {
          char* child = malloc(len + nl + 2);
          memcpy(child, path, len);
          child[len] = '/';
          memcpy(child + len + 1, name, nl + 1);
          push(mine, child); /* a link that is no directory fails to open as one */
        }
        if (d->d_type == DT_DIR) continue;
      }
      if (nl > 4 && memcmp(name + nl - 4, ".gpg", 4) == 0) ++*count;
    }
  }
  close(fd);
}

static void* work(void* arg) {
  (void)arg;
  struct stack mine = {0};
  long count = 0;
  for (;;) {
    if (mine.size == 0) {
      pthread_mutex_lock(&mu);
      ++idle;
      while (pool.size == 0 && idle < threads) pthread_cond_wait(&cv, &mu);
      if (pool.size == 0) {
        pthread_cond_broadcast(&cv);
        pthread_mutex_unlock(&mu);
        break;
      }
      --idle;
      push(&mine, pool.items[--pool.size]);
      atomic_store_explicit(&pool_size, pool.size, memory_order_relaxed);
      pthread_mutex_unlock(&mu);
    }
    char* path = mine.items[--mine.size];
    visit(path, &mine, &count);
    free(path);
    if (mine.size > 1 && atomic_load_explicit(&pool_size, memory_order_relaxed) < (size_t)threads) {
      size_t half = mine.size / 2; /* the oldest, nearest the top of the tree */
      pthread_mutex_lock(&mu);
      for (size_t i = 0; i < half; ++i) push(&pool, mine.items[i]);
      atomic_store_explicit(&pool_size, pool.size, memory_order_relaxed);
      pthread_cond_broadcast(&cv);
      pthread_mutex_unlock(&mu);
      memmove(mine.items, mine.items + half, (mine.size - half) * sizeof *mine.items);
      mine.size -= half;
    }
  }
  free(mine.items);
  atomic_fetch_add(&found, count);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: yardstick THREADS DIR\n");
    return 2;
  }
  threads = atoi(argv[1]);
  if (threads < 1) threads = 1;
  push(&pool, strdup(argv[2]));
  pool_size = 1;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int i = 1; i < threads; ++i) pthread_create(&ids[i], NULL, work, NULL);
  work(NULL);
  for (int i = 1; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("%ld\n", (long)found);
  return 0;
}
