// The yardstick of the local search: every task page fetched over one
// keep-alive connection and every task's content opened, with nothing but
// libcurl, nlohmann's parser and libsodium. Built by bench/search_timing.py:
//   c++ -O2 -std=c++20 bench/task_open_baseline.cpp -lcurl -lsodium
// Usage: task_open_baseline API_URL ACCESS_TOKEN DEK_HEX
// Prints the tasks listed and the tasks whose content opened.
#include <curl/curl.h>
#include <sodium.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// curl may hand over a body in several pieces, so each is appended to the string set as
// CURLOPT_WRITEDATA. Returning anything but the full byte count would make curl abort the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs once per header line and stores the next page's cursor in the string set as
// CURLOPT_HEADERDATA. The name is compared without regard to case, since HTTP header names have
// none. The line ending is still attached and must be trimmed, or it would end up in the next URL.
std::size_t header(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  constexpr std::string_view name = "x-next-cursor:";
  if (line.size() > name.size() && strncasecmp(line.c_str(), name.data(), name.size()) == 0) {
    std::string value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    *static_cast<std::string*>(out) = value;
  }
  return size * count;
}

bool open_content(const std::string& sealed, const std::string& task_id, const unsigned char* dek) {
  // Base64 decodes to fewer bytes than its text has, so the text's length is room enough.
  std::vector<unsigned char> raw(sealed.size());
  std::size_t length = 0;
  if (sodium_base642bin(raw.data(), raw.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // The ciphertext starts after 3 header bytes and a 24-byte nonce, at offset 27. With the 16-byte
  // tag, a blob under 43 bytes is refused before the length subtraction below.
  constexpr std::size_t header_size = 3 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  if (length < header_size + crypto_aead_xchacha20poly1305_ietf_ABYTES || raw[0] != 2) return false;
  // The task's id is authenticated with the content, so a blob moved to another task does not
  // open.
  const std::string aad = "task:" + task_id;
  std::vector<unsigned char> plain(length);
  unsigned long long plain_length = 0;
  // The plaintext is checked as JSON only once decryption has succeeded; both must hold for the
  // task to count as opened.
  return crypto_aead_xchacha20poly1305_ietf_decrypt(
             plain.data(), &plain_length, nullptr, raw.data() + header_size, length - header_size,
             reinterpret_cast<const unsigned char*>(aad.data()), aad.size(), raw.data() + 3, dek) == 0 &&
         nlohmann::json::accept(std::string_view(reinterpret_cast<char*>(plain.data()), plain_length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  const std::string base = argv[1];
  const std::string bearer = std::string("Authorization: Bearer ") + argv[2];
  unsigned char dek[32];
  if (sodium_hex2bin(dek, sizeof dek, argv[3], std::strlen(argv[3]), nullptr, nullptr, nullptr) != 0) return 2;

  // One handle serves every page, which lets curl reuse the connection; the options set here
  // persist between requests.
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, bearer.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
  std::size_t listed = 0;
  std::size_t opened = 0;
  std::string cursor;
  for (;;) {
    std::string url = base + "/api/tasks/?include=all&limit=200&paginationOrder=id";
    if (!cursor.empty()) url += "&cursor=" + cursor;
    // Both strings are new for each page, so their addresses are given to curl again before each
    // request.
    std::string body;
    std::string next;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &next);
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return 1;
    const auto page = nlohmann::json::parse(body);
    for (const auto& task : page) {
      ++listed;
      const auto content = task.find("encryptedContent");
      // A task without a text content is still listed but not opened.
      if (content != task.end() && content->is_string() &&
          open_content(content->get<std::string>(), task.at("id").get<std::string>(), dek))
        ++opened;
    }
    // A page without a cursor header leaves next empty and ends the listing.
    if (next.empty()) break;
    cursor = next;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::printf("%zu %zu\n", listed, opened);
  return 0;
}
