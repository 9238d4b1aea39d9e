#include "api/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "api/http_text.hpp"
#include "api/prepared_request.hpp"
#include "base/secret.hpp"

namespace korvella::api {

namespace {

constexpr int k_max_redirects = 5;
// Pages of tasks are hundreds of KiB; libcurl's 16 KiB default hands them over
// in many small pieces.
constexpr long k_receive_buffer_bytes = 256L << 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Addresses in messages lose their query: a storage address handed out by the
// service may carry a signature that works like a password for the file.
std::string shown_address(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A header list whose strings are wiped before libcurl frees them: they hold
// bearer tokens.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* node = m_list; node; node = node->next) wipe(node->data, std::strlen(node->data));
    curl_slist_free_all(m_list);
  }
  void add(std::string_view name, std::string_view value) {
    SecretString line(name);
    // "Name;" is libcurl's way of sending a header with an empty value;
    // "Name:" would remove it.
    line.append(value.empty() ? ";" : ": ");
    line.append(value);
    line.push_back('\0');
    if (curl_slist* next = curl_slist_append(m_list, line.data())) m_list = next;
  }
  // "Name:" tells libcurl not to send a header it would add by itself.
  void remove(std::string_view name) {
    std::string line(name);
    line += ':';
    if (curl_slist* next = curl_slist_append(m_list, line.c_str())) m_list = next;
  }
  curl_slist* get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

struct PartSource {
  const std::vector<std::uint8_t>* data;
  std::size_t position = 0;
};

std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* arg) {
  auto* source = static_cast<PartSource*>(arg);
  std::size_t n = std::min(size * count, source->data->size() - source->position);
  if (n) std::memcpy(buffer, source->data->data() + source->position, n);
  source->position += n;
  return n;
}

int seek_part(void* arg, curl_off_t offset, int origin) {
  auto* source = static_cast<PartSource*>(arg);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > source->data->size())
    return CURL_SEEKFUNC_CANTSEEK;
  source->position = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The form as libcurl streams it; the parts read from the request's own bytes
// without a copy.
class MimeBody {
 public:
  MimeBody(CURL* easy, const MultipartForm& form) : m_mime(curl_mime_init(easy)) {
    m_sources.reserve(form.parts.size());
    for (const auto& part : form.parts) {
      curl_mimepart* p = curl_mime_addpart(m_mime);
      curl_mime_name(p, part.name.c_str());
      m_sources.push_back({&part.data});
      curl_mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), read_part, seek_part, nullptr,
                        &m_sources.back());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
  }
  MimeBody(const MimeBody&) = delete;
  MimeBody& operator=(const MimeBody&) = delete;
  ~MimeBody() { curl_mime_free(m_mime); }
  curl_mime* get() const { return m_mime; }

 private:
  curl_mime* m_mime;
  std::vector<PartSource> m_sources;
};

// Why the body was not read to its end although the connection was fine.
enum class BodyRefusal { none, too_large, out_of_memory };

// What one exchange collects through libcurl's callbacks.
struct Collected {
  explicit Collected(std::size_t max_body) : max_body(max_body) {}
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;
  // What was read of a refused or failed body may hold tokens too.
  ~Collected() { wipe(body.data(), body.size()); }

  std::vector<AnswerHeader> headers;
  bool headers_complete = false;
  std::size_t max_body;
  std::optional<std::uint64_t> announced_length;
  std::string body;
  BodyRefusal refusal = BodyRefusal::none;
  // How often libcurl began to send the request in this exchange.
  int sendings = 0;
};

// The value after its leading white space, up to the line end. Trailing white
// space is kept: a paging header with a stray space must read as different.
std::string_view field_value(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (s.ends_with("\r\n"))
    s.remove_suffix(2);
  else if (s.ends_with('\n'))
    s.remove_suffix(1);
  return s;
}

// A page of tasks arrives in many small pieces; growing the body string piece by
// piece copied it several times over. The announced length is only a hint from
// the other side, so the reservation is capped.
constexpr std::size_t k_largest_body_reservation = std::size_t{8} << 20;

void note_announced_length(Collected& collected, const AnswerHeader& header) {
  if (!equal_ignoring_ascii_case(header.name, "Content-Length")) return;
  std::uint64_t length = 0;
  for (char c : header.value) {
    if (c < '0' || c > '9') return;
    // Saturates: any length this large is refused all the same.
    length = length > (std::uint64_t{1} << 60) ? length : length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  collected.announced_length = length;
  if (length <= collected.max_body)
    collected.body.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, k_largest_body_reservation)));
}

