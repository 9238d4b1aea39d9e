/* The least a listing command has to do once the bytes are here: derive the
 * password key (Argon2id), unwrap the data key, and open every sealed content
 * of the listing with XChaCha20-Poly1305 under its binding. No JSON parser,
 * no views, no output but the count: the floor the listing is measured against.
 *
 *   planner_listing_floor PASSWORD KEY_MATERIAL_FILE LISTING_FILE KIND
 *
 * KIND is the binding's kind ("habit", "calendarblock"); each sealed content
 * is bound to the "id" that last preceded it in its object. Prints how many
 * opened; exits 1 when any did not. */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { k_header = 3, k_nonce = 24 };

static char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)n + 1);
  if (fread(text, 1, (size_t)n, f) != (size_t)n) n = 0;
  text[n] = 0;
  fclose(f);
  *size = (size_t)n;
  return text;
}

/* The string value of "key":"..." (no escapes in base64 and ids). */
static int string_of(const char* text, const char* key, const char** value, size_t* length) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* at = strstr(text, pattern);
  if (!at) return 0;
  *value = at + strlen(pattern);
  *length = (size_t)(strchr(*value, '"') - *value);
  return 1;
}

static unsigned long long number_of(const char* text, const char* key) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":", key);
  const char* at = strstr(text, pattern);
  return at ? strtoull(at + strlen(pattern), NULL, 10) : 0;
}

static size_t decode(const char* b64, size_t length, unsigned char* out, size_t room) {
  size_t n = 0;
  if (sodium_base642bin(out, room, b64, length, NULL, &n, NULL, sodium_base64_VARIANT_ORIGINAL) != 0) return 0;
  return n;
}

int main(int argc, char** argv) {
  if (argc != 5 || sodium_init() < 0) return 2;
  size_t size;
  char* material = read_file(argv[2], &size);
  char* listing = read_file(argv[3], &size);
  if (!material || !listing) return 2;

  const char* text;
  size_t length;
  unsigned char salt[64], wrapped[128], password_key[32], dek[32];
  if (!string_of(material, "saltPw", &text, &length) || decode(text, length, salt, sizeof salt) != 16) return 3;
  if (crypto_pwhash(password_key, sizeof password_key, argv[1], strlen(argv[1]), salt,
                    number_of(material, "kdfOpsLimit"), number_of(material, "kdfMemLimit"),
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    return 3;
  if (!string_of(material, "wrappedDekPw", &text, &length)) return 3;
  size_t n = decode(text, length, wrapped, sizeof wrapped);
  unsigned long long opened_length;
  if (n < k_nonce + 16 ||
      crypto_aead_xchacha20poly1305_ietf_decrypt(dek, &opened_length, NULL, wrapped + k_nonce, n - k_nonce, NULL, 0,
                                                 wrapped, password_key) != 0)
    return 3;

  unsigned char blob[4096], plain[4096];
  char binding[256];
  const char* id = NULL;
  size_t id_length = 0, opened = 0, failed = 0;
  for (const char* at = listing; (at = strchr(at, '"')) != NULL;) {
    if ((at[-1] == '{' || at[-1] == ',') && strncmp(at, "\"id\":\"", 6) == 0) {
      id = at + 6;
      id_length = (size_t)(strchr(id, '"') - id);
      at = id + id_length + 1;
    } else if (strncmp(at, "\"encryptedContent\":\"", 20) == 0) {
      const char* b64 = at + 20;
      size_t b64_length = (size_t)(strchr(b64, '"') - b64);
      at = b64 + b64_length + 1;
      size_t blob_length = decode(b64, b64_length, blob, sizeof blob);
      int aad_length = snprintf(binding, sizeof binding, "%s:%.*s", argv[4], (int)id_length, id);
      if (id && blob_length > k_header + k_nonce + 16 &&
          crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &opened_length, NULL, blob + k_header + k_nonce,
                                                     blob_length - k_header - k_nonce, (unsigned char*)binding,
                                                     (unsigned long long)aad_length, blob + k_header, dek) == 0)
        ++opened;
      else
        ++failed;
    } else {
      ++at;
    }
  }
  printf("%zu opened\n", opened);
  return failed ? 1 : 0;
}
