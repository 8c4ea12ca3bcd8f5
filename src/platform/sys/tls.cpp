/*
 * Wraps a pthread key with a valid flag, so reads and writes without a key fail quietly.
 */
#include "platform/sys/tls.h"

#include <pthread.h>

namespace sys {

static_assert(sizeof(pthread_key_t) == sizeof(unsigned int), "the key field holds a pthread_key_t");

bool TlsIndex::b_Allocate() {
  // Allocating again gives up the key already held, and with it the values stored under it.
  Free();
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return false;
  mu_Key = key;
  mb_Valid = true;
  return true;
}

void TlsIndex::Free() {
  if (!mb_Valid) return;
  pthread_key_delete(mu_Key);
  mb_Valid = false;
}

void* TlsIndex::Get() const { return mb_Valid ? pthread_getspecific(mu_Key) : nullptr; }

bool TlsIndex::b_Set(void* value) { return mb_Valid && pthread_setspecific(mu_Key, value) == 0; }

}  // namespace sys