void read_header_line(Collected& collected, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer) starts a new header block.
    collected.headers.clear();
    collected.headers_complete = false;
    collected.announced_length.reset();
  } else if (line == "\r\n" || line == "\n") {
    collected.headers_complete = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !collected.headers.empty()) {
    collected.headers.back().value += " ";
    collected.headers.back().value += field_value(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    collected.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(field_value(line.substr(colon + 1)))});
    note_announced_length(collected, collected.headers.back());
  }
}

// libcurl's callbacks are C: no exception may leave them. A count other than
// the one given ends the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* arg) {
  auto* collected = static_cast<Collected*>(arg);
  try {
    read_header_line(*collected, std::string_view(data, size * count));
  } catch (const std::bad_alloc&) {
    collected->refusal = BodyRefusal::out_of_memory;
    return 0;
  }
  return size * count;
}

// The body is refused as soon as it is announced or grows beyond the limit, so
// an endless or huge answer costs at most the limit in memory, never a crash.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* arg) {
  auto* collected = static_cast<Collected*>(arg);
  const std::size_t n = size * count;
  if (collected->announced_length.value_or(0) > collected->max_body ||
      n > collected->max_body - collected->body.size()) {
    collected->refusal = BodyRefusal::too_large;
    return 0;
  }
  try {
    collected->body.append(data, n);
  } catch (const std::bad_alloc&) {
    collected->refusal = BodyRefusal::out_of_memory;
    return 0;
  }
  return n;
}

// libcurl sends a request once more, on a fresh connection, when a reused
// keep-alive connection closes before any byte of the answer. The first
// sending may well have reached the service, and a write sent twice is applied
// twice: the hook that runs before each sending lets only the first go.
int on_prerequest(void* arg, char*, char*, int, int) {
  auto* collected = static_cast<Collected*>(arg);
  return ++collected->sendings > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  return bytes % mib == 0 ? fmt::format("{} MiB", bytes / mib) : fmt::format("{} bytes", bytes);
}

TransportError refused_body(const Collected& collected, std::string_view url) {
  if (collected.refusal == BodyRefusal::out_of_memory)
    return {TransportError::Kind::other,
            fmt::format("answer body from url ({}) does not fit in memory", shown_address(url))};
  return {TransportError::Kind::other, fmt::format("answer body from url ({}) exceeds {}", shown_address(url),
                                                   size_text(collected.max_body))};
}

// libcurl takes "http_proxy" only in lower case for plain HTTP (a guard meant for
// CGI programs); a command-line client honours the upper-case spelling too.
void apply_uppercase_http_proxy(CURL* easy, std::string_view url) {
  if (!url.starts_with("http://") || std::getenv("http_proxy")) return;
  if (const char* proxy = std::getenv("HTTP_PROXY"); proxy && *proxy)
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(handle.get(), which, &text, flags) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  return Origin{part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

struct HttpClient::Impl {
  HttpSettings settings;
  std::shared_ptr<const RetryTiming> timing;
  CURL* easy = nullptr;
  mutable std::mutex mutex;

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
  }

  std::expected<Answer, TransportError> send_once(const PreparedRequest& request) const;
  void apply_method_and_body(const PreparedRequest& request, HeaderList& headers,
                             std::optional<MimeBody>& mime) const;
};

void HttpClient::Impl::apply_method_and_body(const PreparedRequest& request, HeaderList& headers,
                                             std::optional<MimeBody>& mime) const {
  const std::string& method = request.method();
  const auto& body = request.body();
  bool has_body = !std::holds_alternative<std::monostate>(body);
  if (const auto* json = std::get_if<SecretString>(&body)) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, json->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json->size()));
  } else if (const auto* form = std::get_if<MultipartForm>(&body)) {
    mime.emplace(easy, *form);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime->get());
  } else if (method == "POST") {
    // An empty POST still announces "Content-Length: 0".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  bool method_implied = method == "POST" || method == "HEAD" || (method == "GET" && !has_body);
  if (!method_implied) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (has_body || method == "POST") {
    // No "Expect: 100-continue" round trip before a body.
    headers.remove("Expect");
    // libcurl would label an untyped body as a form; a body we did not type goes untyped.
    if (!mime && !request.has_header("Content-Type")) headers.remove("Content-Type");
  }
}

