/* The floor of a name listing: what any client must do to show the names of a listing
 * fetched by curl, with nothing but libsodium. Reads the account's key-material object
 * followed by the listing array on standard input (curl writes both bodies one after the
 * other), derives the password key with Argon2id at the account's parameters, unwraps the
 * data key, and opens every "encryptedContent" blob of the listing under "{kind}:{id}", the id
 * being the record's own (the nearest "id" before it). Prints how many opened.
 *
 *   curl -s -H "Authorization: Bearer T" URL/api/account/key-material URL/api/projects/ \
 *     | name_listing_floor project PASSWORD
 */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *read_all(FILE *in, size_t *length) {
  size_t size = 1 << 20, used = 0;
  char *text = malloc(size + 1);
  for (size_t n; text && (n = fread(text + used, 1, size - used, in)) > 0;) {
    used += n;
    if (used == size) text = realloc(text, (size *= 2) + 1);
  }
  if (text) text[used] = '\0';
  *length = used;
  return text;
}

/* The text value after "key":" (up to the closing quote), or NULL. */
static const char *string_after(const char *from, const char *key, size_t *length) {
  const char *at = strstr(from, key);
  if (!at) return NULL;
  at += strlen(key);
  const char *end = strchr(at, '"');
  if (!end) return NULL;
  *length = (size_t)(end - at);
  return at;
}

static size_t decode(const char *b64, size_t b64_length, unsigned char *out, size_t capacity) {
  size_t length = 0;
  if (sodium_base642bin(out, capacity, b64, b64_length, NULL, &length, NULL, sodium_base64_VARIANT_ORIGINAL) != 0)
    return 0;
  return length;
}

int main(int argc, char **argv) {
  if (argc != 3 || sodium_init() < 0) {
    fprintf(stderr, "usage: name_listing_floor KIND PASSWORD < key-material + listing\n");
    return 2;
  }
  const char *kind = argv[1], *password = argv[2];
  size_t text_length = 0;
  char *text = read_all(stdin, &text_length);
  if (!text) return 1;

  size_t length = 0;
  unsigned char salt[64], wrapped[128], password_key[32], dek[32];
  const char *value = string_after(text, "\"saltPw\":\"", &length);
  size_t salt_length = value ? decode(value, length, salt, sizeof salt) : 0;
  value = string_after(text, "\"wrappedDekPw\":\"", &length);
  size_t wrapped_length = value ? decode(value, length, wrapped, sizeof wrapped) : 0;
  const char *mem = strstr(text, "\"kdfMemLimit\":"), *ops = strstr(text, "\"kdfOpsLimit\":");
  if (salt_length != crypto_pwhash_SALTBYTES || wrapped_length != 24 + 32 + 16 || !mem || !ops) {
    fprintf(stderr, "no usable key material\n");
    return 1;
  }
  unsigned long long mem_limit = strtoull(mem + strlen("\"kdfMemLimit\":"), NULL, 10);
  unsigned long long ops_limit = strtoull(ops + strlen("\"kdfOpsLimit\":"), NULL, 10);
  unsigned long long dek_length = 0;
  if (crypto_pwhash(password_key, sizeof password_key, password, strlen(password), salt, ops_limit, mem_limit,
                    crypto_pwhash_ALG_ARGON2ID13) != 0 ||
      crypto_aead_xchacha20poly1305_ietf_decrypt(dek, &dek_length, NULL, wrapped + 24, wrapped_length - 24, NULL, 0,
                                                 wrapped, password_key) != 0 ||
      dek_length != sizeof dek) {
    fprintf(stderr, "the data key does not unwrap\n");
    return 1;
  }

  const char *listing = strchr(text, '[');
  size_t opened = 0, failed = 0;
  unsigned char *blob = malloc(text_length), *plain = malloc(text_length);
  char binding[256];
  const char *id = NULL, *id_scan = listing;
  for (const char *at = listing; at && (at = strstr(at, "\"encryptedContent\":\""));) {
    const char *b64 = at + strlen("\"encryptedContent\":\"");
    const char *end = strchr(b64, '"');
    /* The record's id: the last "id" before this blob, scanning on from the previous one. */
    for (const char *p = id_scan; (p = strstr(p, "\"id\":\"")) && p < at; p += 6) id = id_scan = p + 6;
    at = end;
    if (!end || !id) break;
    size_t blob_length = decode(b64, (size_t)(end - b64), blob, text_length);
    int written = snprintf(binding, sizeof binding, "%s:%.*s", kind, (int)(strchr(id, '"') - id), id);
    unsigned long long plain_length = 0;
    size_t aad_length = (size_t)written + (blob_length > 0 && blob[0] == 3 ? 1 : 0);
    if (blob_length > 0 && blob[0] == 3) binding[written] = (char)blob[2];
    if (blob_length > 27 + 16 && written > 0 &&
        crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plain_length, NULL, blob + 27, blob_length - 27,
                                                   (const unsigned char *)binding, aad_length, blob + 3, dek) == 0)
      ++opened;
    else
      ++failed;
  }
  printf("%zu opened, %zu failed\n", opened, failed);
  sodium_memzero(dek, sizeof dek);
  free(blob);
  free(plain);
  free(text);
  return failed == 0 ? 0 : 1;
}
