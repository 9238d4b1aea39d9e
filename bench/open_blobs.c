/* The least work that opening a listing's content can cost: libsodium alone,
 * no JSON, no views. Reads one sealed blob a line ("BINDING BASE64") and opens
 * each under one key given in base64, the way the client opens a task's
 * content (scheme 2: the binding is the associated data; scheme 3: the binding
 * followed by the epoch byte). Prints how many opened; exits 1 if any did not.
 *
 *   cc -O2 -o open_blobs bench/open_blobs.c -lsodium
 *   open_blobs KEY_BASE64 < blobs.txt
 */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { k_header = 3, k_nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES };

int main(int argc, char** argv) {
  unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
  size_t key_len = 0;
  if (argc != 2 || sodium_init() < 0 ||
      sodium_base642bin(key, sizeof key, argv[1], strlen(argv[1]), NULL, &key_len, NULL,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      key_len != sizeof key) {
    fprintf(stderr, "usage: open_blobs KEY_BASE64 < blobs.txt\n");
    return 2;
  }
  size_t capacity = 1 << 16;
  unsigned char* raw = malloc(capacity);
  unsigned char* plain = malloc(capacity);
  unsigned char* aad = malloc(capacity);
  char* line = NULL;
  size_t line_capacity = 0;
  ssize_t length;
  long opened = 0, failed = 0;
  while ((length = getline(&line, &line_capacity, stdin)) > 0) {
    if (line[length - 1] == '\n') line[--length] = '\0';
    char* space = strchr(line, ' ');
    if (!space) continue;
    const size_t binding_len = (size_t)(space - line);
    const char* text = space + 1;
    size_t raw_len = 0;
    if ((size_t)length > capacity || binding_len + 1 > capacity ||
        sodium_base642bin(raw, capacity, text, strlen(text), NULL, &raw_len, NULL,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        raw_len < k_header + k_nonce + crypto_aead_xchacha20poly1305_ietf_ABYTES ||
        (raw[0] != 2 && raw[0] != 3)) {
      ++failed;
      continue;
    }
    memcpy(aad, line, binding_len);
    size_t aad_len = binding_len;
    if (raw[0] == 3) aad[aad_len++] = raw[2];
    unsigned long long plain_len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plain_len, NULL, raw + k_header + k_nonce,
                                                   raw_len - k_header - k_nonce, aad, aad_len,
                                                   raw + k_header, key) == 0)
      ++opened;
    else
      ++failed;
  }
  printf("%ld\n", opened);
  free(line);
  free(raw);
  free(plain);
  free(aad);
  return failed ? 1 : 0;
}