std::expected<Answer, TransportError> HttpClient::Impl::send_once(const PreparedRequest& request) const {
  curl_easy_reset(easy);
  char error_text[CURL_ERROR_SIZE] = {};
  Collected collected(settings.max_body_bytes);
  const std::string& url = request.url();

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(settings.request_timeout ? settings.request_timeout->count() : 0));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collected);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, k_receive_buffer_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_prerequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &collected);
  apply_uppercase_http_proxy(easy, url);

  HeaderList headers;
  std::optional<MimeBody> mime;
  for (const auto& h : request.headers()) headers.add(h.name, h.value.view());
  apply_method_and_body(request, headers, mime);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  // Once the request has begun to go out, a write may have been applied
  // whatever became of its answer.
  const bool went_out = collected.sendings > 0;
  auto failure = [&](TransportError::Kind kind, std::string description) {
    return TransportError{kind, std::move(description), went_out && request.is_write()};
  };
  if (collected.refusal != BodyRefusal::none) {
    TransportError refused = refused_body(collected, url);
    return std::unexpected(failure(refused.kind, std::move(refused.description)));
  }
  if (rc != CURLE_OK) {
    if (collected.sendings > 1)
      return std::unexpected(
          failure(TransportError::Kind::other,
                  fmt::format("error sending request for url ({}): the connection closed before any answer",
                              shown_address(url))));
    std::string detail = one_line(*error_text ? error_text : curl_easy_strerror(rc));
    auto kind = rc == CURLE_OPERATION_TIMEDOUT ? TransportError::Kind::timeout : TransportError::Kind::other;
    if (collected.headers_complete && status > 0) {
      // The answer came but its body broke off: an answer with a failed body.
      TransportError body_error = failure(
          kind, fmt::format("error reading response body from url ({}): {}", shown_address(url), detail));
      return Answer(static_cast<std::uint16_t>(status), std::move(collected.headers),
                    std::move(collected.body), std::move(body_error));
    }
    return std::unexpected(
        failure(kind, fmt::format("error sending request for url ({}): {}", shown_address(url), detail)));
  }
  return Answer(static_cast<std::uint16_t>(status), std::move(collected.headers), std::move(collected.body));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, TransportError> HttpClient::create(HttpSettings settings,
                                                             std::shared_ptr<const RetryTiming> timing) {
  init_curl_once();
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->timing = std::move(timing);
  impl->easy = curl_easy_init();
  if (!impl->easy)
    return std::unexpected(
        TransportError{TransportError::Kind::other, "could not initialise the HTTP client"});
  return HttpClient(std::move(impl));
}

const HttpSettings& HttpClient::settings() const { return m_impl->settings; }
const RetryTiming& HttpClient::timing() const { return *m_impl->timing; }

std::expected<Answer, TransportError> HttpClient::send(const PreparedRequest& request) const {
  if (request.failure()) return std::unexpected(*request.failure());
  std::lock_guard lock(m_impl->mutex);
  auto answer = m_impl->send_once(request);
  if (!request.redirect_check()) return answer;

  std::optional<PreparedRequest> hop;
  for (int redirects = 0; answer && redirects < k_max_redirects; ++redirects) {
    std::uint16_t status = answer->status();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) break;
    char* location = nullptr;
    curl_easy_getinfo(m_impl->easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) break;
    std::string target = location;
    const PreparedRequest& from = hop ? *hop : request;
    if (auto refused = request.redirect_check()(target))
      return std::unexpected(TransportError{TransportError::Kind::other,
                                            fmt::format("refused to follow a redirect from url ({}): {}",
                                                        shown_address(from.url()), *refused)});
    bool same_origin = origin_of(from.url()) == origin_of(target);
    bool becomes_get = status == 303 || ((status == 301 || status == 302) && from.method() == "POST");
    PreparedRequest next(request.client(), becomes_get ? "GET" : from.method(), target);
    for (const auto& h : from.headers()) {
      // Credentials stay with the origin they were meant for.
      if (!same_origin &&
          (equal_ignoring_ascii_case(h.name, "Authorization") || equal_ignoring_ascii_case(h.name, "Cookie")))
        continue;
      if (becomes_get && equal_ignoring_ascii_case(h.name, "Content-Type")) continue;
      next.add_header(h.name, h.value);
    }
    if (!becomes_get) {
      if (const auto* json = std::get_if<SecretString>(&from.body())) next.json_body(*json);
      if (const auto* form = std::get_if<MultipartForm>(&from.body())) next.form_body(*form);
    }
    next.follow_redirects(request.redirect_check());
    hop.emplace(std::move(next));
    if (hop->failure()) return std::unexpected(*hop->failure());
    answer = m_impl->send_once(*hop);
  }
  return answer;
}

}  // namespace korvella::api
