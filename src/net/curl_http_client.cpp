#include "net/curl_http_client.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <new>

#include <openssl/x509_vfy.h>

#include "net/curl_library.hpp"

namespace parlevo::net {
namespace {

using net::curl;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct Sink {
    using Clock = std::chrono::steady_clock;

    CURL* easy = nullptr;
    std::string body;
    std::size_t limit;
    const std::function<void(std::string_view)>* onPiece = nullptr;
    std::chrono::milliseconds stallLimit;
    const std::atomic<bool>* cancel = nullptr;
    bool tooLarge = false;
    bool stalled = false;
    bool cancelled = false;
    curl_off_t received = 0;
    Clock::time_point lastByte = Clock::now();
};

size_t collect(char* data, size_t size, size_t count, void* userData) noexcept
{
    auto& sink = *static_cast<Sink*>(userData);
    const size_t length = size * count;
    if (sink.body.size() + length > sink.limit) {
        sink.tooLarge = true;
        return 0; // aborts the transfer
    }
    try {
        sink.body.append(data, length);
    } catch (...) {
        sink.tooLarge = true;
        return 0;
    }
    if (sink.onPiece && *sink.onPiece) {
        long status = 0;
        curl().easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299) {
            try {
                (*sink.onPiece)(std::string_view(data, length));
            } catch (...) {
                sink.onPiece = nullptr; // a reader that failed reads no more; the whole body still arrives
            }
        }
    }
    return length;
}

// Called by curl about once a second while the transfer runs, more often while bytes flow.
int watchProgress(void* userData, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept
{
    auto& sink = *static_cast<Sink*>(userData);
    if (sink.cancel && sink.cancel->load()) {
        sink.cancelled = true;
        return 1; // aborts the transfer
    }
    const auto now = Sink::Clock::now();
    if (received != sink.received) {
        sink.received = received;
        sink.lastByte = now;
        return 0;
    }
    // Before the first byte only the deadline applies: the server may be thinking.
    if (received > 0 && now - sink.lastByte > sink.stallLimit) {
        sink.stalled = true;
        return 1; // aborts the transfer
    }
    return 0;
}

// Why the server's certificate was refused, from the result of its chain's
// verification (OpenSSL's, which the loaded libcurl uses): a certificate no
// trusted authority signed says so, rather than send the user to the clock.
std::string certificateSentence(long verifyResult)
{
    switch (verifyResult) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return "The server's certificate is not trusted by this computer (it may be self-signed), so nothing was "
               "sent. Give the server a certificate from an authority this computer trusts, or use the http:// "
               "address of a server on this computer.";
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "The server's certificate has expired or is not valid yet, so nothing was sent. Check the "
               "computer's date and time.";
    default: // a name the certificate does not hold, among others
        return "The server's certificate was not accepted, so nothing was sent. Check the address, and the "
               "computer's date and time.";
    }
}

// What the user is told when no answer arrived: what went wrong and what to check.
std::string failureSentence(CURLcode code, const char* detail, long verifyResult)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The server's name could not be found. Check the address and your internet connection.";
    case CURLE_COULDNT_CONNECT:
        return "The server refused the connection. Check the address and that the server is running.";
    case CURLE_OPERATION_TIMEDOUT:
        return "The server could not be reached in time. Check your internet connection.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return certificateSentence(verifyResult);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
        return "A secure connection to the server could not be set up, so nothing was sent. Check that the address is the server's https address.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return "The connection to the server broke off before the answer was complete. Try again, and check your network if it keeps happening.";
    default:
        return std::string("The request failed: ") + (detail[0] ? detail : curl().easy_strerror(code));
    }
}

std::string secondsText(std::chrono::milliseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string sizeText(std::size_t bytes)
{
    return bytes >= (std::size_t{1} << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

} // namespace

Result<void> checkRequestHeader(const std::string& name, const std::string& value)
{
    if (name.empty() || !std::ranges::all_of(name, [](unsigned char c) { return isTokenChar(c); }))
        return fail("The request header name \"" + name + "\" is not valid");
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return fail("The request header \"" + name + "\" holds a line break or NUL");
    // The client frames the request itself; a caller's framing headers would
    // contradict it.
    const auto lower = lowercase(name);
    if (lower == "host" || lower == "content-length" || lower == "transfer-encoding" || lower == "connection")
        return fail("The request header \"" + name + "\" is set by the host");
    return {};
}

Result<ports::HttpResponse> CurlHttpClient::send(const ports::HttpRequest& request)
{
    const bool post = request.method == "POST";
    if (!post && request.method != "GET")
        return fail("The request method \"" + request.method + "\" is not supported");
    if (!post && !request.body.empty())
        return fail("A GET request carries no body");

    HeaderList headers;
    bool hasContentType = false;
    const auto append = [&headers](const std::string& line) {
        curl_slist* grown = curl().slist_append(headers.get(), line.c_str());
        if (!grown)
            throw std::bad_alloc();
        (void)headers.release(); // `grown` now heads the same list
        headers.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        if (auto checked = checkRequestHeader(name, value); !checked)
            return std::move(checked).error();
        hasContentType = hasContentType || lowercase(name) == "content-type";
        // "Name;" is curl's way to send a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // curl's own additions would change the request: no 100-continue round
    // trip for large bodies, no form content type the caller did not ask for.
    append("Expect:");
    if (post && !hasContentType)
        append("Content-Type:");

    const auto& api = curl();
    EasyHandle easy(api.easy_init());
    if (!easy)
        return fail("The HTTP client could not be started");
    CURL* const h = easy.get();

    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{.easy = h, .body = {}, .limit = request.maxResponseBytes, .onPiece = &request.onBodyPiece,
        .stallLimit = request.stallLimit, .cancel = request.cancelled.get()};
    if (sink.cancel && sink.cancel->load())
        return fail(ports::kCancelledMessage);
    api.easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(h, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.plainHttp ? "http" : "https");
    // A proxy from the environment must never see a request meant for this machine.
    api.easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!request.caFile.empty())
        api.easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    // A dead network fails within a bounded time, and so does a server that
    // takes the request and never answers.
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
    api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchProgress);
    api.easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    api.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    api.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        api.easy_setopt(h, CURLOPT_POST, 1L);
        api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        api.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    api.easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    api.easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const auto started = Sink::Clock::now();
    const CURLcode result = api.easy_perform(h);
    if (sink.cancelled)
        return fail(ports::kCancelledMessage);
    if (sink.tooLarge)
        return fail("The answer is larger than " + sizeText(request.maxResponseBytes));
    if (sink.stalled)
        return fail("The server stopped sending its answer for " + secondsText(request.stallLimit));
    if (result == CURLE_OPERATION_TIMEDOUT && Sink::Clock::now() - started >= request.deadline)
        return fail("The server did not answer within " + secondsText(request.deadline));
    if (result != CURLE_OK) {
        long verifyResult = X509_V_OK;
        api.easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return fail(failureSentence(result, errorText, verifyResult));
    }

    long status = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return ports::HttpResponse{static_cast<int>(status), std::move(sink.body)};
}

} // namespace parlevo::net
